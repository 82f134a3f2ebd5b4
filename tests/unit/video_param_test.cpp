/* SetVideoParam through the export, code by code and board type by board
 * type: the answer, what the slot holds afterwards, which registers change
 * and what the timing figures become. */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bus_decode.h"
#include "core/context.h"
#include "pcigrab/pcigrab.h"
#include "test_host.h"
#include "video_fixture.h"

using testhost::host;
using testhost::RegWrite;

namespace {

/* Defaults of a freshly opened board. */
constexpr int32_t kDefaultLevel2 = 126;
constexpr int32_t kDefaultLevel3 = 127;
constexpr int32_t kThreeChannelInput = 0x200;
// The default level 126 (0x7E) repeated in three byte lanes, one per channel; the next constant
// does the same with 127.
constexpr int32_t kThreeChannelLevel2 = 0x7E7E7E;
constexpr int32_t kThreeChannelLevel3 = 0x7F7F7F;
// Vertical offset in the high half, horizontal in the low half: 35 lines and 156 pixels.
constexpr int32_t kDefaultOffsets = 0x0023009C;
// Types 1010 and 1014 are expected to start elsewhere under standard 0: 12 lines and 147 pixels.
constexpr int32_t kDefaultOffsets1010 = 0x000C0093;
// 576 lines in the high half and 768 pixels in the low half.
constexpr int32_t kDefaultActiveSize = 0x02400300;
constexpr int32_t kDefaultSetting14 = 118;
constexpr int32_t kDefaultLineLength = 945;
constexpr int32_t kDefaultLineCount = 625;

constexpr uint32_t kInputField48 = 3u << 26;
constexpr uint32_t kInputField4C = 3u << 7;
// Bits 5 and 6 share register 0x4C with the input field, and selecting an input on type 1010 must
// leave both high.
constexpr uint32_t kBusLines4C = (1u << 5) | (1u << 6);
constexpr uint32_t kSwitch40 = 1u << 7;
constexpr uint32_t kSwitchHigh40 = 1u << 27;
constexpr uint32_t kSwitch44 = 1u << 19;
constexpr uint32_t kSelect40 = 1u << 15;
constexpr uint32_t kColourBits40 = (1u << 4) | (1u << 6);
// Seven bits, 18 to 24, directly below the line-count bits 25 and 26. A larger setting has to be
// cut to seven bits or it would run into them.
constexpr uint32_t kSetting40 = 0x7Fu << 18;
constexpr uint32_t kLineCount40 = 3u << 25;
// On types 1010 and 1013 the same two bits hold the line length class, which is why some code 7
// cases expect the value 2 under mask 3.
constexpr uint32_t kRange4C = 3u;
constexpr uint32_t kLineLength4C = 0x7FC;

constexpr int32_t offsets(int32_t vertical, int32_t horizontal)
{
    return (vertical << 16) | horizontal;
}

constexpr int32_t activeSize(int32_t lines, int32_t pixels)
{
    return (lines << 16) | pixels;
}

struct RegCheck {
    uint16_t reg;
    uint32_t mask;
    uint32_t bits;
};

// Checks a record other than the slot of the code being set, for example the active size after a
// change of standard.
struct ParamCheck {
    bool capture; /* captureParam, else videoParam */
    int index;
    int32_t value;
};

using Prepare = void (*)(BoardInfo &, DriverContext *);

// The same index rule as the fixture's shadowOf, as a free function because the prepare functions
// get a context and no fixture.
uint32_t &shadow(DriverContext *ctx, uint16_t reg)
{
    return ctx->shadow[(reg - 0x40) / 4];
}

/* One call of SetVideoParam and what it must do. */
struct Case {
    Case(const char *w, int32_t t, int32_t c, int32_t v, int32_t r) : what(w), type(t), code(c), value(v), result(r) {}
    // The function runs after the board is opened and before the slot and shadows are noted, so
    // what it sets counts as the state before the call. Like the other setters here it returns the
    // case itself, which lets calls be chained.
    Case &given(Prepare p)
    {
        prepare = p;
        return *this;
    }
    /* The slot holds this afterwards. */
    Case &stores(int32_t v)
    {
        slotChecked = true;
        slot = v;
        return *this;
    }
    /* The slot keeps its value and no register is written. */
    Case &changesNothing()
    {
        // "Keeps" means the value after the prepare step, which need not be the default.
        keepsSlot = true;
        silent = true;
        return *this;
    }
    /* The last write of `reg` has `bits` under `mask`. */
    Case &writes(uint16_t reg, uint32_t mask, uint32_t bits)
    {
        // May be called more than once, also for one register. Bits outside the mask are not
        // compared.
        regs.push_back({reg, mask, bits});
        return *this;
    }
    /* `reg` is written with its shadow as it was. */
    Case &rewrites(uint16_t reg)
    {
        // Stricter than writes(): exactly one write of the register is allowed, its full value
        // must equal the earlier shadow, and the shadow must stay the same.
        rewritten.push_back(reg);
        return *this;
    }
    Case &noWrites()
    {
        silent = true;
        return *this;
    }
    Case &video(int index, int32_t v)
    {
        params.push_back({false, index, v});
        return *this;
    }
    Case &capture(int index, int32_t v)
    {
        params.push_back({true, index, v});
        return *this;
    }

