/* Scan timing: scan offsets, active picture size, line length, range code
 * and video input, by board type. */
#include "setup_fixtures.h"
#include "video/video.h"

using namespace setuptest;
using pcigrab::Reg;
using testhost::CallKind;

namespace {

// Index into context.shadow by (register - 0x40) / 4: register 0x48 gives 2 and register 0x4C
// gives 3.
constexpr int kShadow48 = 2;
constexpr int kShadow4C = 3;

using TimingTest = HandContextTest;

// SetScanOffset takes both offsets in one word, x in the low half and y in the high half, and
// answers 1 or 0. The limits are exclusive: the last pixel of the line and the last line of the
// frame pass, one more is refused.
TEST_F(TimingTest, ScanOffsetsMustLieInsideTheLineAndTheFrame)
{
    struct OffsetCase {
        int32_t x;
        int32_t y;
        bool accepted;
    };
    // In a refused case just one of the two offsets is out of range, so the refusal can be put
    // down to that one.
    const OffsetCase cases[] = {
        {0, 0, true},         {kLineLength625 - 1, 0, true},   {kLineLength625, 0, false},
        {0x8000, 0, false}, /* negative as a 16-bit number */
        {0xFFFF, 0, false},   {100, kFrameLines625 - 1, true}, {100, kFrameLines625, false},
        {100, 0x8000, false},
    };
    for (const OffsetCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "x " << c.x << ", y " << c.y);
        make(1030);
        board.activeTarget = 1;
        // A known earlier value, so that a refused call can be seen to leave the slot alone.
        board.videoParam[kVpOffsets] = kOffsets;
        // Packed as unsigned because 0x8000 shifted left by 16 does not fit a signed int: y 0x8000
        // with x 100 becomes 0x80000064.
        const int32_t value = static_cast<int32_t>((static_cast<uint32_t>(c.y) << 16) | static_cast<uint32_t>(c.x));

        EXPECT_EQ(pcigrab::SetScanOffset(ctx, value), c.accepted ? 1 : 0);

        if (c.accepted) {
            EXPECT_EQ(board.videoParam[kVpOffsets], value);
            // the window of activeTarget starts at the new offsets
            ASSERT_EQ(host().writesTo(0x44).size(), 1u);
            ASSERT_EQ(host().writesTo(0x48).size(), 1u);
            // The window start sits in the low 16 bits of register 0x44 and the low 10 bits of
            // register 0x48. Ten bits reach 1023, enough for the last accepted line.
            EXPECT_EQ(host().writesTo(0x44)[0].value & 0xFFFF, static_cast<uint32_t>(c.x));
            EXPECT_EQ(host().writesTo(0x48)[0].value & 0x3FF, static_cast<uint32_t>(c.y));
        } else {
            EXPECT_EQ(board.videoParam[kVpOffsets], kOffsets);
            EXPECT_TRUE(host().writes().empty());
        }
    }
}

// With the screen window active, the window start is the scan offset plus the screen offset:
// horizontally 0x9C + 0x20 = 0xBC in register 0x44, vertically 0x23 + 0x10 = 0x33 in register
// 0x48. The whole write list is compared, so the order 0x54, 0x44, 0x48 is part of what is
// checked.
TEST_F(TimingTest, ScanOffsetsReprogramTheScreenWindowWhenItIsActive)
{
    make(1030);
    // -1 stands for the screen window, whose figures come from screenTarget; the other tests here
    // use target 1.
    board.activeTarget = -1;
    board.captureParam[kCpScreenOffsets] = 0x00100020;
    board.screenTarget.bytesPerPixel = 2;
    board.captureParam[kCpScanMode] = kScanTwoFields;

    EXPECT_EQ(pcigrab::SetScanOffset(ctx, kOffsets), 1);

    EXPECT_EQ(host().writes(), (Writes{{0x54, 0x01800000}, {0x44, 0x030000BC}, {0x48, 0x01220033}}));
}

