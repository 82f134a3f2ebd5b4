/* Target address programming: the register fields of each layout, the
 * buffer regions, the scan modes, upside down, and which registers a call
 * writes. */
#include <algorithm>
#include <functional>
#include <vector>

#include "capture/address_layout.h"
#include "capture/capture.h"
#include "core/transfer.h"
#include "setup_fixtures.h"

using namespace setuptest;
using pcigrab::Reg;
using testhost::kBufferBase;
using testhost::kLines;
using testhost::kPitch;
using testhost::kScreenBase;

namespace {

constexpr int32_t kFrameBytes = kPitch * kLines; /* 2048 x 576 */
constexpr Rect kRect640x480{0, 0, 640, 480};
constexpr int32_t kUpsideDown = 0x2;     /* captureParam[7] bit 1 */
constexpr int32_t kOrientationBit = 0x1; /* captureParam[7] bit 0 */
constexpr uint32_t kSecondBase = 0x30000000;
constexpr uint32_t kBlock0 = 0x40000000;
constexpr uint32_t kBlock1 = 0x40100000;
constexpr int32_t kFirstFrameIndex = 4;
constexpr int32_t kSecondRegionFrames = 6;

uint32_t bufferFrame(int32_t n)
{
    return kBufferBase + static_cast<uint32_t>(n * kFrameBytes);
}

class AddressTest : public HandContextTest {
  protected:
    /* The worked example: 640 x 480 at 2 bytes per pixel in the buffer,
     * pitch 2048, two-field scan. */
    void makeExample(int32_t type, int32_t orientation = 0)
    {
        make(type);
        board.bufferTarget.rect = kRect640x480;
        board.bufferTarget.bytesPerPixel = 2;
        board.screenTarget.rect = kRect640x480;
        board.screenTarget.bytesPerPixel = 2;
        board.captureParam[kCpScanMode] = kScanTwoFields;
        board.captureParam[kCpOrientation] = orientation;
    }

    void program(int32_t frame, TargetBlock *block = nullptr)
    {
        pcigrab::ProgramTargetAddress(ctx, block != nullptr ? block : &board.bufferTarget, frame);
    }