    const char *what;
    int32_t type;
    int32_t code;
    int32_t value;
    int32_t result;
    Prepare prepare = nullptr;
    // A flag of its own, since 0 and negative numbers are valid expected slot values and could not
    // mark "not checked".
    bool slotChecked = false;
    int32_t slot = 0;
    bool keepsSlot = false;
    bool silent = false;
    std::vector<RegCheck> regs;
    std::vector<uint16_t> rewritten;
    std::vector<ParamCheck> params;
};

// GoogleTest finds this by argument type and prints the name of a failing case instead of its raw
// bytes.
void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.what;
}

using VideoParamTest = videotest::VideoBoardTest;

class VideoParam : public videotest::VideoBoardTest, public ::testing::WithParamInterface<Case> {};

// The order matters: open, prepare, note the slot and shadows, clear the recorded calls, then make
// the single call. Noting the state any earlier would blame the prepare step's changes on
// SetVideoParam.
TEST_P(VideoParam, AnswersStoresAndPrograms)
{
    const Case &c = GetParam();
    openBoard(c.type);
    if (c.prepare != nullptr)
        c.prepare(board, ctx);
    // The slot is chosen by the low half of the code, so code 0x10001 is checked against slot 1.
    const int index = c.code & 0xFFFF;
    // Code 0xFFFF lies past the end of videoParam. The slot must not be read then, and the slot
    // checks are skipped.
    const bool hasSlot = index < kVideoParamCount;
    const int32_t slotBefore = hasSlot ? board.videoParam[index] : 0;
    // Seven words, the shadows of registers 0x40 to 0x58.
    std::vector<uint32_t> shadowsBefore(ctx->shadow, ctx->shadow + 7);
    host().clearCalls();

    EXPECT_EQ(SetVideoParam(ctx, c.code, c.value), c.result);

    if (hasSlot && c.keepsSlot) {
        EXPECT_EQ(board.videoParam[index], slotBefore) << "slot changed";
    }
    if (hasSlot && c.slotChecked) {
        EXPECT_EQ(board.videoParam[index], c.slot) << "slot";
    }
    // Looks at the shadows as well as the writes: a shadow changed without a write would otherwise
    // only surface with the next write of that register.
    if (c.silent) {
        EXPECT_TRUE(host().writes().empty());
        EXPECT_EQ(std::vector<uint32_t>(ctx->shadow, ctx->shadow + 7), shadowsBefore);
    }
    for (const RegCheck &r : c.regs) {
        // Only the last write counts, because a register may be written several times in one call,
        // as when levels are clocked out through register 0x40.
        std::vector<RegWrite> w = host().writesTo(r.reg);
        ASSERT_FALSE(w.empty()) << "register 0x" << std::hex << r.reg << " not written";
        EXPECT_EQ(w.back().value & r.mask, r.bits) << "register 0x" << std::hex << r.reg;
    }
    for (uint16_t reg : c.rewritten) {
        uint32_t was = shadowsBefore[(reg - 0x40) / 4];
        EXPECT_EQ(host().writesTo(reg), (std::vector<RegWrite>{{reg, was}}));
        EXPECT_EQ(shadowOf(reg), was);
    }
    for (const ParamCheck &p : c.params) {
        int32_t got = p.capture ? board.captureParam[p.index] : board.videoParam[p.index];
        EXPECT_EQ(got, p.value) << (p.capture ? "captureParam[" : "videoParam[") << p.index << "]";
    }
}