// One row of settings, from type to offsets, and the four figures UpdateActiveSize must leave in
// the records.
struct ActiveSizeCase {
    const char *name;
    int32_t type;
    int32_t standard;
    // Only the low half counts: 0x20001 acts like 1. The lines are halved when this is 1 and the
    // scan mode is kScanFrame; either one alone does not do it.
    int32_t switchValue;
    int32_t scanMode;
    int32_t lineLength;
    int32_t offsets;
    // Standards 0 and 1 overwrite the line length with 945 or 788, whatever it was; the custom
    // standard 2 leaves it as given.
    int32_t lineLengthAfter;
    int32_t frameLinesAfter;
    int32_t activeLines;
    int32_t activePixels;
};

// 20 lines down and 100 pixels in, round figures that make the custom-timing subtraction easy to
// follow.
constexpr int32_t kOffsets100x20 = (20 << 16) | 100;

// Under custom timing the size is what remains after the offsets and a margin of 8 pixels and 4
// lines: 800 - 100 - 8 = 692 and 625 - 20 - 4 = 601. Types 1010 and 1013 subtract from the length
// of the line's class instead, so 800 counts as 788 and gives 680. Halving comes before the
// subtraction: 312 - 20 - 4 = 288, while the stored line count stays 625. A line of 100 leaves -8,
// kept as 0xFFF8.
const ActiveSizeCase kActiveSizeCases[] = {
    {"Standard625HalvedOnFrameScan", 1030, 0, 1, kScanFrame, 800, kOffsets, 945, 312, 288, 768},
    {"Standard625SwitchHighHalfIgnored", 1030, 0, 0x20001, kScanFrame, 800, kOffsets, 945, 312, 288, 768},
    {"Standard625FieldScanNotHalved", 1030, 0, 1, kScanTwoFields, 800, kOffsets, 945, 625, 576, 768},
    {"Standard625SwitchOff", 1010, 0, 0, kScanFrame, 800, kOffsets, 945, 625, 576, 768},
    {"Standard525HalvedOnFrameScan", 1030, 1, 1, kScanFrame, 945, kOffsets, 788, 262, 240, 640},
    {"Standard525", 1012, 1, 0, kScanTwoFields, 945, kOffsets, 788, 525, 480, 640},
    // custom timing: what the line and the frame leave after the offsets
    {"CustomOn1010UsesTheClassLength788", 1010, 2, 0, kScanTwoFields, 800, kOffsets100x20, 800, 625, 601, 680},
    {"CustomOn1013UsesTheClassLength945", 1013, 2, 0, kScanTwoFields, 900, kOffsets100x20, 900, 625, 601, 837},
    {"CustomOn1010UsesTheClassLength709", 1010, 2, 0, kScanTwoFields, 700, kOffsets100x20, 700, 625, 601, 601},
    {"CustomOn1010UsesTheClassLength591", 1010, 2, 0, kScanTwoFields, -5, kOffsets100x20, -5, 625, 601, 483},
    {"CustomOn1011UsesTheLineLength", 1011, 2, 0, kScanTwoFields, 800, kOffsets100x20, 800, 625, 601, 692},
    {"CustomOnFamilyB", 1030, 2, 0, kScanTwoFields, 800, kOffsets100x20, 800, 625, 601, 692},
    {"CustomHalvedLines", 1030, 2, 1, kScanFrame, 800, kOffsets100x20, 800, 625, 288, 692},
    {"CustomPastTheLineWrapsTo16Bits", 1030, 2, 0, kScanTwoFields, 100, kOffsets100x20, 100, 625, 601, 0xFFF8},
};

class ActiveSize : public HandContextTest, public ::testing::WithParamInterface<ActiveSizeCase> {};

TEST_P(ActiveSize, FollowsTheStandard)
{
    const ActiveSizeCase &c = GetParam();
    make(c.type);
    board.videoParam[kVpStandard] = c.standard;
    board.videoParam[kVpSwitch] = c.switchValue;
    board.videoParam[kVpOffsets] = c.offsets;
    board.captureParam[kCpScanMode] = c.scanMode;
    board.captureParam[kCpLineLength] = c.lineLength;

    pcigrab::UpdateActiveSize(ctx);

    EXPECT_EQ(board.captureParam[kCpLineLength], c.lineLengthAfter);
    EXPECT_EQ(board.captureParam[kCpLineCount], c.frameLinesAfter);
    // The pixel figure is held to 16 bits, so that a wrapped one such as 0xFFF8 does not spill
    // into the line count above it.
    EXPECT_EQ(board.videoParam[kVpActiveSize], (c.activeLines << 16) | c.activePixels);
    EXPECT_TRUE(host().calls().empty()) << "the new size waits for the next window";
}