    TransferBlock &tb() { return *pcigrab::transferBlock(ctx); }
};

/* The register fields of each layout for the worked example, the right way
 * up and upside down. Line step 4096, line bytes 1280: skip 2816, or
 * -(4096 + 1280) = -5376 upside down; field offset 2048 or -2048. */
struct LayoutCase {
    const char *name;
    int32_t type;
    int32_t orientation;
    Writes writes;
    uint32_t start;
    int32_t fieldOffset;
};

/* Upside down the board starts on the rectangle's last line, 479. */
constexpr uint32_t kBottomLine = kBufferBase + 479 * kPitch;

const LayoutCase kLayoutCases[] = {
    // skip / 4 = 704 in bits 20-31
    {"Type1010", 1010, 0, {{0x40, kBufferBase}, {0x44, 0x2C000000}}, kBufferBase, 2048},
    {"Type1013", 1013, 0, {{0x40, kBufferBase}, {0x44, 0x2C000000}}, kBufferBase, 2048},
    {"Type1012", 1012, 0, {{0x40, kBufferBase}, {0x44, 0x2C000000}}, kBufferBase, 2048},
    {"Type1021", 1021, 0, {{0x40, kBufferBase}, {0x44, 0x2C000000}}, kBufferBase, 2048},
    // bit 11 of the skip in bit 22, bits 2-10 (192) in bits 23-31
    {"Type1011", 1011, 0, {{0x40, kBufferBase}, {0x44, 0x60400000}}, kBufferBase, 2048},
    {"Type1014", 1014, 0, {{0x40, kBufferBase}, {0x44, 0x60400000}}, kBufferBase, 2048},
    // skip / 4 in 0x4C bits 16-27, field offset in 0x58, line bytes / 4 in 0x54
    {"Type1030",
     1030,
     0,
     {{0x50, kBufferBase}, {0x58, 2048}, {0x4C, 0x02C00000}, {0x54, 0x01400000}},
     kBufferBase,
     2048},
    {"Type1224",
     1224,
     0,
     {{0x50, kBufferBase}, {0x58, 2048}, {0x4C, 0x02C00000}, {0x54, 0x01400000}},
     kBufferBase,
     2048},
    {"UnknownType",
     5555,
     0,
     {{0x50, kBufferBase}, {0x58, 2048}, {0x4C, 0x02C00000}, {0x54, 0x01400000}},
     kBufferBase,
     2048},
    // -5376 / 4 in 12 bits is 0xAC0; bit 18 set
    {"Type1010UpsideDown", 1010, kUpsideDown, {{0x40, kBottomLine}, {0x44, 0xAC040000}}, kBottomLine, -2048},
    {"Type1021UpsideDown", 1021, kUpsideDown, {{0x40, kBottomLine}, {0x44, 0xAC040000}}, kBottomLine, -2048},
    {"Type1011UpsideDown", 1011, kUpsideDown, {{0x40, kBottomLine}, {0x44, 0x60440000}}, kBottomLine, -2048},
    // the orientation bit reaches 0x4C first
    {"Type1012OrientationBit",
     1012,
     kOrientationBit | kUpsideDown,
     {{0x4C, 0x4}, {0x40, kBottomLine}, {0x44, 0xAC040000}},
     kBottomLine,
     -2048},
    {"Type1021OrientationBit",
     1021,
     kOrientationBit,
     {{0x4C, 0x4}, {0x40, kBufferBase}, {0x44, 0x2C000000}},
     kBufferBase,
     2048},
    // family B does not read the orientation flags
    {"Type1030IgnoresOrientation",
     1030,
     kOrientationBit | kUpsideDown,
     {{0x50, kBufferBase}, {0x58, 2048}, {0x4C, 0x02C00000}, {0x54, 0x01400000}},
     kBufferBase,
     2048},
};

class AddressLayouts : public AddressTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(AddressLayouts, WritesTheAddressFieldsOfTheLayout)
{
    const LayoutCase &c = GetParam();
    makeExample(c.type, c.orientation);

    program(0);

