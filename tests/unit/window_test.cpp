/* The acquisition window: register values and their order for each window
 * layout, the clipped rectangles, the line-count rule and SetTargetRect. */
#include <functional>

#include "capture/capture.h"
#include "setup_fixtures.h"
#include "window/window_layout.h"

using namespace setuptest;
using pcigrab::Reg;

namespace {

constexpr Rect kRect640x480{0, 0, 640, 480};
constexpr Rect kRect320x240{0, 0, 320, 240};
constexpr int32_t kScreenOffsets32x16 = 0x00100020; /* 16 lines, 32 pixels */
// Bit 0 of windowFlags. With it set the rectangle is not cut, but the width given to the board is
// still held to the line: a request of 900 pixels gives 945 - 156 = 789.
constexpr uint8_t kExactWindow = 0x01;

// One call of ProgramWindow: type builds the board, prepare then edits its records, and the fields
// after it are the expected results. The shadows are expected separately because one can change
// without a register write: type 1010 sets the 0x54 shadow to 0x01400000 yet writes only 0x44 and
// 0x48.
struct WindowCase {
    const char *name;
    int32_t type;
    int32_t target;
    std::function<void(BoardInfo &)> prepare;
    // Compared as one sequence, so an extra, missing or reordered write fails the case.
    Writes writes;
    Rect rectAfter; /* the target's rectangle after the call */
    uint32_t shadow4C;
    uint32_t shadow54;
};

/* The board of the worked examples: buffer rectangle 640 x 480, two-field
 * scan, 2 bytes per pixel in the buffer. */
void twoFieldBuffer(BoardInfo &b, int32_t offsets)
{
    b.videoParam[kVpOffsets] = offsets;
    b.bufferTarget.rect = kRect640x480;
    // Enters the line length in 32-bit words, kept in the high half of 0x54: 640 pixels x 2 bytes
    // / 4 = 320 = 0x140.
    b.bufferTarget.bytesPerPixel = 2;
    // With the line-count switch off, this scan mode halves the rectangle's lines for one
    // transfer, so 480 become 240.
    b.captureParam[kCpScanMode] = kScanTwoFields;
}

// Types 1010 to 1014 and 1021 pack one byte per figure: 0x44 = 0x3CA0 is 240 / 4 = 60 lines above
// 640 / 4 = 160 pixels, and 0x48 = 0x0324 is vertical start 3 above horizontal start 36. Types
// 1011 and 1014 divide the vertical start by 2 instead, so 12 gives 6. Family B uses half words in
// single units: 0x0280009C is width 640 above start 156, and 0x00F20023 is 240 + 2 lines above
// start 35.
const WindowCase kWindowCases[] = {
    {"Type1010WindowInStepsOfFour",
     1010,
     1,
     [](BoardInfo &b) { twoFieldBuffer(b, kOffsetsEarly); },
     // 240 lines and 640 pixels, both / 4; starts 147 / 4 and 12 / 4
     {{0x44, 0x3CA0}, {0x48, 0x0324}},
     kRect640x480,
     0,
     0x01400000},
    {"Type1013SharesThe1010Layout",
     1013,
     1,
     [](BoardInfo &b) { twoFieldBuffer(b, kOffsetsEarly); },
     {{0x44, 0x3CA0}, {0x48, 0x0324}},
     kRect640x480,
     0,
     0x01400000},
    {"Type1011HalvesTheVerticalStartOnly",
     1011,
     1,
     [](BoardInfo &b) { twoFieldBuffer(b, kOffsetsEarly); },
     {{0x44, 0x3CA0}, {0x48, 0x0624}},
     kRect640x480,
     0,
     0x01400000},
    {"Type1014VerticalStartBit9RidesIn4C",
     1014,
     1,
     [](BoardInfo &b) { twoFieldBuffer(b, (515 << 16) | 147); },
     // vertical start 515: bits 1-8 give 1, bit 9 goes to the 0x4C shadow only
     {{0x44, 0x3CA0}, {0x48, 0x0124}},
     kRect640x480,
     0x10,
     0x01400000},
    {"Type1012NarrowWindowLeaves4CAlone",
     1012,
     1,
     [](BoardInfo &b) { twoFieldBuffer(b, kOffsetsEarly); },
     {{0x44, 0x3CA0}, {0x48, 0x0324}},
     kRect640x480,
     0,
     0x01400000},
    {"Type1021WideWindowWrites4CFirst",
     1021,
     1,
     [](BoardInfo &b) {
         twoFieldBuffer(b, kOffsetsEarly);
         b.sourceRect = {0, 0, 1400, 576};
         b.captureParam[kCpLineLength] = 2000;
         b.bufferTarget.rect = {0, 0, 1024, 480};
     },
     // width 1024: bits 2-9 are 0, bit 10 into 0x4C bit 4
     {{0x4C, 0x10}, {0x44, 0x3C00}, {0x48, 0x0324}},
     {0, 0, 1024, 480},
     0x10,
     0x02000000},
    {"Type1030SinglePixelsAndTwoExtraLines",
     1030,
     1,
     [](BoardInfo &b) { twoFieldBuffer(b, kOffsets); },
     {{0x54, 0x01400000}, {0x44, 0x0280009C}, {0x48, 0x00F20023}},
     kRect640x480,
     0,
     0x01400000},
    {"Type1224HasTheFamilyBLayout",
     1224,
     1,
     [](BoardInfo &b) { twoFieldBuffer(b, kOffsets); },
     {{0x54, 0x01400000}, {0x44, 0x0280009C}, {0x48, 0x00F20023}},
     kRect640x480,
     0,
     0x01400000},
    {"UnknownTypeHasTheFamilyBLayout",
     4242,
     1,
     [](BoardInfo &b) { twoFieldBuffer(b, kOffsets); },
     {{0x54, 0x01400000}, {0x44, 0x0280009C}, {0x48, 0x00F20023}},
     kRect640x480,
     0,
     0x01400000},
    {"WidthAlignedDownToFourPixels",
     1030,
     1,
     [](BoardInfo &b) {
         twoFieldBuffer(b, kOffsets);
         // The width drops to 640 in the record itself. The odd 481 lines stay there and are only
         // halved down to 240 for the register.
         b.bufferTarget.rect = {0, 0, 641, 481};
     },
     {{0x54, 0x01400000}, {0x44, 0x0280009C}, {0x48, 0x00F20023}},
     {0, 0, 640, 481},
     0,
     0x01400000},
    {"LargeRectangleCutToTheSourceWindow",
     1030,
     1,
     [](BoardInfo &b) {
         twoFieldBuffer(b, kOffsets);
         // The cut size is written back to the record and feeds every figure: 768 x 2 / 4 = 384
         // words (0x180) and 576 / 2 + 2 = 290 lines (0x122).
         b.bufferTarget.rect = {0, 0, 900, 700};
     },
     {{0x54, 0x01800000}, {0x44, 0x0300009C}, {0x48, 0x01220023}},
     {0, 0, 768, 576},
     0,
     0x01800000},
    {"ExactWindowKeepsTheRectangleButNotTheLine",
     1030,
     1,
     [](BoardInfo &b) {
         twoFieldBuffer(b, kOffsets);
         b.bufferTarget.rect = {0, 0, 900, 700};
         // The request is the same 900 x 700 as in the case before, so this flag alone accounts
         // for the different result.
         b.windowFlags = kExactWindow;
     },
     // board width 945 - 156 = 789; 2 x 789 / 4 = 394 words; 350 + 2 lines
     {{0x54, 0x018A0000}, {0x44, 0x0315009C}, {0x48, 0x01600023}},
     {0, 0, 900, 700},
     0,
     0x018A0000},
    {"SourceWiderThanTheLineCutAtTheLine",
     1030,
     1,
     [](BoardInfo &b) {
         twoFieldBuffer(b, kOffsets);
         // Wider than the line allows, so the line sets the limit. Aligning 789 down to 788 does
         // not change the word count: 789 x 2 / 4 and 788 x 2 / 4 both give 394 (0x18A).
         b.sourceRect = {0, 0, 900, 576};
         b.bufferTarget.rect = {0, 0, 900, 480};
     },
     // right limit 789, aligned down to 788
     {{0x54, 0x018A0000}, {0x44, 0x0314009C}, {0x48, 0x00F20023}},
     {0, 0, 788, 480},
     0,
     0x018A0000},
    {"SourceOriginMovesTheStartsAndLimitsTheSize",
     1030,
     1,
     [](BoardInfo &b) {
         twoFieldBuffer(b, kOffsets);
         // The origin moves the starts to 156 + 16 = 172 (0xAC) and 35 + 8 = 43 (0x2B), while the
         // size is limited by the extent, 784 - 16 = 768 by 584 - 8 = 576. The target's rectangle
         // keeps its own origin at 0, 0.
         b.sourceRect = {16, 8, 784, 584};
         b.bufferTarget.rect = {0, 0, 800, 600};
     },
     {{0x54, 0x01800000}, {0x44, 0x030000AC}, {0x48, 0x0122002B}},
     {0, 0, 768, 576},
     0,
     0x01800000},
    {"LineShorterThanTheScanOffsetGivesNoWidth",
     1030,
     1,
     [](BoardInfo &b) {
         twoFieldBuffer(b, kOffsets);
         // The line ends before the horizontal start of 156. The negative width wraps in its
         // fields, 2048 - 56 = 1992 = 0x7C8 in 0x44 and -56 x 2 / 4 = -28 = 0xFFE4 in 0x54, but
         // the rectangle's right edge stops at 0.
         b.captureParam[kCpLineLength] = 100;
     },
     // right limit 0, so width 0; the board width is 100 - 156 = -56 cut to 11 bits
     {{0x54, 0xFFE40000}, {0x44, 0x07C8009C}, {0x48, 0x00F20023}},
     {0, 0, 0, 480},
     0,
     0xFFE40000},
    {"ScreenTargetAddsTheScreenOffsets",
     1030,
     -1,
     [](BoardInfo &b) {
         b.videoParam[kVpOffsets] = kOffsets;
         b.captureParam[kCpScanMode] = kScanTwoFields;
         // Packed like the video offsets, lines in the high half. The offsets move only the
         // starts; the size still comes from the rectangle, 320 x 2 / 4 = 160 words (0xA0) and 240
         // / 2 + 2 = 122 lines (0x7A).
         b.captureParam[kCpScreenOffsets] = kScreenOffsets32x16;
         b.screenTarget.rect = kRect320x240;
         b.screenTarget.bytesPerPixel = 2;
     },
     // starts 156 + 32 = 188 and 35 + 16 = 51
     {{0x54, 0x00A00000}, {0x44, 0x014000BC}, {0x48, 0x007A0033}},
     kRect320x240,
     0,
     0x00A00000},
    {"FamilyBLineCountLimitedTo1020",
     1030,
     1,
     [](BoardInfo &b) {
         b.videoParam[kVpOffsets] = kOffsets;
         b.captureParam[kCpScanMode] = kScanFrame;
         // This and the source height are raised to 1300 so that neither cuts the 1200 lines
         // first. Frame scan does not halve them, so the limit applies: 1020 + 2 = 1022 = 0x3FE.
         // The rectangle still keeps 1200.
         b.captureParam[kCpLineCount] = 1300;
         b.sourceRect = {0, 0, 768, 1300};
         b.bufferTarget.rect = {0, 0, 640, 1200};
         b.bufferTarget.bytesPerPixel = 2;
     },
     {{0x54, 0x01400000}, {0x44, 0x0280009C}, {0x48, 0x03FE0023}},
     {0, 0, 640, 1200},
     0,
     0x01400000},
};

class WindowLayouts : public HandContextTest, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(WindowLayouts, WritesTheWindowOfTheLayout)
{
    const WindowCase &c = GetParam();
    make(c.type);
    // Must follow make, which sets up the board that the case then changes.
    c.prepare(board);
    // The table uses only targets 1 and -1, so anything but 1 means the screen here. A case with
    // target 0 would need sourceRect added to this choice.
    const Rect *rect = c.target == 1 ? &board.bufferTarget.rect : &board.screenTarget.rect;

