/* Scan timing of the video standard: scan offsets, active picture size,
 * line length, range code and the choice of video input.
 *
 * Type 1224 sides with 1012 in the input selection, and type 1021 takes the
 * family B path there; the timing table below holds every such case. */
#include <cstdint>

#include "core/board_types.h"
#include "core/host_clock.h"
#include "core/param_index.h"
#include "core/register_file.h"
#include "core/wrap32.h"
#include "video/video.h"
#include "window/window.h"

namespace pcigrab {

namespace {

/* Where the line length goes in register 0x4C. `lineClass`: types 1010 and
 * 1013 take one of four fixed lengths, a class code in bits 0-1; every other
 * layout takes bits 2 and up of the pixel count. */
struct LineLengthField {
    bool lineClass;
    Field field;
};

/* Which range codes a board takes. `applied` false: register 0x4C is
 * rewritten unchanged and any code is reported back. */
struct RangeRule {
    bool applied;
    uint16_t maxCode;
    bool twoReadsAsOne; /* code 2 is written and reported as 1 */
};

enum class InputCheck : uint8_t {
    LowHalf,      /* low 16 bits, signed, 0 to 3 */
    ThreeChannel, /* bit 9 set, bits 0-7 clear */
};

/* Where the video input goes; `written` false: accepted, nothing written. */
struct InputField {
    InputCheck check;
    bool written;
    Reg reg;
    Field field;
    uint32_t alsoSet; /* bits set with the input */
};

struct TimingLayout {
    LineLengthField lineLength;
    RangeRule range;
    InputField input;
};

constexpr LineLengthField kLineClass{true, r4c::kLineClass};
constexpr LineLengthField kLine1011{false, r4c::kLineLength1011};
constexpr LineLengthField kLine1012{false, r4c::kLineLength1012};
constexpr LineLengthField kLineB{false, r4c::kBLineLength};

constexpr RangeRule kRangeNotApplied{false, 0xFFFF, false};
constexpr RangeRule kRange0to1{true, 1, false};
constexpr RangeRule kRange0to2{true, 2, false};
constexpr RangeRule kRange0Only{true, 0, false};
constexpr RangeRule kRange3020{true, 2, true};

/* Types 1010 and 1013 leave both decoder-bus lines high with the input. */
constexpr InputField kInput1010{InputCheck::LowHalf, true, Reg::R4C, r4c::kInput1010,
                                r4c::kBusClockBit5 | r4c::kBusData};
constexpr InputField kInput1011{InputCheck::LowHalf, true, Reg::R4C, r4c::kInput1011, 0};
constexpr InputField kInputNone{InputCheck::LowHalf, false, Reg::R48, r48::kInput, 0};
constexpr InputField kInputB{InputCheck::LowHalf, true, Reg::R48, r48::kInput, 0};
constexpr InputField kInputThreeChannel{InputCheck::ThreeChannel, true, Reg::R48, r48::kInput, 0};

constexpr TimingLayout k1010{kLineClass, kRangeNotApplied, kInput1010};
constexpr TimingLayout k1011{kLine1011, kRangeNotApplied, kInput1011};
constexpr TimingLayout k1012{kLine1012, kRange0to1, kInputNone};
constexpr TimingLayout k1021{kLine1012, kRange0to2, kInputB};
constexpr TimingLayout k1224{kLineB, kRange0to2, kInputNone};
constexpr TimingLayout k3012{kLineB, kRange0Only, kInputThreeChannel};
constexpr TimingLayout k3020{kLineB, kRange3020, kInputThreeChannel};
constexpr TimingLayout kFamilyB{kLineB, kRange0to2, kInputB};

const TimingLayout &timingLayout(const BoardTraits &traits)
{
    switch (traits.timing) {
    case TimingRules::T1010:
        return k1010;
    case TimingRules::T1011:
        return k1011;
    case TimingRules::T1012:
        return k1012;
    case TimingRules::T1021:
        return k1021;
    case TimingRules::T1224:
        return k1224;
    case TimingRules::T3012:
        return k3012;
    case TimingRules::T3020:
        return k3020;
    case TimingRules::B:
        break;
    }
    return kFamilyB;
}

/* The four fixed line lengths of types 1010 and 1013, longest first. */
struct LineClass {
    int32_t minPixels;
    uint8_t code;
    int32_t lineLength;
};
constexpr LineClass kLineClasses[] = {
    {867, 0, 945},
    {749, 2, 788},
    {651, 1, 709},
    {INT32_MIN, 3, 591},
};

const LineClass &lineClassOf(int32_t pixels)
{
    for (const LineClass &c : kLineClasses) {
        if (pixels >= c.minPixels)
            return c;
    }
    return kLineClasses[3];
}

/* The two fixed standards: line length, lines per frame, active picture. */
struct Standard {
    int32_t lineLength;
    int32_t frameLines;
    int32_t activeLines;
    int32_t activePixels;
};
constexpr Standard kStandards[] = {
    {945, 625, 576, 768},
    {788, 525, 480, 640},
};

constexpr uint16_t kRangeLevelSelector = 1; /* high half 1: the low half is a level */

uint16_t rangeCodeOf(int32_t value)
{
    const uint16_t low = low16(value);
    if (high16(value) != kRangeLevelSelector)
        return low;
    if (low <= 15)
        return 0;
    if (low <= 30)
        return 1;
    return 2;
}

bool inputAccepted(InputCheck check, int32_t value)
{
    if (check == InputCheck::ThreeChannel)
        return (static_cast<uint32_t>(value) & 0x2FFu) == 0x200u;
    const int16_t input = static_cast<int16_t>(low16(value));
    return input >= 0 && input <= 3;
}

} // namespace

int32_t SetScanOffset(DriverContext *ctx, int32_t offsets)
{
    BoardInfo &board = *ctx->board;
    const int16_t x = static_cast<int16_t>(low16(offsets));
    const int16_t y = static_cast<int16_t>(high16(offsets));
    if (x < 0 || x >= board.captureParam[cparam::kLineLength] || y < 0 || y >= board.captureParam[cparam::kLineCount])
        return 0;
    board.videoParam[vparam::kScanOffsets] = offsets;
    ProgramWindow(ctx, board.activeTarget);
    return 1;
}

void UpdateActiveSize(DriverContext *ctx)
{
    BoardInfo &board = *ctx->board;
    int32_t *cp = board.captureParam;
    const int32_t lineLength = timingLayout(traitsOf(board)).lineLength.lineClass
                                   ? lineClassOf(cp[cparam::kLineLength]).lineLength
                                   : cp[cparam::kLineLength];
    /* The switch at 1 halves the line figures of a frame scan. */
    const int h = (low16(board.videoParam[vparam::kSwitch]) == 1 && cp[cparam::kScanMode] == 0) ? 1 : 0;

    const int32_t standard = board.videoParam[vparam::kStandard];
    if (standard == 0 || standard == 1) {
        const Standard &s = kStandards[standard];
        cp[cparam::kLineLength] = s.lineLength;
        cp[cparam::kLineCount] = s.frameLines >> h;
        board.videoParam[vparam::kActiveSize] = static_cast<int32_t>((static_cast<uint32_t>(s.activeLines >> h) << 16) |
                                                                     static_cast<uint32_t>(s.activePixels));
        return;
    }
    /* A custom timing: what the line and frame leave after the offsets. */
    const int32_t offsets = board.videoParam[vparam::kScanOffsets];
    const uint16_t lines = low16(sub32(sub32(cp[cparam::kLineCount] >> h, high16(offsets)), 4));
    const uint16_t pixels = low16(sub32(sub32(lineLength, low16(offsets)), 8));
    board.videoParam[vparam::kActiveSize] = static_cast<int32_t>((static_cast<uint32_t>(lines) << 16) | pixels);
}

int32_t ProgramLineLength(DriverContext *ctx, int32_t pixels)
{
    BoardInfo &board = *ctx->board;
    const uint16_t n = low16(pixels);
    const LineLengthField &field = timingLayout(traitsOf(board)).lineLength;
    RegisterFile rf = regs(ctx);
    if (field.lineClass)
        rf.update(Reg::R4C, field.field, lineClassOf(n).code);
    else
        rf.update(Reg::R4C, field.field, static_cast<uint32_t>(n) >> 2);
    rf.write(Reg::R4C);
    ProgramWindow(ctx, board.activeTarget);
    return 1;
}

int32_t ApplyRangeCode(DriverContext *ctx, int32_t value)
{
    const RangeRule &rule = timingLayout(traitsOf(ctx)).range;
    RegisterFile rf = regs(ctx);
    uint16_t code = rangeCodeOf(value);
    if (rule.applied) {
        if (code > rule.maxCode)
            return -1;
        if (rule.twoReadsAsOne && code == 2)
            code = 1;
        rf.update(Reg::R4C, r4c::kBRange, code);
    }
    rf.write(Reg::R4C);
    sleepMs(1);
    return code;
}

int32_t SelectVideoInput(DriverContext *ctx, int32_t value)
{
    const InputField &input = timingLayout(traitsOf(ctx)).input;
    if (!inputAccepted(input.check, value))
        return 0;
    if (input.written) {
        RegisterFile rf = regs(ctx);
        rf.update(input.reg, input.field, static_cast<uint32_t>(value) & 3u);
        rf.setBits(input.reg, input.alsoSet);
        rf.write(input.reg);
    }
    return 1;
}

} // namespace pcigrab