    EXPECT_EQ(host().writes(), c.writes);
    EXPECT_EQ(shadow(Reg::R54), 0x01400000u) << "line bytes / 4, written only by family B";
    EXPECT_EQ(tb().address0, c.start);
    EXPECT_EQ(tb().address1, c.start);
    EXPECT_EQ(tb().frameBytes, kFrameBytes);
    EXPECT_EQ(tb().fieldOffset, c.fieldOffset);
}

INSTANTIATE_TEST_SUITE_P(Cases, AddressLayouts, ::testing::ValuesIn(kLayoutCases),
                         [](const ::testing::TestParamInfo<LayoutCase> &info) { return info.param.name; });

TEST_F(AddressTest, FamilyBStartsAtTheRectangleInsideTheFrame)
{
    make(1030);
    board.bufferTarget.rect = {16, 8, 656, 488};
    board.bufferTarget.bytesPerPixel = 2;
    board.captureParam[kCpScanMode] = kScanFrame;

    program(0);

    // 8 lines of 2048 and 16 pixels of 2 further on; skip 2048 - 1280 = 768
    EXPECT_EQ(host().writes(),
              (Writes{{0x50, kBufferBase + 0x4020}, {0x58, 0}, {0x4C, 192u << 16}, {0x54, 320u << 16}}));
    EXPECT_EQ(tb().address0, kBufferBase + 0x4020);
}

TEST_F(AddressTest, FieldOffsetKeepsEighteenBitsIn58AndWholeInTheBlock)
{
    make(1030);
    board.bufferTarget.pitch = 1536;
    board.bufferTarget.rect = kFullSource;
    board.bufferTarget.bytesPerPixel = 2;
    board.captureParam[kCpScanMode] = 3;
    context.shadow[6] = 0x0BFC0000; /* look-up-table port bits of 0x58 */

    program(0);

    // 576 x 1536 / 2 = 442368; 442368 mod 2^18 = 180224 (0x2C000)
    EXPECT_EQ(host().writes(), (Writes{{0x50, kBufferBase}, {0x58, 0x0BFEC000}, {0x4C, 0}, {0x54, 0x01800000}}));
    EXPECT_EQ(tb().fieldOffset, 442368);
}

/* Line step and field offset by scan mode; the pitch is 2048 and the
 * rectangle 640 x 480 at 2 bytes per pixel. */
TEST_F(AddressTest, ScanModesSetTheLineStepAndTheFieldOffset)
{
    struct ModeCase {
        int32_t mode;
        int32_t lineStep;
        int32_t fieldOffset;
    };
    const ModeCase cases[] = {
        {0, 2048, 0},    {1, 4096, 2048}, {2, 4096, 0},   {3, 2048, 480 * 2048 / 2},
        {4, 4096, 2048}, {5, 2048, 0},    {255, 2048, 0}, {-1, 2048, 0},
    };
    for (const ModeCase &c : cases) {
        SCOPED_TRACE(c.mode);
        makeExample(1030);
        board.captureParam[kCpScanMode] = c.mode;

        const pcigrab::AddressFigures f = pcigrab::computeAddress(board, board.bufferTarget, 0);
        EXPECT_EQ(f.lineStep, c.lineStep);
        EXPECT_EQ(f.fieldOffset, c.fieldOffset);
        EXPECT_EQ(f.lineSkip, c.lineStep - 1280);
        EXPECT_TRUE(host().calls().empty()) << "the figures are computed without traffic";

        program(0);
        const uint32_t skipField = static_cast<uint32_t>((c.lineStep - 1280) / 4) << 16;
        EXPECT_EQ(host().writes(), (Writes{{0x50, kBufferBase},
                                           {0x58, static_cast<uint32_t>(c.fieldOffset) & 0x3FFFF},
                                           {0x4C, skipField},
                                           {0x54, 0x01400000}}));
    }
}

TEST_F(AddressTest, UpsideDownNegatesTheHalfFrameFieldOffset)
{
    makeExample(1010, kUpsideDown);
    board.captureParam[kCpScanMode] = 3;

    program(0);

    EXPECT_EQ(tb().fieldOffset, -(480 * 2048 / 2));
    EXPECT_EQ(tb().address0, kBottomLine);
}

/* Walks the lines a board writes from the programmed figures, as the DMA
 * does: each line of line bytes, then the skip; the second field at the
 * field offset. Upside down, the lines must be exactly the rectangle's, so
 * that nothing lands below it (in the next frame, for a full-height one). */
TEST_F(AddressTest, UpsideDownWritesExactlyTheRectanglesLines)
{
    struct ScanCase {
        int32_t mode;
        int fields;
    };
    for (const ScanCase c : {ScanCase{0, 1}, ScanCase{1, 2}, ScanCase{3, 2}}) {
        SCOPED_TRACE(c.mode);
        makeExample(1010, kUpsideDown);
        board.captureParam[kCpScanMode] = c.mode;
        const pcigrab::AddressFigures f = pcigrab::computeAddress(board, board.bufferTarget, 0);

        std::vector<int32_t> rows;
        const int32_t linesPerField = 480 / c.fields;
        for (int field = 0; field < c.fields; ++field) {
            int64_t at = static_cast<int64_t>(f.startAddress) + field * static_cast<int64_t>(f.fieldOffset);
            for (int32_t line = 0; line < linesPerField; ++line) {
                rows.push_back(static_cast<int32_t>((at - kBufferBase) / kPitch));
                at += f.lineBytes + f.lineSkip;
            }
        }
        std::sort(rows.begin(), rows.end());
        std::vector<int32_t> expected(480);
        for (int32_t row = 0; row < 480; ++row)
            expected[static_cast<size_t>(row)] = row;
        EXPECT_EQ(rows, expected);
        EXPECT_EQ(f.startAddress, kBottomLine) << "the first line written is the rectangle's last";
    }
}

TEST_F(AddressTest, ScanMode4CountsFieldsAndHalvesTheFrameTowardZero)
{
    struct FrameCase {
        int32_t mode;
        int32_t frame;
        int32_t programmed;
    };
    const FrameCase cases[] = {
        {4, 5, 2}, {4, -3, -1}, {4, 1, 0}, {1, 5, 5}, {1, -3, -3},
    };
    for (const FrameCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", frame " << c.frame);
        makeExample(1030);
        board.captureParam[kCpScanMode] = c.mode;

        program(c.frame, &board.screenTarget);

        EXPECT_EQ(tb().address0, kScreenBase + static_cast<uint32_t>(c.programmed * kFrameBytes));
    }
}