/* Settings the cases start from. */
void inputIs3(BoardInfo &b, DriverContext *)
{
    b.videoParam[1] = 3;
}
// Offsets, line length and line count of a custom signal, with the standard left as it is. Used
// alone it shows that these figures do not change the active size under standard 0.
void customTiming(BoardInfo &b, DriverContext *)
{
    b.videoParam[9] = offsets(20, 100);
    b.captureParam[11] = 800;
    b.captureParam[12] = 625;
}
// The same figures with standard 2 selected, so that a change of offsets recomputes the active
// size.
void customStandard(BoardInfo &b, DriverContext *ctx)
{
    customTiming(b, ctx);
    b.videoParam[7] = 2;
}
// The switch at 1 and scan mode 0 are both needed before the lines are halved: 525 becomes 262 and
// 480 becomes 240.
void halvedScan(BoardInfo &b, DriverContext *)
{
    b.videoParam[8] = 1;
    b.captureParam[10] = 0;
}
// Values that belong to neither standard, so that selecting standard 0 has to put back the offsets
// and the line length to pass.
void offsetsAndLength(BoardInfo &b, DriverContext *)
{
    b.videoParam[9] = offsets(16, 16);
    b.captureParam[11] = 800;
}
// The board opens with the switch at 1, so setting 1 would prove nothing. The slot and both
// register bits are cleared together to keep the record and the shadow in agreement.
void switchOff(BoardInfo &b, DriverContext *ctx)
{
    b.videoParam[8] = 0;
    shadow(ctx, 0x40) &= ~(kSwitch40 | kSwitchHigh40);
}
// With 99 in the slot, the 1 found after a refusal on type 3012 must have been put there by the
// fallback.
void formatUnknown(BoardInfo &b, DriverContext *)
{
    b.videoParam[6] = 99;
}
// -1 in the slot marks the setting as absent: a query and an attempt to set it both answer -1 and
// change nothing.
void setting14Absent(BoardInfo &b, DriverContext *)
{
    b.videoParam[14] = -1;
}
void lineCountAbsent(BoardInfo &b, DriverContext *)
{
    b.videoParam[15] = -1;
}
// Sets both bits beforehand, so that a count which must leave them alone is seen to do so; with
// clear bits, wrongly clearing them would go unnoticed.
void lineCountBitsSet(BoardInfo &, DriverContext *ctx)
{
    shadow(ctx, 0x40) |= kLineCount40;
}
/* Slots holding something other than their default, so that an answer
 * shows whether it is what the slot held. */
void standardIs1(BoardInfo &b, DriverContext *)
{
    b.videoParam[7] = 1;
}
void offsetsAre16x16(BoardInfo &b, DriverContext *)
{
    b.videoParam[9] = offsets(16, 16);
}
void rangeCodeIs1(BoardInfo &b, DriverContext *)
{
    b.videoParam[13] = 1;
}

