/* SetVideoParam: the host's entry to every setting of the video input.
 *
 * Each code owns one videoParam slot. A set stores the value, programs the
 * board and answers what the slot held before; the value -1 only asks. */
#include <optional>

#include "core/board_types.h"
#include "core/param_index.h"
#include "core/register_file.h"
#include "core/vocabulary.h"
#include "core/wrap32.h"
#include "params/params.h"
#include "setup/board_setup.h"
#include "video/video.h"

namespace pcigrab {

namespace {

constexpr int32_t kRejected = -2;
/* Codes 14 and 15 take every value but this one. */
constexpr int32_t kRefusedSetting = 0xFFFF;

constexpr int kCodeCount = 16;

/* Standard 2 takes its active size from the scan offsets. */
constexpr int32_t kCustomStandard = 2;

/* Capability queries of code 1: a low byte of 0xFF asks how many inputs
 * the group in the next byte has. */
constexpr int32_t kInputCountMask = 0xFF;
struct InputQuery {
    int32_t value;
    int32_t answer;
    int32_t threeChannelAnswer; /* types 3012 and 3020 */
};
constexpr InputQuery kInputQueries[] = {
    {0x0FF, 4, 0},
    {0x1FF, 0, 0},
    {0x2FF, 0, 1},
    {0x4FF, 0, 0},
};

/* Register 0x40 bits 25-26 for a line count; counts 4 to 500 leave them. */
struct LineCountBits {
    uint16_t code; /* the short code that names the same setting */
    uint16_t above;
    uint16_t upTo;
    bool bit26;
    bool bit25;
};
constexpr LineCountBits kLineCountBits[] = {
    {0, 575, 825, false, false},    /* 625 lines */
    {2, 500, 575, false, true},     /* 525 lines */
    {3, 825, 1149, true, true},     /* 1049 lines */
    {1, 1149, 0xFFFF, true, false}, /* 1249 lines */
};

const LineCountBits *lineCountBits(uint32_t t)
{
    for (const LineCountBits &row : kLineCountBits)
        if (t == row.code || (t > row.above && t <= row.upTo))
            return &row;
    return nullptr;
}

/* Code 14: the high half names the unit of the low half. */
constexpr double kSettingRound = 0.4;
constexpr double kSettingScale = 217.0;
constexpr double kSettingUnits1 = 40.0;
constexpr double kSettingUnits2 = 4.0;

uint32_t scaledSetting(int32_t v)
{
    int32_t hi = v >> 16;
    int32_t lo = low16(v);
    if (hi == 1)
        return static_cast<uint32_t>(kSettingRound + lo * kSettingUnits1 / kSettingScale);
    if (hi == 2)
        return static_cast<uint32_t>(kSettingRound + lo * kSettingUnits2 / kSettingScale);
    return static_cast<uint32_t>(v);
}

int32_t &slot(DriverContext *ctx, int code)
{
    return ctx->board->videoParam[code];
}

int32_t setVideoInput(DriverContext *ctx, int32_t v)
{
    int32_t prev = slot(ctx, vparam::kInput);
    if (v == kQuery)
        return prev;
    for (const InputQuery &q : kInputQueries)
        if (v == q.value)
            return traitsOf(ctx).threeChannel ? q.threeChannelAnswer : q.answer;
    if ((v & kInputCountMask) == kInputCountMask)
        return kNotSupported;
    if (SelectVideoInput(ctx, v) == 0)
        return kRejected;
    slot(ctx, vparam::kInput) = v;
    return prev;
}

/* One byte per channel; the lane of a channel repeats every four. */
int32_t setLevel(DriverContext *ctx, int control, int32_t v)
{
    int32_t prev = slot(ctx, control);
    if (v == kQuery)
        return prev;
    uint8_t level = static_cast<uint8_t>(v & 0xFF);
    uint16_t channel = high16(v);
    WriteLevelControl(ctx, control, level, channel);
    const Field lane{static_cast<uint8_t>(8 * (channel % 4)), 8};
    slot(ctx, control) = static_cast<int32_t>(lane.set(static_cast<uint32_t>(prev), level));
    return prev;
}

int32_t setBoardPixelFormat(DriverContext *ctx, int32_t v)
{
    int32_t prev = slot(ctx, vparam::kPixelFormat);
    if (v == kQuery)
        return prev;
    if (SelectPixelFormat(ctx, v, kTargetBoard) == -1)
        return kNotSupported;
    slot(ctx, vparam::kPixelFormat) = static_cast<int8_t>(v & 0xFF);
    return prev;
}

int32_t setStandard(DriverContext *ctx, int32_t v)
{
    BoardInfo *b = ctx->board;
    int32_t prev = slot(ctx, vparam::kStandard);
    if (v == kQuery)
        return prev;
    slot(ctx, vparam::kStandard) = v & 0xFF;
    if (v < 0)
        return prev;
    int32_t t = low16(v);
    if (t == 0 || t == 1)
        slot(ctx, vparam::kScanOffsets) = standardScanOffsets(traitsOf(*b), t);
    UpdateActiveSize(ctx);
    ProgramLineLength(ctx, low16(b->captureParam[cparam::kLineLength]));
    return prev;
}

int32_t setSwitch(DriverContext *ctx, int32_t v)
{
    int32_t prev = slot(ctx, vparam::kSwitch);
    if (v == kQuery)
        return prev;
    if (v >= 2)
        return kNotSupported;
    slot(ctx, vparam::kSwitch) = v;
    RegisterFile r = regs(ctx);
    bool on = (v & 1) != 0;
    if (isFamilyA(traitsOf(ctx))) {
        r.putBits(Reg::R44, r44::kASwitch, on);
        r.write(Reg::R44);
    } else {
        r.putBits(Reg::R40, r40::kSwitch, on);
        r.putBits(Reg::R40, r40::kSwitchHigh, (v & bit(16)) != 0);
        r.write(Reg::R40);
    }
    return prev;
}

int32_t setScanOffsets(DriverContext *ctx, int32_t v)
{
    int32_t prev = slot(ctx, vparam::kScanOffsets);
    if (v == kQuery)
        return prev;
    if (SetScanOffset(ctx, v) == 0)
        return kRejected;
    slot(ctx, vparam::kScanOffsets) = v;
    if (slot(ctx, vparam::kStandard) == kCustomStandard)
        UpdateActiveSize(ctx);
    return prev;
}

int32_t setActiveSize(DriverContext *ctx, int32_t v)
{
    int32_t prev = slot(ctx, vparam::kActiveSize);
    if (v != kQuery)
        slot(ctx, vparam::kActiveSize) = v;
    return prev;
}

int32_t setRangeCode(DriverContext *ctx, int32_t v)
{
    int32_t prev = slot(ctx, vparam::kRangeCode);
    if (v == kQuery)
        return prev;
    int32_t applied = ApplyRangeCode(ctx, v);
    if (applied < 0)
        return kRejected;
    slot(ctx, vparam::kRangeCode) = applied;
    return prev;
}

/* Codes 14 and 15 exist only where their slot is not -1; a query answers
 * the slot and 0xFFFF is refused. Gives the answer when the call ends here. */
std::optional<int32_t> settingAnswer(int32_t prev, int32_t v)
{
    if (prev == kNotSupported || v == kRefusedSetting)
        return kNotSupported;
    if (v == kQuery)
        return prev;
    return std::nullopt;
}

int32_t setSevenBitSetting(DriverContext *ctx, int32_t v)
{
    int32_t prev = slot(ctx, vparam::kDecoderSetting);
    if (std::optional<int32_t> answer = settingAnswer(prev, v))
        return *answer;
    slot(ctx, vparam::kDecoderSetting) = v;
    RegisterFile r = regs(ctx);
    r.update(Reg::R40, r40::kDecoderSetting, scaledSetting(v));
    r.write(Reg::R40);
    return prev;
}

int32_t setLineCount(DriverContext *ctx, int32_t v)
{
    int32_t prev = slot(ctx, vparam::kLineCountSetting);
    if (std::optional<int32_t> answer = settingAnswer(prev, v))
        return *answer;
    uint32_t t = low16(v);
    slot(ctx, vparam::kLineCountSetting) = static_cast<int32_t>(t);
    RegisterFile r = regs(ctx);
    if (const LineCountBits *bits = lineCountBits(t)) {
        r.putBits(Reg::R40, r40::kLineCount26, bits->bit26);
        r.putBits(Reg::R40, r40::kLineCount25, bits->bit25);
    }
    r.write(Reg::R40);
    return prev;
}

} // namespace

int32_t SetVideoParam(DriverContext *ctx, int32_t code, int32_t value)
{
    int c = low16(code);
    if (c >= kCodeCount)
        return kNotSupported;
    switch (c) {
    case 0:
        ResetVideoSettings(ctx);
        return 0;
    case vparam::kInput:
        return setVideoInput(ctx, value);
    case vparam::kLevel2:
    case vparam::kLevel3:
        return setLevel(ctx, c, value);
    case vparam::kPixelFormat:
        return setBoardPixelFormat(ctx, value);
    case vparam::kStandard:
        return setStandard(ctx, value);
    case vparam::kSwitch:
        return setSwitch(ctx, value);
    case vparam::kScanOffsets:
        return setScanOffsets(ctx, value);
    case vparam::kActiveSize:
        return setActiveSize(ctx, value);
    case vparam::kRangeCode:
        return setRangeCode(ctx, value);
    case vparam::kDecoderSetting:
        return setSevenBitSetting(ctx, value);
    case vparam::kLineCountSetting:
        return setLineCount(ctx, value);
    default: /* 4, 5, 10, 11 */
        return kNotSupported;
    }
}

} // namespace pcigrab