/* Frame addresses of the buffer's regions: main region, second region
 * from frame 4 on for 6 frames, then one block per frame. */
struct RegionCase {
    const char *name;
    std::function<void(BoardInfo &)> prepare;
    bool screenTarget;
    int32_t frame;
    uint32_t address;
};

const BlockEntry kBlocks[2] = {{{}, kBlock0, {}}, {{}, kBlock1, {}}};

void threeRegions(BoardInfo &b)
{
    b.firstFrameIndex = kFirstFrameIndex;
    b.secondRegionFrames = kSecondRegionFrames;
    b.secondBase = kSecondBase;
    b.blockSize = kFrameBytes;
    b.blockList = const_cast<BlockEntry *>(kBlocks);
}

const RegionCase kRegionCases[] = {
    {"MainRegionBeforeTheSecond", threeRegions, false, 3, bufferFrame(3)},
    {"FrameZeroAtTheBase", threeRegions, false, 0, kBufferBase},
    {"FirstFrameOfTheSecondRegion", threeRegions, false, 4, kSecondBase},
    {"LastFrameOfTheSecondRegion", threeRegions, false, 9, kSecondBase + 5 * kFrameBytes},
    {"FirstBlockPastTheSecondRegion", threeRegions, false, 10, kBlock0},
    {"SecondBlock", threeRegions, false, 11, kBlock1},
    {"FrameLargerThanABlockGoesToTheBase",
     [](BoardInfo &b) {
         threeRegions(b);
         b.blockSize = kFrameBytes - 1;
     },
     false, 11, kBufferBase},
    {"NoSecondBaseKeepsTheMainRegion",
     [](BoardInfo &b) {
         threeRegions(b);
         b.secondBase = 0;
     },
     false, 9, bufferFrame(9)},
    {"NoSecondBaseStillHasTheBlocks",
     [](BoardInfo &b) {
         threeRegions(b);
         b.secondBase = 0;
     },
     false, 10, kBlock0},
    {"NoBlockListGoesToTheBase",
     [](BoardInfo &b) {
         threeRegions(b);
         b.blockList = nullptr;
     },
     false, 10, kBufferBase},
    // with no region fields set every frame lies past the (empty) second region
    {"NoRegionFieldsEveryFrameAtTheBase", [](BoardInfo &) {}, false, 3, kBufferBase},
    {"ScreenTargetIgnoresTheRegions", threeRegions, true, 10, kScreenBase + 10 * kFrameBytes},
    {"ScreenTargetOnTheBufferFollowsTheRegions",
     [](BoardInfo &b) {
         threeRegions(b);
         b.screenTarget.baseAddress = kBufferBase;
     },
     true, 4, kSecondBase},
};

class AddressRegions : public AddressTest, public ::testing::WithParamInterface<RegionCase> {};

TEST_P(AddressRegions, ProgramsTheFrameOfItsRegion)
{
    const RegionCase &c = GetParam();
    makeExample(1030);
    c.prepare(board);

    program(c.frame, c.screenTarget ? &board.screenTarget : &board.bufferTarget);

    EXPECT_EQ(host().writesTo(0x50), (Writes{{0x50, c.address}}));
    EXPECT_EQ(tb().address0, c.address);
    EXPECT_EQ(tb().frameBytes, kFrameBytes);
}