// In most cases -1 is a query, and a successful set answers what the slot held before. Code 9
// under custom timing recomputes the size: on type 1010 a line of 800 counts as 788, so offsets 30
// and 50 give 625 - 30 - 4 = 591 lines and 788 - 50 - 8 = 730 pixels. Code 14 with 1 in the high
// half is scaled: 0x102BC (700) gives 129, and its low seven bits leave 1. In code 8, bit 0 drives
// the low switch and bit 16 the high one, so -2 sets only the high one.
INSTANTIATE_TEST_SUITE_P(
    Codes, VideoParam,
    ::testing::Values(
        /* code 0: back to the defaults */
        Case("Code0ResetsLevels", 1022, 0, -1, 0)
            .given([](BoardInfo &b, DriverContext *) { b.videoParam[2] = 5; })
            .video(2, kDefaultLevel2)
            .video(3, kDefaultLevel3),
        /* code 1: capability queries, then the input */
        Case("Code1InputsOfGroup0", 1022, 1, 0xFF, 4).changesNothing(),
        Case("Code1InputsOfGroup0On3012", 3012, 1, 0xFF, 0).changesNothing(),
        Case("Code1InputsOfGroup1", 1022, 1, 0x1FF, 0).changesNothing(),
        Case("Code1InputsOfGroup1On3020", 3020, 1, 0x1FF, 0).changesNothing(),
        Case("Code1InputsOfGroup2On3020", 3020, 1, 0x2FF, 1).changesNothing(),
        Case("Code1InputsOfGroup2On1022", 1022, 1, 0x2FF, 0).changesNothing(),
        Case("Code1InputsOfGroup4", 3012, 1, 0x4FF, 0).changesNothing(),
        Case("Code1OtherGroup", 1022, 1, 0x3FF, -1).changesNothing(),
        Case("Code1OtherGroupOn3012", 3012, 1, 0x3FF, -1).changesNothing(),
        Case("Code1HighGroup", 1022, 1, 0x10FF, -1).changesNothing(),
        Case("Code1Query", 1022, 1, -1, 3).given(inputIs3).changesNothing(),
        Case("Code1Input5Rejected", 1022, 1, 5, -2).changesNothing(),
        Case("Code1NegativeLowHalfRejected", 1022, 1, 0x8000, -2).changesNothing(),
        Case("Code1Input2", 1022, 1, 2, 0).stores(2).writes(0x48, kInputField48, 2u << 26),
        Case("Code1HighHalfNotLookedAt", 1022, 1, 0x10003, 0).stores(0x10003).writes(0x48, kInputField48, 3u << 26),
        Case("Code1CodeHighHalfIgnored", 1022, 0x10001, 2, 0).stores(2),
        Case("Code1Input1010", 1010, 1, 3, 0)
            .stores(3)
            .writes(0x4C, kInputField4C | kBusLines4C, (3u << 7) | kBusLines4C),
        Case("Code1Input1012WritesNothing", 1012, 1, 2, 0).stores(2).noWrites(),
        Case("Code1ThreeChannel", 3012, 1, 0x300, kThreeChannelInput).stores(0x300).writes(0x48, kInputField48, 0),
        Case("Code1ThreeChannelRejected", 3012, 1, 0x201, -2).changesNothing(),
        /* codes 2 and 3: one byte per channel lane */
        Case("Code2Channel1", 3020, 2, 0x10080, kThreeChannelLevel2).stores(0x7E807E),
        Case("Code2Channel4IsLane0", 3020, 2, 0x40080, kThreeChannelLevel2).stores(0x7E7E80),
        Case("Code3Channel3", 3012, 3, 0x30011, kThreeChannelLevel3).stores(0x117F7F7F),
        Case("Code2ThreeWire", 1022, 2, 0x1234, kDefaultLevel2).stores(0x34).writes(0x40, kSelect40, kSelect40),
        Case("Code3Query", 1022, 3, -1, kDefaultLevel3).changesNothing(),
        /* codes without a setting */
        Case("Code4", 1022, 4, 1, -1).changesNothing(), Case("Code5", 1022, 5, 1, -1).changesNothing(),
        Case("Code10", 1022, 10, 1, -1).changesNothing(), Case("Code11", 1022, 11, -1, -1).changesNothing(),
        Case("Code16", 1022, 16, 1, -1).changesNothing(), Case("CodeFFFF", 1022, 0xFFFF, 1, -1).noWrites(),
        /* code 6: the board's pixel format, with the fallback */
        Case("Code6Colour", 1022, 6, 12, 14).stores(12).writes(0x40, kColourBits40, kColourBits40),
        Case("Code6RefusedOn1060", 1060, 6, 1, -1).stores(14).writes(0x40, kColourBits40, 1u << 4),
        Case("Code6RefusedOn3012", 3012, 6, 14, -1).given(formatUnknown).stores(1),
        Case("Code6Query", 1022, 6, -1, 14).changesNothing(),
        /* code 7: the standard, its offsets and the timing that follows */
        Case("Code7Standard1On1013", 1013, 7, 1, 0)
            .stores(1)
            .video(9, offsets(7, 110))
            .capture(11, 788)
            .capture(12, 525)
            .video(12, activeSize(480, 640))
            .writes(0x4C, 3, 2),
        Case("Code7Standard1Halved", 1013, 7, 1, 0).given(halvedScan).capture(12, 262).video(12, activeSize(240, 640)),
        Case("Code7Standard0", 1022, 7, 0, 0)
            .given(offsetsAndLength)
            .stores(0)
            .video(9, kDefaultOffsets)
            .capture(11, kDefaultLineLength)
            .capture(12, kDefaultLineCount)
            .video(12, kDefaultActiveSize)
            .writes(0x4C, kLineLength4C, 944),
        Case("Code7Standard1", 1022, 7, 1, 0).video(9, offsets(24, 115)).writes(0x4C, kLineLength4C, 788),
        Case("Code7Standard0On1014", 1014, 7, 0x10000, 0).given(offsetsAndLength).video(9, kDefaultOffsets1010),
        Case("Code7Custom", 1010, 7, 2, 0)
            .given(customTiming)
            .stores(2)
            .video(9, offsets(20, 100))
            .capture(11, 800)
            .capture(12, 625)
            .video(12, activeSize(601, 680))
            .writes(0x4C, 3, 2),
        Case("Code7Negative", 1022, 7, -2, 0).stores(0xFE).noWrites().video(9, kDefaultOffsets),
        Case("Code7Query", 1022, 7, -1, 1).given(standardIs1).changesNothing(),
        Case("Code7AnswersThePreviousStandard", 1022, 7, 0x100, 1).given(standardIs1).stores(0),
        Case("Code7NegativeAnswersThePreviousStandard", 1022, 7, -2, 1).given(standardIs1).stores(0xFE).noWrites(),
        /* code 8: the two-state switch */
        Case("Code8Query", 1022, 8, -1, 1).given(halvedScan).changesNothing(),
        Case("Code8Refuses2", 1022, 8, 2, -1).changesNothing(),
        Case("Code8HighHalfCountsInTheCheck", 1010, 8, 0x10001, -1).changesNothing(),
        Case("Code8On1022", 1022, 8, 1, 0)
            .given(switchOff)
            .stores(1)
            .writes(0x40, kSwitch40 | kSwitchHigh40, kSwitch40),
        Case("Code8On1224IsFamilyB", 1224, 8, 1, 0).given(switchOff).writes(0x40, kSwitch40, kSwitch40),
        Case("Code8On1011", 1011, 8, 0, 1).stores(0).writes(0x44, kSwitch44, 0),
        Case("Code8On1021", 1021, 8, 1, 1).stores(1).writes(0x44, kSwitch44, kSwitch44),
        Case("Code8NegativePasses", 1022, 8, -2, 1).stores(-2).writes(0x40, kSwitch40 | kSwitchHigh40, kSwitchHigh40),
        /* bit 16 of the value, and not bit 15, sets the high switch */
        Case("Code8Bit16AloneSetsTheHighSwitch", 1022, 8, static_cast<int32_t>(0xFFFF0001), 1)
            .writes(0x40, kSwitch40 | kSwitchHigh40, kSwitch40 | kSwitchHigh40),
        Case("Code8Bit15AloneLeavesTheHighSwitch", 1022, 8, static_cast<int32_t>(0xFFFE8000), 1)
            .writes(0x40, kSwitch40 | kSwitchHigh40, 0),
        /* code 9: offsets inside the line and the frame */
        Case("Code9VerticalAtLineCount", 1022, 9, offsets(625, 10), -2).changesNothing(),
        Case("Code9HorizontalAtLineLength", 1022, 9, offsets(0, 945), -2).changesNothing(),
        Case("Code9NegativeHorizontal", 1022, 9, 0x8000, -2).changesNothing(),
        Case("Code9Largest", 1022, 9, offsets(624, 944), kDefaultOffsets)
            .stores(offsets(624, 944))
            .video(12, kDefaultActiveSize),
        Case("Code9UnderCustomStandard", 1010, 9, offsets(30, 50), offsets(20, 100))
            .given(customStandard)
            .stores(offsets(30, 50))
            .video(12, activeSize(591, 730)),
        Case("Code9UnderStandard0KeepsTheSize", 1010, 9, offsets(30, 50), offsets(20, 100))
            .given(customTiming)
            .video(12, kDefaultActiveSize),
        Case("Code9Query", 1022, 9, -1, offsets(16, 16)).given(offsetsAre16x16).changesNothing(),
        Case("Code9AnswersThePreviousOffsets", 1022, 9, offsets(30, 50), offsets(16, 16))
            .given(offsetsAre16x16)
            .stores(offsets(30, 50)),
        Case("Code9RefusedAnswersRejected", 1022, 9, offsets(625, 10), -2).given(offsetsAre16x16).changesNothing(),
        /* code 12: stored only */
        Case("Code12", 1022, 12, activeSize(480, 640), kDefaultActiveSize).stores(activeSize(480, 640)).noWrites(),
        Case("Code12Query", 1022, 12, -1, kDefaultActiveSize).changesNothing(),
        /* code 13: the range code the board takes */
        Case("Code13Refused", 1022, 13, 3, -2).changesNothing(),
        Case("Code13NotAppliedOn1010", 1010, 13, 3, 0).stores(3).rewrites(0x4C),
        Case("Code13Level16", 1022, 13, 0x10010, 0).stores(1).writes(0x4C, kRange4C, 1),
        Case("Code13HighHalf2", 1022, 13, 0x20001, 0).stores(1).writes(0x4C, kRange4C, 1),
        Case("Code13TwoIsOneOn3020", 3020, 13, 2, 0).stores(1).writes(0x4C, kRange4C, 1),
        Case("Code13RefusedOn3012", 3012, 13, 1, -2).changesNothing(),
        Case("Code13RefusedOn1012", 1012, 13, 2, -2).changesNothing(),
        Case("Code13Query", 1022, 13, -1, 1).given(rangeCodeIs1).changesNothing(),
        Case("Code13AnswersThePreviousCode", 1022, 13, 0, 1).given(rangeCodeIs1).stores(0).writes(0x4C, kRange4C, 0),
        Case("Code13RefusedKeepsTheStoredCode", 1022, 13, 3, -2).given(rangeCodeIs1).changesNothing(),
        /* code 14: the seven-bit setting */
        Case("Code14AbsentQuery", 1022, 14, -1, -1).given(setting14Absent).changesNothing(),
        Case("Code14AbsentSet", 1022, 14, 5, -1).given(setting14Absent).changesNothing(),
        Case("Code14Query", 1030, 14, -1, kDefaultSetting14).changesNothing(),
        Case("Code14Refuses0xFFFF", 1030, 14, 0xFFFF, -1).changesNothing(),
        Case("Code14Scaled40", 1030, 14, 0x100D9, kDefaultSetting14)
            .stores(0x100D9)
            .writes(0x40, kSetting40, 40u << 18),
        Case("Code14ScaledFine40", 1040, 14, 0x2087A, kDefaultSetting14).writes(0x40, kSetting40, 40u << 18),
        Case("Code14Scaled129KeepsSevenBits", 1030, 14, 0x102BC, kDefaultSetting14).writes(0x40, kSetting40, 1u << 18),
        Case("Code14TruncatedTo0", 1030, 14, 0x10003, kDefaultSetting14).writes(0x40, kSetting40, 0),
        Case("Code14TruncatedTo1", 1030, 14, 0x10004, kDefaultSetting14).writes(0x40, kSetting40, 1u << 18),
        Case("Code14FineTruncatedTo0", 1030, 14, 0x20020, kDefaultSetting14).writes(0x40, kSetting40, 0),
        Case("Code14FineTruncatedTo1", 1030, 14, 0x20021, kDefaultSetting14).writes(0x40, kSetting40, 1u << 18),
        Case("Code14LargestScaled", 1030, 14, 0x1FFFF, kDefaultSetting14).writes(0x40, kSetting40, 48u << 18),
        Case("Code14Plain", 1060, 14, 0x55, kDefaultSetting14).stores(0x55).writes(0x40, kSetting40, 0x55u << 18),
        Case("Code14NegativeIsPlain", 1030, 14, static_cast<int32_t>(0xFFFF0003), kDefaultSetting14)
            .writes(0x40, kSetting40, 3u << 18),
        /* code 15: the line-count setting (the bits by count: own test) */
        Case("Code15AbsentQuery", 1022, 15, -1, -1).given(lineCountAbsent).changesNothing(),
        Case("Code15AbsentSet", 1022, 15, 625, -1).given(lineCountAbsent).changesNothing(),
        Case("Code15Refuses0xFFFF", 1030, 15, 0xFFFF, -1).changesNothing(),
        Case("Code15StoresLowHalf", 1030, 15, 0x10271, 0).stores(625).writes(0x40, kLineCount40, 0),
        Case("Code15In4To500Rewrites", 1030, 15, 400, 0).given(lineCountBitsSet).stores(400).rewrites(0x40)),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.what); });

