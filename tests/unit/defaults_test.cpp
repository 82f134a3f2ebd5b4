/* The video and capture defaults, board type by board type, and what the
 * two resets send to the board. */
#include <gtest/gtest.h>

#include <vector>

#include "core/board_types.h"
#include "core_fixtures.h"
#include "setup/board_setup.h"

using namespace coretest;
using testhost::host;

namespace {

/* What the host had in every parameter slot before the open. */
constexpr int32_t kHostValue = 0x5A5A5A5A;
// Bit 8 lies outside the bits 0 and 1 that the cases expect to be added, so the test can tell
// flags that were added from flags that replaced the host's.
constexpr uint32_t kHostFlags = 0x00000100;
// 0xEE is 238, which matches no bit depth or byte count in the tables, so a figure that was left
// alone is recognisable.
constexpr uint8_t kHostFigure = 0xEE;

constexpr int32_t kInput = 0;
constexpr int32_t kInputThreeChannel = 0x200;
constexpr int32_t kLevel2 = 126;
constexpr int32_t kLevel3 = 127;
// The single-channel level repeated in three bytes: 0x7E is 126, and 0x7F below is 127.
constexpr int32_t kLevel2ThreeChannel = 0x7E7E7E;
constexpr int32_t kLevel3ThreeChannel = 0x7F7F7F;
constexpr int32_t kScanEarly = 0x000C0093;
constexpr int32_t kScan = 0x0023009C;
constexpr int32_t kConstEarly = 0x151C1A15;
constexpr int32_t kConst = 0x0417030C;
constexpr int32_t kActiveSize = 0x02400300;
constexpr int32_t kVideo14 = 118;
constexpr uint32_t kFlagThreeChannel = 1u << 0;
constexpr uint32_t kFlag1060 = 1u << 1;
// 0x00090000, expected in the shadow of 0x44 but not in the register itself.
constexpr uint32_t kFamilyA44 = (1u << 16) | (1u << 19);
constexpr int32_t kKept = kHostValue; /* a slot the defaults leave alone */

// The cases fill this by position, so the field order must match the initialisers below. A field
// set to kKept expects the host's value to survive the open.
struct VideoDefaults {
    int32_t input, level2, level3;
    int32_t scanOffsets, hostConstant, range;
    int32_t video14, video15;
    uint32_t flags;
    int32_t boardFormat;
    uint8_t boardBits, boardBytes;
};

// Numbered fields are indexes into captureParam; bufferFormat is slot 4. The buffer figures are
// held apart from the format because the two can disagree, as in kCaptureTenBit.
struct CaptureDefaults {
    int32_t bufferFormat;
    uint8_t bufferBits, bufferBytes;
    int32_t param5, param7, param13, param14, param17;
    uint32_t shadow44;
};

struct Case {
    int32_t type;
    VideoDefaults video;
    CaptureDefaults capture;
};

/* clang-format off */
constexpr VideoDefaults kVideoEarly{kInput, kLevel2, kLevel3, kScanEarly, kConstEarly, kKept, kKept, kKept, 0, 14, 8, 1};
// Besides the scan and constant values, this differs from kVideoEarly in slot 13, which becomes 0
// instead of staying the host's.
constexpr VideoDefaults kVideoPlain{kInput, kLevel2, kLevel3, kScan, kConst, 0, kKept, kKept, 0, 14, 8, 1};
constexpr VideoDefaults kVideo1030{kInput, kLevel2, kLevel3, kScan, kConst, 0, kVideo14, 0, 0, 15, 10, 2};
constexpr VideoDefaults kVideo1040{kInput, kLevel2, kLevel3, kScan, kConst, 0, kVideo14, 0, 0, 14, 8, 1};
constexpr VideoDefaults kVideo1060{kInput, kLevel2, kLevel3, kScan, kConst, 0, kVideo14, 0, kFlag1060, 14, 8, 1};
// Shares the ten-bit format of 1030 (15, 10 bits, 2 bytes) but leaves slots 14 and 15 alone.
constexpr VideoDefaults kVideo1070{kInput, kLevel2, kLevel3, kScan, kConst, 0, kKept, kKept, 0, 15, 10, 2};
constexpr VideoDefaults kVideoThreeChannel{kInputThreeChannel, kLevel2ThreeChannel, kLevel3ThreeChannel,
                                           kScan, kConst, 0, kKept, kKept, kFlagThreeChannel, 1, 24, 3};
/* clang-format on */

constexpr CaptureDefaults kCaptureFamilyA{14, 8, 1, kKept, 0, kKept, kKept, kKept, kFamilyA44};
// Differs from the rest of family A only in slot 17, which is cleared.
constexpr CaptureDefaults kCapture1010{14, 8, 1, kKept, 0, kKept, kKept, 0, kFamilyA44};
constexpr CaptureDefaults kCaptureFamilyB{14, 8, 1, kKept, kKept, kKept, kKept, kKept, 0};
/* 15 is recorded after the buffer was selected with 14: 8 bits, 1 byte. */
constexpr CaptureDefaults kCaptureTenBit{15, 8, 1, kKept, kKept, kKept, 0, kKept, 0};
// The one type expected to have slot 5 filled, with the same 14 as the buffer format, and slot 13
// cleared.
constexpr CaptureDefaults kCapture1060{14, 8, 1, 14, kKept, 0, kKept, kKept, 0};
constexpr CaptureDefaults kCaptureThreeChannel{1, 24, 3, kKept, kKept, kKept, kKept, kKept, 0};

// The video and capture groupings cut across each other: 1013 and 1014 take the early video values
// with the plain family A capture values, while 1021 takes the plain video values with them.
const Case kCases[] = {
    {kBoard1010, kVideoEarly, kCapture1010},
    {kBoard1011, kVideoPlain, kCaptureFamilyA},
    {kBoard1012, kVideoPlain, kCaptureFamilyA},
    {kBoard1013, kVideoEarly, kCaptureFamilyA},
    {kBoard1014, kVideoEarly, kCaptureFamilyA},
    {kBoard1021, kVideoPlain, kCaptureFamilyA},
    {kBoard1022, kVideoPlain, kCaptureFamilyB},
    {kBoard1030, kVideo1030, kCaptureTenBit},
    {kBoard1040, kVideo1040, kCaptureFamilyB},
    {kBoard1060, kVideo1060, kCapture1060},
    {kBoard1070, kVideo1070, kCaptureTenBit},
    {kBoard1224, kVideoPlain, kCaptureFamilyB},
    {kBoard3012, kVideoThreeChannel, kCaptureThreeChannel},
    {kBoard3020, kVideoThreeChannel, kCaptureThreeChannel},
};

// A host record with recognisable values in each parameter slot, so that after the open a slot
// shows whether the defaults wrote it.
BoardInfo hostRecord(int32_t type, int32_t screenFormat)
{
    BoardInfo b = testhost::makeBoard(type);
    for (int32_t &v : b.videoParam)
        v = kHostValue;
    for (int32_t &v : b.captureParam)
        v = kHostValue;
    // Must follow the loop above, which would otherwise overwrite the requested screen format with
    // the filler.
    b.captureParam[3] = screenFormat;
    b.boardFlags = kHostFlags;
    b.ringMode = kRingMode;
    b.captureBits = b.captureBytes = kHostFigure;
    b.screenTarget.bitsPerPixel = b.screenTarget.bytesPerPixel = kHostFigure;
    return b;
}

// Opens a record the test has prepared, where openQuick would build a fresh one and lose the
// filler values.
class Defaults : public CoreTest {
  protected:
    DriverContext *openRecord(const BoardInfo &record)
    {
        // The tests open one board after another in a loop, so the previous one is closed before
        // the host is reset and its record is overwritten.
        if (ctx != nullptr)
            ExitImageBoard(ctx);
        ctx = nullptr;
        host().reset();
        // Scripted before the open, because the open waits for fields and needs a status that
        // follows video timing.
        host().scriptStatus(testhost::videoTiming());
        board = record;
        // Set on the fixture's copy, so the caller's record keeps its own frame time.
        board.frameTimeMs = kQuickFrameMs;
        return reopen();
    }
};

TEST_F(Defaults, ByBoardTypeAtOpen)
{
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.type);
        /* A screen format that no board takes: the board gets its default. */
        ASSERT_NE(openRecord(hostRecord(c.type, 0)), nullptr);
        // The defaults are read back from the host's own record, which the open fills in place.
        const int32_t *vp = board.videoParam;
        const int32_t *cp = board.captureParam;
        const VideoDefaults &v = c.video;
        const CaptureDefaults &k = c.capture;