    EXPECT_EQ(pcigrab::ProgramWindow(ctx, c.target), 1);

    EXPECT_EQ(host().writes(), c.writes);
    EXPECT_EQ(edges(*rect), edges(c.rectAfter));
    EXPECT_EQ(shadow(Reg::R4C), c.shadow4C);
    EXPECT_EQ(shadow(Reg::R54), c.shadow54);
}

// The case name becomes part of the test name, so it must be unique in its table and hold only
// characters that GoogleTest accepts, such as letters and digits.
INSTANTIATE_TEST_SUITE_P(Cases, WindowLayouts, ::testing::ValuesIn(kWindowCases),
                         [](const ::testing::TestParamInfo<WindowCase> &info) { return info.param.name; });

/* The line count of one transfer, by the switch (videoParam[8]) and the
 * scan mode, seen in the line field of a family B board (count + 2). */
struct LineRuleCase {
    const char *name;
    // Only the low half acts as the switch: 0x10001 gives the same result as 1.
    int32_t switchValue;
    int32_t scanMode;
    int32_t lines;
    // Without the two extra lines of family B, which the test adds itself.
    int32_t programmed;
};

// With the switch on, a frame scan doubles the lines if they fit in the 288 active lines, and
// otherwise keeps them; 288 and 289 stand on either side of that limit. A two-field scan keeps
// them. With the switch off, only a frame scan keeps them, and the other modes halve, dropping an
// odd line.
const LineRuleCase kLineRuleCases[] = {
    {"SwitchOnFrameScanFitsActiveLinesDoubled", 1, kScanFrame, 288, 576},
    {"SwitchOnFrameScanTallerThanActiveKept", 1, kScanFrame, 289, 289},
    {"SwitchHighHalfIgnored", 0x10001, kScanFrame, 288, 576},
    {"SwitchOnFieldScanKept", 1, kScanTwoFields, 288, 288},
    {"SwitchOffFieldScanHalvedDown", 0, kScanTwoFields, 481, 240},
    {"SwitchOffOtherScanModeHalved", 0, 3, 200, 100},
    {"SwitchOffFrameScanKept", 0, kScanFrame, 481, 481},
};

class WindowLineRule : public HandContextTest, public ::testing::WithParamInterface<LineRuleCase> {};

TEST_P(WindowLineRule, ProgramsTheLinesOfOneTransfer)
{
    const LineRuleCase &c = GetParam();
    make(1030);
    board.videoParam[kVpOffsets] = kOffsets;
    board.videoParam[kVpSwitch] = c.switchValue;
    // The active lines are in the high half, so this sets the limit of 288 that the switch-on
    // cases compare against.
    board.videoParam[kVpActiveSize] = (288 << 16) | 768;
    board.captureParam[kCpScanMode] = c.scanMode;
    board.bufferTarget.rect = {0, 0, 640, c.lines};

    pcigrab::ProgramWindow(ctx, 1);

    // For the first case 576 + 2 = 578 = 0x242, so 0x48 must receive 0x02420023, with the vertical
    // start 35 in its low half.
    const uint32_t lineField = static_cast<uint32_t>(c.programmed + 2) << 16;
    EXPECT_EQ(host().writesTo(0x48), (Writes{{0x48, lineField | 35}}));
    EXPECT_EQ(board.bufferTarget.rect.bottom, c.lines) << "the rectangle keeps the lines of one frame";
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowLineRule, ::testing::ValuesIn(kLineRuleCases),
                         [](const ::testing::TestParamInfo<LineRuleCase> &info) { return info.param.name; });

using WindowTest = HandContextTest;

TEST_F(WindowTest, Type1012Writes4COnlyWhenTheWidthBitChanges)
{
    make(1012);
    board.videoParam[kVpOffsets] = kOffsetsEarly;
    board.captureParam[kCpScanMode] = kScanTwoFields;
    board.sourceRect = {0, 0, 1400, 576};
    board.captureParam[kCpLineLength] = 2000;
    board.bufferTarget.rect = {0, 0, 1024, 480};

    pcigrab::ProgramWindow(ctx, 1);
    // The same window again: bit 4 is already set in the 0x4C shadow, so that write is left out,
    // while 0x44 and 0x48 are written each time.
    pcigrab::ProgramWindow(ctx, 1);
    EXPECT_EQ(host().writes(), (Writes{{0x4C, 0x10}, {0x44, 0x3C00}, {0x48, 0x0324}, {0x44, 0x3C00}, {0x48, 0x0324}}));

    host().clearCalls();
    // At 640 pixels bit 10 of the width is clear but the shadow still has it set, so 0x4C must be
    // written once more, now with 0.
    board.bufferTarget.rect = kRect640x480;
    pcigrab::ProgramWindow(ctx, 1);
    EXPECT_EQ(host().writes(), (Writes{{0x4C, 0x00}, {0x44, 0x3CA0}, {0x48, 0x0324}}));
}

TEST_F(WindowTest, WindowFieldsKeepTheOtherBitsOfTheShadows)
{
    make(1010);
    board.videoParam[kVpOffsets] = kOffsetsEarly;
    board.captureParam[kCpScanMode] = kScanTwoFields;
    board.bufferTarget.rect = kRect640x480;
    // The shadows are filled outside the window's own bits, so a call that rebuilt a register from
    // the window alone, instead of merging into its shadow, would lose the 0xFFFF halves.
    context.shadow[1] = 0xFFFF0000; /* 0x44: control bits and line skip */
    context.shadow[2] = 0xFFFF0000; /* 0x48: start and stop control */
    context.shadow[5] = 0x0000BEEF; /* 0x54: low half of capture code 14 */

    pcigrab::ProgramWindow(ctx, 1);

    EXPECT_EQ(host().writes(), (Writes{{0x44, 0xFFFF3CA0}, {0x48, 0xFFFF0324}}));
    // This test sets no bytes per pixel for the buffer, and the word count expected in the high
    // half is 0. The low half has to survive even though this layout does not write 0x54.
    EXPECT_EQ(shadow(Reg::R54), 0x0000BEEFu);
}

/* The source window itself: target 0 and every other code that is not a
 * target takes sourceRect and the board's own bytes per pixel, and the
 * screen offsets only while the host works on the screen. */
TEST_F(WindowTest, SourceCodesTakeTheSourceWindowAndScreenOffsetsOnlyForTheScreen)
{
    struct ActiveCase {
        int32_t activeTarget;
        Writes writes;
    };
    const ActiveCase cases[] = {
        /* 788 pixels of 1 byte (the line cuts the source at 945 - 156),
         * 625 lines halved */
        {-1, {{0x54, 0x00C50000}, {0x44, 0x031400BC}, {0x48, 0x013A0033}}},
        {1, {{0x54, 0x00C50000}, {0x44, 0x0314009C}, {0x48, 0x013A0023}}},
        {0, {{0x54, 0x00C50000}, {0x44, 0x0314009C}, {0x48, 0x013A0023}}},
    };
    for (const ActiveCase &a : cases) {
        for (int32_t code : {0, -2, -3, -5, -100}) {
            SCOPED_TRACE(testing::Message() << "activeTarget " << a.activeTarget << ", target " << code);
            // A new board for each code, because every call cuts sourceRect in place and the
            // writes are compared from the first one.
            make(1030);
            board.videoParam[kVpOffsets] = kOffsets;
            board.captureParam[kCpScanMode] = kScanTwoFields;
            board.captureParam[kCpScreenOffsets] = kScreenOffsets32x16;
            board.captureBytes = 1;
            // Both targets get 4 bytes so that using them by mistake shows: 788 pixels at 1 byte
            // are 197 words (0xC5), at 4 bytes they would be 788.
            board.bufferTarget.bytesPerPixel = 4;
            board.screenTarget.bytesPerPixel = 4;
            // The target code picks the rectangle, but this field decides on the screen offsets:
            // with -1 the starts are 156 + 32 = 188 (0xBC) and 35 + 16 = 51 (0x33).
            board.activeTarget = a.activeTarget;
            board.sourceRect = {0, 0, 900, 700};

            pcigrab::ProgramWindow(ctx, code);

            EXPECT_EQ(host().writes(), a.writes);
            EXPECT_EQ(edges(board.sourceRect), edges(Rect{0, 0, 788, 625}));
            EXPECT_EQ(edges(board.bufferTarget.rect), edges(kFullSource));
        }
    }
}

TEST_F(WindowTest, BufferCodesAboveOneAreTheBufferTarget)
{
    make(1030);
    board.videoParam[kVpOffsets] = kOffsets;
    board.bufferTarget.rect = kRect640x480;
    board.bufferTarget.bytesPerPixel = 2;
    board.captureParam[kCpScanMode] = kScanTwoFields;

    // ProgramWindow takes any such code as the buffer, whereas SetTargetRect refuses 2, so the two
    // functions do not share one rule for codes.
    pcigrab::ProgramWindow(ctx, 7);

    EXPECT_EQ(host().writes(), (Writes{{0x54, 0x01400000}, {0x44, 0x0280009C}, {0x48, 0x00F20023}}));
}

TEST_F(WindowTest, ComputingTheWindowTouchesNothing)
{
    make(1030);
    board.videoParam[kVpOffsets] = kOffsets;
    board.bufferTarget.rect = {0, 0, 900, 700};
    board.bufferTarget.bytesPerPixel = 2;
    board.captureParam[kCpScanMode] = kScanTwoFields;

    // The cut rectangle comes back in the figures only; storing it in the board is left to
    // ProgramWindow.
    const pcigrab::WindowFigures f = pcigrab::computeWindow(board, 1);

    EXPECT_TRUE(host().calls().empty());
    EXPECT_EQ(edges(board.bufferTarget.rect), edges(Rect{0, 0, 900, 700}));
    EXPECT_EQ(edges(f.rect), edges(kFullSource));
    EXPECT_EQ(f.boardWidth, 768);
    // 576 / 2, still without the two extra lines that family B adds when it forms the register
    // value.
    EXPECT_EQ(f.lineCount, 288);
    EXPECT_EQ(f.hStart, 156);
    EXPECT_EQ(f.vStart, 35);
    EXPECT_EQ(f.lineWords, 384);
}

TEST_F(WindowTest, DestinationRectangleTakesEffectWithTheNullCall)
{
    for (int32_t target : {1, -1}) {
        SCOPED_TRACE(target);
        make(1030);
        board.videoParam[kVpOffsets] = kOffsets;
        board.captureParam[kCpScanMode] = kScanTwoFields;
        board.bufferTarget.bytesPerPixel = 2;
        board.screenTarget.bytesPerPixel = 2;
        Rect &rect = target == 1 ? board.bufferTarget.rect : board.screenTarget.rect;
        const Rect asked{0, 0, 641, 481};

        EXPECT_EQ(pcigrab::SetTargetRect(ctx, target, &asked), 1);
        EXPECT_TRUE(host().writes().empty());
        EXPECT_EQ(edges(rect), edges(asked)) << "copied without a test";

        // For targets 1 and -1 a null rectangle means that the stored one is to be programmed.
        // Only now is 641 cut to 640 and anything written, so a caller needs both calls in this
        // order.
        EXPECT_EQ(pcigrab::SetTargetRect(ctx, target, nullptr), 1);
        EXPECT_EQ(host().writes(), (Writes{{0x54, 0x01400000}, {0x44, 0x0280009C}, {0x48, 0x00F20023}}));
        EXPECT_EQ(edges(rect), edges(Rect{0, 0, 640, 481}));
        EXPECT_EQ(edges(board.sourceRect), edges(kFullSource));
    }
}

TEST_F(WindowTest, SourceWindowTakesEffectAtOnce)
{
    make(1030);
    board.videoParam[kVpOffsets] = kOffsets;
    board.captureParam[kCpScanMode] = kScanTwoFields;
    // The source window counts its words with this field, not with a target's bytes per pixel: 640
    // x 2 / 4 = 320.
    board.captureBytes = 2;
    const Rect source{0, 0, 640, 480};

    // Unlike targets 1 and -1, target 0 stores and programs in one call. The null call further
    // down programs the stored window again with the same result.
    EXPECT_EQ(pcigrab::SetTargetRect(ctx, 0, &source), 1);

    EXPECT_EQ(host().writes(), (Writes{{0x54, 0x01400000}, {0x44, 0x0280009C}, {0x48, 0x00F20023}}));
    EXPECT_EQ(edges(board.sourceRect), edges(source));

    host().clearCalls();
    EXPECT_EQ(pcigrab::SetTargetRect(ctx, 0, nullptr), 1);
    EXPECT_EQ(host().writes(), (Writes{{0x54, 0x01400000}, {0x44, 0x0280009C}, {0x48, 0x00F20023}}));
}

TEST_F(WindowTest, OtherTargetCodesAreRefused)
{
    make(1030);
    // Four different edges, none of them a default rectangle, so a copy made before the refusal
    // would show in the checks at the end.
    const Rect asked{1, 2, 3, 4};
    for (int32_t target : {2, -2, -3, -5}) {
        SCOPED_TRACE(target);
        EXPECT_EQ(pcigrab::SetTargetRect(ctx, target, &asked), -1);
        EXPECT_EQ(pcigrab::SetTargetRect(ctx, target, nullptr), -1);
    }
    EXPECT_TRUE(host().writes().empty());
    EXPECT_EQ(edges(board.sourceRect), edges(kFullSource));
    EXPECT_EQ(edges(board.bufferTarget.rect), edges(kFullSource));
    EXPECT_EQ(edges(board.screenTarget.rect), edges(kFullSource));
}

} // namespace