INSTANTIATE_TEST_SUITE_P(Cases, AddressRegions, ::testing::ValuesIn(kRegionCases),
                         [](const ::testing::TestParamInfo<RegionCase> &info) { return info.param.name; });

TEST_F(AddressTest, FamilyAWritesOnlyTheRegistersThatChanged)
{
    makeExample(1012);
    board.firstFrameIndex = 8; /* the main region holds frames 0 to 7 */
    program(0);
    host().clearCalls();

    program(0);
    EXPECT_TRUE(host().writes().empty()) << "same target, frame and settings";

    program(1);
    EXPECT_EQ(host().writes(), (Writes{{0x40, bufferFrame(1)}})) << "only the start address moved";

    host().clearCalls();
    board.captureParam[kCpOrientation] = kOrientationBit;
    program(1);
    EXPECT_EQ(host().writes(), (Writes{{0x4C, 0x4}})) << "only the orientation bit changed";

    host().clearCalls();
    board.captureParam[kCpOrientation] = kOrientationBit | kUpsideDown;
    program(1);
    EXPECT_EQ(host().writes(), (Writes{{0x40, bufferFrame(1) + 479 * kPitch}, {0x44, 0xAC040000}}));
}

TEST_F(AddressTest, FamilyBWritesAllFourRegistersOnEveryCall)
{
    makeExample(1030);
    program(0);
    host().clearCalls();

    program(0);

    EXPECT_EQ(host().writes(), (Writes{{0x50, kBufferBase}, {0x58, 2048}, {0x4C, 0x02C00000}, {0x54, 0x01400000}}));
}

TEST_F(AddressTest, AddressFieldsKeepTheOtherBitsOfTheShadows)
{
    makeExample(1010);
    context.shadow[1] = 0x000F3CA0; /* 0x44: window and control bits, upside down */
    program(0);
    EXPECT_EQ(host().writesTo(0x44), (Writes{{0x44, 0x2C0B3CA0}})) << "bit 18 cleared, the rest kept";

    makeExample(1030);
    context.shadow[3] = 0xF000FFFF; /* 0x4C: line length, range and flags */
    context.shadow[5] = 0x0000BEEF; /* 0x54: low half of capture code 14 */
    program(0);
    EXPECT_EQ(host().writesTo(0x4C), (Writes{{0x4C, 0xF2C0FFFF}}));
    EXPECT_EQ(host().writesTo(0x54), (Writes{{0x54, 0x0140BEEF}}));
}

} // namespace

namespace {

/* Whatever the host writes into the records, the figures wrap like the
 * board's 32-bit arithmetic; the sanitizer build turns any overflow into a
 * failure. */
TEST_F(AddressTest, ExtremeRecordValuesWrapInsteadOfOverflowing)
{
    const int32_t extremes[] = {INT32_MIN, -1, INT32_MAX};
    for (int32_t type : {1010, 1011, 1030}) {
        for (int32_t v : extremes) {
            for (int32_t mode : {1, 3, 4}) {
                SCOPED_TRACE(testing::Message() << "type " << type << ", value " << v << ", mode " << mode);
                makeExample(type, kUpsideDown);
                board.captureParam[kCpScanMode] = mode;
                board.bufferTarget.pitch = v;
                board.bufferTarget.lines = INT16_MIN;
                board.bufferTarget.bytesPerPixel = 255;
                board.bufferTarget.rect = {v, INT32_MIN, -v - 1, INT32_MAX};
                board.firstFrameIndex = v;
                board.secondRegionFrames = INT32_MAX;
                board.secondBase = kSecondBase;
                board.blockSize = INT32_MIN;

                for (int32_t frame : {INT32_MIN, -1, 0, INT32_MAX}) {
                    host().clearCalls();
                    pcigrab::ProgramTargetAddress(ctx, &board.bufferTarget, frame);
                    if (type == 1030) {
                        EXPECT_EQ(host().writes().size(), 4u);
                    }
                }
            }
        }
    }
}

} // namespace