        EXPECT_EQ(vp[1], v.input);
        EXPECT_EQ(vp[2], v.level2);
        EXPECT_EQ(vp[3], v.level3);
        EXPECT_EQ(vp[6], v.boardFormat);
        EXPECT_EQ(board.captureBits, v.boardBits);
        EXPECT_EQ(board.captureBytes, v.boardBytes);
        EXPECT_EQ(vp[7], 0);
        EXPECT_EQ(vp[8], 1);
        EXPECT_EQ(vp[9], v.scanOffsets);
        EXPECT_EQ(vp[12], kActiveSize);
        EXPECT_EQ(vp[13], v.range);
        EXPECT_EQ(vp[14], v.video14);
        EXPECT_EQ(vp[15], v.video15);
        EXPECT_EQ(vp[19], v.hostConstant);
        // The defaults add to the host's flags: 3020 ends with 0x101, 1060 with 0x102, and 1022
        // stays at 0x100.
        EXPECT_EQ(board.boardFlags, kHostFlags | v.flags);

        EXPECT_EQ(cp[1], 0);
        EXPECT_EQ(cp[2], 2);
        EXPECT_EQ(cp[3], 0) << "the screen format stays the host's";
        EXPECT_EQ(cp[4], k.bufferFormat);
        EXPECT_EQ(board.bufferTarget.bitsPerPixel, k.bufferBits);
        EXPECT_EQ(board.bufferTarget.bytesPerPixel, k.bufferBytes);
        EXPECT_EQ(cp[5], k.param5);
        EXPECT_EQ(cp[7], k.param7);
        EXPECT_EQ(cp[10], 1);
        EXPECT_EQ(cp[11], 945);
        EXPECT_EQ(cp[12], 625);
        EXPECT_EQ(cp[13], k.param13);
        EXPECT_EQ(cp[14], k.param14);
        EXPECT_EQ(cp[17], k.param17);
        // No type's defaults touch slot 21.
        EXPECT_EQ(cp[21], kHostValue);
        EXPECT_EQ(board.ringMode, 0);
        /* A refused screen format leaves the screen target's figures. */
        EXPECT_EQ(board.screenTarget.bitsPerPixel, kHostFigure);
        EXPECT_EQ(board.screenTarget.bytesPerPixel, kHostFigure);
        /* The 0x44 bits of the family A reset ride in the shadow only. */
        EXPECT_EQ(shadow(1), k.shadow44);
        EXPECT_EQ(host().registerValue(0x44), 0u);
    }
}