// The row's name becomes part of the test name, so GoogleTest needs it to be unique within the
// table.
INSTANTIATE_TEST_SUITE_P(Cases, ActiveSize, ::testing::ValuesIn(kActiveSizeCases),
                         [](const ::testing::TestParamInfo<ActiveSizeCase> &info) { return info.param.name; });

// These two types do not store the pixel count; they pick one of four classes for bits 0 and 1 of
// register 0x4C. From 867 pixels up it is class 0, from 749 class 2, from 651 class 1, and below
// that class 3. The rows sit on both sides of each threshold.
TEST_F(TimingTest, LineLengthClassOfTypes1010And1013)
{
    struct ClassCase {
        int32_t pixels;
        uint32_t lineClass;
    };
    const ClassCase cases[] = {
        {867, 0},    {945, 0}, {866, 2}, {749, 2},           {748, 1},
        {651, 1},    {650, 3}, {0, 3},   {0x10000 | 650, 3}, /* the high half does not count */
        {0xFFFF, 0},                                         /* compared unsigned */
    };
    for (int32_t type : {1010, 1013}) {
        for (const ClassCase &c : cases) {
            SCOPED_TRACE(testing::Message() << "type " << type << ", pixels " << c.pixels);
            make(type);
            // Bits 5 to 8 are set as well, so a write that disturbed them would differ from the
            // expected 0x1E0 plus the class.
            context.shadow[kShadow4C] = 0x000001E3; /* input and bus lines, class 3 */

            EXPECT_EQ(pcigrab::ProgramLineLength(ctx, c.pixels), 1);

            ASSERT_FALSE(host().writes().empty());
            EXPECT_EQ(host().writes().front(), (RegWrite{0x4C, 0x000001E0 | c.lineClass}));
        }
    }
}

// The other types store the length divided by 4, but at different places. For 945 that is 236:
// shifted by 8 it gives 0xEC00, by 7 it gives 0x7600, and by 2 it gives 0x3B0.
TEST_F(TimingTest, LineLengthFieldByBoardType)
{
    struct FieldCase {
        int32_t type;
        uint32_t reg4C;
    };
    // 945 pixels over other bits 0xF0000003 of the shadow
    const FieldCase cases[] = {
        {1011, 0xF000EC03},                     /* bits 8-15: 945 >> 2 = 236 */
        {1014, 0xF000EC03}, {1012, 0xF0007603}, /* bits 7-15: 236 */
        {1021, 0xF0007603}, {1030, 0xF00003B3}, /* bits 2-10: 945 & 0x7FC = 944 */
        {1224, 0xF00003B3}, {3012, 0xF00003B3}, {9999, 0xF00003B3},
    };
    for (const FieldCase &c : cases) {
        SCOPED_TRACE(c.type);
        make(c.type);
        board.activeTarget = 1;
        context.shadow[kShadow4C] = 0xF0000003;

        // The high half is filled with 0x7FFF to show that only the low 16 bits reach the
        // register.
        EXPECT_EQ(pcigrab::ProgramLineLength(ctx, 0x7FFF0000 | kLineLength625), 1);

        const Writes w = host().writes();
        // At least three writes: the line length first, then the window, which ends with registers
        // 0x44 and 0x48.
        ASSERT_GE(w.size(), 3u);
        EXPECT_EQ(w.front(), (RegWrite{0x4C, c.reg4C}));
        // then the window of activeTarget
        EXPECT_EQ(w[w.size() - 2].reg, 0x44);
        EXPECT_EQ(w.back().reg, 0x48);
    }
}

struct RangeCase {
    const char *name;
    int32_t type;
    // With 1 in the high half the low half is a level: up to 15 gives code 0, 16 to 30 code 1, and
    // from 31 code 2. Otherwise the low half is the code itself, so 0x20001 means code 1.
    int32_t value;
    // The code in effect, which can differ from the one asked for (type 3020 turns 2 into 1), or
    // -1 when the type refuses it.
    int32_t result;
    bool written;
    uint32_t reg4C;
};