/* Selecting an input changes its field of the input register and nothing
 * else: the rest of the register is written as the shadow held it. */
TEST_F(VideoParamTest, Code1ChangesOnlyTheInputField)
{
    // Hides the outer Case inside this test; this one carries just the field and its expected
    // bits.
    struct Case {
        int32_t type;
        int32_t value;
        uint16_t reg;
        uint32_t field;
        uint32_t fieldValue;
    };
    // Type 1021 belongs here although it is not a three-channel board: its input also goes to
    // register 0x48. The three-channel types clear the field whatever the accepted value.
    const Case kCases[] = {
        {1022, 2, 0x48, kInputField48, 2u << 26},
        {1021, 1, 0x48, kInputField48, 1u << 26},
        {3012, 0x300, 0x48, kInputField48, 0},
        {3020, 0x300, 0x48, kInputField48, 0},
    };
    for (const Case &c : kCases) {
        /* Every other bit clear, then every other bit set: a stray set shows
         * in the first, a stray clear in the second. */
        for (uint32_t others : {0u, ~c.field}) {
            SCOPED_TRACE(testing::Message()
                         << "type " << c.type << " input " << std::hex << c.value << " others " << others);
            openBoard(c.type);
            // Replaces the whole shadow, including bits the open had set, so the expected write
            // can be given in full as the other bits plus the new field.
            shadowOf(c.reg) = others;
            host().clearCalls();
            // An accepted call answers the previous input, which is not negative here; a refusal
            // would give -2 and make the register comparison pointless.
            ASSERT_GE(SetVideoParam(ctx, 1, c.value), 0);
            EXPECT_EQ(host().writesTo(c.reg), (std::vector<RegWrite>{{c.reg, others | c.fieldValue}}));
            // The board is closed on each pass, because the next one opens it again, possibly as
            // another type.
            ExitImageBoard(ctx);
            // The context has just been closed, so the pointer is cleared to keep anything after
            // the last pass from using it.
            ctx = nullptr;
        }
    }
}