/* A screen format that the board takes becomes the board's format too. */
TEST_F(Defaults, BoardTakesTheScreenFormat)
{
    const struct {
        int32_t type;
        int32_t screenFormat;
        int32_t boardFormat;
        uint8_t boardBits, screenBits;
    } cases[] = {
        {kBoard1022, kFormatRgb32, kFormatRgb32, 32, 32},
        {kBoard1022, kFormatGrey8, kFormatGrey8, 8, 8},
        {kBoard3012, kFormatRgb24Alt, kFormatRgb24Alt, 24, 24},
        /* 1060 takes no colour: the board runs 14, the screen keeps its figures. */
        {kBoard1060, kFormatRgb24, kFormatGrey8, 8, kHostFigure},
        {kBoard1070, kFormatGrey10, kFormatGrey10, 10, 10},
    };
    // For 1060 the refused colour format stays in slot 3 while the board runs at 8 bits, and the
    // screen target still shows 0xEE. For the accepted formats, board and screen depths agree.
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " screen format " << c.screenFormat);
        ASSERT_NE(openRecord(hostRecord(c.type, c.screenFormat)), nullptr);
        EXPECT_EQ(board.videoParam[6], c.boardFormat);
        EXPECT_EQ(board.captureBits, c.boardBits);
        EXPECT_EQ(board.captureParam[3], c.screenFormat);
        EXPECT_EQ(board.screenTarget.bitsPerPixel, c.screenBits);
    }
}

/* The video reset writes the board's format and runs the table step; the
 * capture reset writes nothing at all. */
TEST_F(Defaults, WhatTheResetsWrite)
{
    // 1026 writes: one to open the table, four for each of the 256 entries, one to close it. Entry
    // 5, for example, is 0x00140000 once, then three times the same value with the strobe set. The
    // kept bits are 0 because the preparing write leaves bits 0-17 of 0x58 clear.
    const std::vector<RegWrite> identity = lutLoadWrites(kReset40, 0, 0, identityTable());
    const struct {
        int32_t type;
        std::vector<RegWrite> video;
    } cases[] = {
        /* Bit 31 of 0x40 stays set on boards without a table. */
        {kBoard1022, {{0x40, kReset40 | kLutAccess}, {0x40, kReset40 | kLutAccess}, {0x58, kIdentityPrepare58}}},
        {kBoard1010, {{0x40, kReset40 | kLutAccess}, {0x40, kReset40 | kLutAccess}, {0x58, kIdentityPrepare58}}},
        {kBoard1060, concat({{0x40, kReset40}, {0x40, kReset40 | kLutAccess}, {0x58, kIdentityPrepare58}}, identity)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        ASSERT_NE(openRecord(hostRecord(c.type, 0)), nullptr);
        pcigrab::ResetVideoSettings(ctx);
        // Compares the whole sequence, so an extra, missing or reordered write fails.
        EXPECT_EQ(host().writes(), c.video);

        // Drops the writes of the video reset, so that the check for emptiness concerns the
        // capture reset alone.
        host().clearCalls();
        // The open has already left the family A bits in this shadow. Without clearing it, the
        // last check would pass even if the capture reset set nothing.
        ctx->shadow[1] = 0;
        pcigrab::ResetCaptureSettings(ctx);
        EXPECT_TRUE(host().writes().empty());
        // Of the three types here only 1010 is family A and gets 0x00090000; 1022 and 1060 must
        // leave the cleared shadow at 0.
        EXPECT_EQ(shadow(1), pcigrab::isFamilyA(c.type) ? kFamilyA44 : 0u);
    }
}

} // namespace