// register 0x4C holds 0x100 besides the range code
const RangeCase kRangeCases[] = {
    {"LevelUpTo15IsCode0", 1030, 0x1000F, 0, true, 0x100},
    {"Level16IsCode1", 1030, 0x10010, 1, true, 0x101},
    {"Level30IsCode1", 1030, 0x1001E, 1, true, 0x101},
    {"Level31IsCode2", 1030, 0x1001F, 2, true, 0x102},
    {"TopLevelIsCode2", 1030, 0x1FFFF, 2, true, 0x102},
    {"OtherHighHalfTakesTheLowHalfAsCode", 1030, 0x20001, 1, true, 0x101},
    {"FamilyBCode3Refused", 1030, 3, -1, false, 0},
    {"FamilyBNegativeRefused", 1030, -1, -1, false, 0},
    {"Type1021TakesCode2", 1021, 2, 2, true, 0x102},
    {"Type1224TakesCode2", 1224, 2, 2, true, 0x102},
    {"Type1012TakesCode1", 1012, 1, 1, true, 0x101},
    {"Type1012RefusesCode2", 1012, 2, -1, false, 0},
    {"Type3012TakesCode0", 3012, 0, 0, true, 0x100},
    {"Type3012RefusesCode1", 3012, 1, -1, false, 0},
    {"Type3020WritesCode2As1", 3020, 2, 1, true, 0x101},
    {"Type3020RefusesCode3", 3020, 3, -1, false, 0},
    {"Type1010RewritesUnchanged", 1010, 7, 7, true, 0x103},
    {"Type1010ReportsTheLevelCode", 1010, 0x10040, 2, true, 0x103},
    {"Type1011RewritesUnchanged", 1011, 0xFFFF, 0xFFFF, true, 0x103},
    {"Type1013RewritesUnchanged", 1013, 7, 7, true, 0x103},
    {"Type1014RewritesUnchanged", 1014, 7, 7, true, 0x103},
};

class RangeCode : public HandContextTest, public ::testing::WithParamInterface<RangeCase> {};