namespace {

/* Whatever the host writes into the records, the figures wrap like the
 * board's 32-bit arithmetic; the sanitizer build turns any overflow into a
 * failure. */
TEST_F(WindowTest, ExtremeRecordValuesWrapInsteadOfOverflowing)
{
    const int32_t extremes[] = {INT32_MIN, -1, INT32_MAX};
    // The first three types take the byte-packed layouts and 1030 takes family B, so both ways of
    // forming the fields meet the extreme values.
    for (int32_t type : {1010, 1011, 1012, 1030}) {
        for (int32_t v : extremes) {
            SCOPED_TRACE(testing::Message() << "type " << type << ", value " << v);
            make(type);
            board.sourceRect = {v, v, -v - 1, -v - 1};
            board.bufferTarget.rect = {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
            board.screenTarget.rect = {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
            // The largest value of a one-byte field, which makes the product of width and bytes
            // per pixel as large as it can be.
            board.bufferTarget.bytesPerPixel = 255;
            board.screenTarget.bytesPerPixel = 255;
            board.captureBytes = 255;
            board.captureParam[kCpLineLength] = v;
            board.captureParam[kCpLineCount] = -v - 1;
            board.captureParam[kCpScreenOffsets] = v;
            board.videoParam[kVpOffsets] = v;
            // Together with the frame scan below, this leads into the comparison with the active
            // lines and the doubling.
            board.videoParam[kVpSwitch] = 1;
            board.videoParam[kVpActiveSize] = v;
            board.captureParam[kCpScanMode] = kScanFrame;

            for (int32_t target : {1, -1, 0}) {
                // Clears the recording so that the counts below belong to one call. The board is
                // not rebuilt, so later targets start from whatever the earlier calls left in it.
                host().clearCalls();
                EXPECT_EQ(pcigrab::ProgramWindow(ctx, target), 1);
                EXPECT_EQ(host().writesTo(0x44).size(), 1u);
                EXPECT_EQ(host().writesTo(0x48).size(), 1u);
            }
            // Repeats the buffer call with cutting off, so that the uncut figures go through the
            // same arithmetic.
            board.windowFlags = kExactWindow;
            EXPECT_EQ(pcigrab::ProgramWindow(ctx, 1), 1);
        }
    }
}

} // namespace