/* Register 0x40 bits 26 and 25 by line count. Each count starts from the
 * opposite bits, so that a count that leaves them shows it. */
TEST_F(VideoParamTest, Code15SetsLineCountBitsByCount)
{
    struct Count {
        int32_t t;
        uint32_t bits; /* bit 26, bit 25; kKeep: as they were */
    };
    // Outside the two-bit range, so it cannot be mistaken for an expected pair of bits.
    constexpr uint32_t kKeep = 0xFF;
    // The rows mark the range edges: 4 to 500 keeps the bits, 501 to 575 gives 0b01, 576 to 825
    // gives 0b00, 826 to 1149 gives 0b11, and from 1150 it is 0b10. 0xFFFE is the largest count
    // tried, since 0xFFFF is refused.
    const Count counts[] = {{0, 0b00},   {1, 0b10},    {2, 0b01},    {3, 0b11},    {4, kKeep},   {500, kKeep},
                            {501, 0b01}, {525, 0b01},  {575, 0b01},  {576, 0b00},  {625, 0b00},  {825, 0b00},
                            {826, 0b11}, {1049, 0b11}, {1149, 0b11}, {1150, 0b10}, {1249, 0b10}, {0xFFFE, 0b10}};
    openBoard(1030);
    for (const Count &c : counts) {
        SCOPED_TRACE(c.t);
        // Between 0b00 and 0b11 both bits start once clear and once set. 0b01 adds a start where
        // they differ, which shows that "keep" treats them separately.
        for (uint32_t start : {0b00u, 0b11u, 0b01u}) {
            shadowOf(0x40) = (shadowOf(0x40) & ~kLineCount40) | (start << 25);
            // Each call answers the count stored by the one before, so the expected answer is read
            // from the slot just ahead of the call.
            int32_t prev = board.videoParam[15];
            host().clearCalls();
            EXPECT_EQ(SetVideoParam(ctx, 15, c.t), prev);
            EXPECT_EQ(board.videoParam[15], c.t);
            std::vector<RegWrite> w = host().writes();
            // One write is expected even when the bits are kept: the register is then written
            // again with the value it had.
            ASSERT_EQ(w.size(), 1u);
            EXPECT_EQ(w[0].reg, 0x40);
            EXPECT_EQ((w[0].value & kLineCount40) >> 25, c.bits == kKeep ? start : c.bits);
        }
    }
}