// Types 1010, 1011, 1013 and 1014 answer with a code but write register 0x4C back unchanged; on
// the first and third, bits 0 and 1 carry the line length class.
TEST_P(RangeCode, IsCheckedAndWrittenByBoardType)
{
    const RangeCase &c = GetParam();
    make(c.type);
    // Starts from code 3, which no row expects to be newly written, so a changed code shows.
    context.shadow[kShadow4C] = 0x103;

    EXPECT_EQ(pcigrab::ApplyRangeCode(ctx, c.value), c.result);

    if (c.written) {
        EXPECT_EQ(host().writes(), (Writes{{0x4C, c.reg4C}}));
        ASSERT_FALSE(host().calls().empty());
        EXPECT_EQ(host().calls().back().kind, CallKind::Sleep) << "a 1 ms pause after the write";
        EXPECT_EQ(host().calls().back().value, 1u);
    } else {
        // A refusal must come before the pause too: no host call of any kind is recorded.
        EXPECT_TRUE(host().calls().empty());
        EXPECT_EQ(shadow(Reg::R4C), 0x103u);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RangeCode, ::testing::ValuesIn(kRangeCases),
                         [](const ::testing::TestParamInfo<RangeCase> &info) { return info.param.name; });

struct InputCase {
    const char *name;
    int32_t type;
    // Types 3012 and 3020 want bit 9 set and the low byte zero, and ignore the other bits: 0x300
    // passes, 0x201 does not. The other types take inputs 0 to 3.
    int32_t value;
    int32_t result;
    Writes writes;
};

// register 0x48 holds input 1 and bit 0, register 0x4C holds 0
const InputCase kInputCases[] = {
    {"Type3012Takes0x200AndClearsTheInput", 3012, 0x200, 1, {{0x48, 0x00000001}}},
    {"Type3012LeavesBit8Free", 3012, 0x300, 1, {{0x48, 0x00000001}}},
    {"Type3012LeavesTheHighBitsFree", 3012, static_cast<int32_t>(0xFFFFFF00u), 1, {{0x48, 0x00000001}}},
    {"Type3012RefusesLowBits", 3012, 0x201, 0, {}},
    {"Type3012RefusesWithoutBit9", 3012, 0, 0, {}},
    {"Type3020Takes0x200", 3020, 0x200, 1, {{0x48, 0x00000001}}},
    {"Type1012TakesAndWritesNothing", 1012, 2, 1, {}},
    {"Type1012RefusesInput4", 1012, 4, 0, {}},
    {"Type1224TakesAndWritesNothing", 1224, 3, 1, {}},
    {"FamilyBInputIn48", 1022, 3, 1, {{0x48, 0x0C000001}}},
    {"FamilyBInput0", 1030, 0, 1, {{0x48, 0x00000001}}},
    {"FamilyBRefusesInput4", 1022, 4, 0, {}},
    {"FamilyBRefusesNegativeLowHalf", 1022, 0x8000, 0, {}},
    {"FamilyBIgnoresTheHighHalf", 1022, 0x10003, 1, {{0x48, 0x0C000001}}},
    {"Type1021TakesTheFamilyBPath", 1021, 2, 1, {{0x48, 0x08000001}}},
    {"Type1010InputIn4CWithBothBusLinesHigh", 1010, 2, 1, {{0x4C, 0x160}}},
    {"Type1013InputIn4CWithBothBusLinesHigh", 1013, 1, 1, {{0x4C, 0x0E0}}},
    {"Type1010RefusesNegative", 1010, -1, 0, {}},
    {"Type1011InputIn4CBits2And3", 1011, 3, 1, {{0x4C, 0x00C}}},
    {"Type1014InputIn4CBits2And3", 1014, 1, 1, {{0x4C, 0x004}}},
};

class VideoInput : public HandContextTest, public ::testing::WithParamInterface<InputCase> {};

// The input lands in a field that depends on the type: bits 26 and 27 of register 0x48 (3 << 26 =
// 0x0C000000), bits 7 and 8 of 0x4C together with bits 5 and 6 ((2 << 7) | 0x60 = 0x160), or bits
// 2 and 3 of 0x4C.
TEST_P(VideoInput, IsCheckedAndWrittenByBoardType)
{
    const InputCase &c = GetParam();
    make(c.type);
    context.shadow[kShadow48] = 0x04000001;

    EXPECT_EQ(pcigrab::SelectVideoInput(ctx, c.value), c.result);

    // An empty list does not by itself mean refusal: types 1012 and 1224 accept an input and write
    // nothing, so the result has to be checked as well.
    EXPECT_EQ(host().writes(), c.writes);
    if (c.result == 0) {
        EXPECT_EQ(shadow(Reg::R48), 0x04000001u);
        EXPECT_EQ(shadow(Reg::R4C), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, VideoInput, ::testing::ValuesIn(kInputCases),
                         [](const ::testing::TestParamInfo<InputCase> &info) { return info.param.name; });

} // namespace

namespace {

// Signed overflow is undefined in C++, so the arithmetic on record values has to wrap. The test
// mainly drives the extremes through all three functions and asserts little about the figures.
TEST_F(TimingTest, ExtremeRecordValuesWrapInsteadOfOverflowing)
{
    for (int32_t type : {1010, 1030}) {
        for (int32_t v : {INT32_MIN, -1, INT32_MAX}) {
            SCOPED_TRACE(testing::Message() << "type " << type << ", value " << v);
            make(type);
            // Custom timing, because standards 0 and 1 would replace the extreme line length
            // before it is used.
            board.videoParam[kVpStandard] = 2;
            board.videoParam[kVpSwitch] = 1;
            board.videoParam[kVpOffsets] = v;
            board.captureParam[kCpScanMode] = kScanFrame;
            board.captureParam[kCpLineLength] = v;
            board.captureParam[kCpLineCount] = v;

            pcigrab::UpdateActiveSize(ctx);
            EXPECT_EQ(pcigrab::ProgramLineLength(ctx, v), 1);
            // The answer is not checked here, since acceptance is the subject of the scan offset
            // test.
            pcigrab::SetScanOffset(ctx, v);
        }
    }
}

} // namespace