// A change of format also updates the bits and bytes per pixel: format 12 on type 1022 gives 24
// bits in 3 bytes. On type 1060 format 4 is refused with -1, yet the slot and both figures are
// left at the fallback, format 14 with 8 bits in 1 byte.
TEST_F(VideoParamTest, Code6RecordsTheBoardsPixelFiguresAndTheFallback)
{
    openBoard(1022);
    EXPECT_EQ(SetVideoParam(ctx, 6, 12), 14);
    EXPECT_EQ(board.captureBits, 24);
    EXPECT_EQ(board.captureBytes, 3);
    // The first board is closed before a second one of another type is opened in the same test.
    ExitImageBoard(ctx);

    openBoard(1060);
    EXPECT_EQ(SetVideoParam(ctx, 6, 4), -1);
    EXPECT_EQ(board.videoParam[6], 14);
    EXPECT_EQ(board.captureBits, 8);
    EXPECT_EQ(board.captureBytes, 1);
}

// The level is sent serially over bits 0 and 1 of register 0x40. The test decodes the recorded
// writes back into bytes instead of comparing each bus step.
TEST_F(VideoParamTest, Code2OnAThreeChannelBoardSendsTheLevelToTheChannelsSubAddress)
{
    openBoard(3020);
    const busdecode::Lines lines{0x40, 1u << 0, 1u << 1, 0};
    // Taken before the call, because decoding has to know the line levels from which the first
    // write departs.
    uint32_t before = shadowOf(0x40);
    host().clearCalls();
    EXPECT_EQ(SetVideoParam(ctx, 2, 0x10080), kThreeChannelLevel2);
    std::vector<RegWrite> w = host().writes();
    // Each bus step is expected as two equal writes, and this check comes first because the
    // decoding relies on it.
    EXPECT_TRUE(busdecode::inIdenticalPairs(w, lines, before));
    auto frames = busdecode::decodeBus(busdecode::levelOf(before, lines), busdecode::steps(w, lines));
    ASSERT_EQ(frames.size(), 1u);
    // The last byte is the level without its two lowest bits: 0x80 >> 2 = 0x20. The slot, in
    // contrast, stores the full 0x80 in its lane.
    EXPECT_EQ(frames[0].bytes, (std::vector<uint8_t>{0x40, 0xF7, 0x80 >> 2}));
    // The register values must be built from the shadow, not read back from the board.
    EXPECT_EQ(host().readsOf(0x40), 0u);
}

// A new standard changes both the line length and the window. The length has to be written first,
// and the window that follows is computed from the new figures.
TEST_F(VideoParamTest, Code7RecomputesTheWindowAfterTheLineLength)
{
    openBoard(1022);
    // Drops whatever was recorded so far, so that the first write in the list belongs to this
    // call.
    host().clearCalls();
    SetVideoParam(ctx, 7, 1);
    std::vector<RegWrite> w = host().writes();
    ASSERT_FALSE(w.empty());
    EXPECT_EQ(w.front().reg, 0x4C) << "the line length comes first";
    EXPECT_GT(w.size(), 1u) << "then the window of the active target";
}

} // namespace
