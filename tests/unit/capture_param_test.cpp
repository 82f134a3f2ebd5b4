/* Capture parameters: every code served and unserved, queries, refusals and
 * what each accepted value programs, on boards opened with their defaults;
 * and the sync source of type 1060. */
#include <cstring>
#include <vector>

#include "board_fixture.h"
#include "capture/capture.h"
#include "core/transfer.h"
#include "setup_fixtures.h"

using namespace setuptest;
using testhost::host;

namespace {

// Three of these four are -1 but stand in different places: kQuery is passed as the value,
// kNotServed is expected as an answer, and kUnavailable is planted in a captureParam element.
// Swapping them would still compile and pass, so pick the one that fits the role.
constexpr int32_t kQuery = -1;
constexpr int32_t kNotServed = -1;
constexpr int32_t kRefused = -2;
constexpr int32_t kUnavailable = -1;

/* Defaults after the open. */
constexpr int32_t kDefaultHostFigure = 2;
constexpr int32_t kDefaultScanMode = 1;
constexpr int32_t kDefaultGrey8 = 14;

constexpr uint32_t kTwoFieldBit = 1u << 14;    /* register 0x40 */
constexpr uint32_t kParam14Bit = 1u << 8;      /* register 0x40 */
// Bit 8 is also kParam14Bit. The source tests use type 1060 and the code 14 test uses type 1030,
// so the two readings of the bit do not meet in one test.
constexpr uint32_t kSourceBits = 0x700;        /* register 0x40 bits 8-10 */
constexpr uint32_t kDeferredFlagBit = 1u << 9; /* register 0x4C */

// Indices into ctx->shadow, one per 32-bit register from 0x40 up: (0x4C - 0x40) / 4 = 3 and (0x54
// - 0x40) / 4 = 5.
constexpr int kShadow40 = 0;
constexpr int kShadow4C = 3;
constexpr int kShadow54 = 5;

class CaptureParamTest : public testhost::BoardTest {
  protected:
    /* Opens a board with a short frame period, without the open's traffic. */
    DriverContext *openBoard(int32_t type)
    {
        // Tests call this in loops, so the board of the previous round is closed first, while its
        // context and the board record are still in place.
        if (ctx != nullptr)
            ExitImageBoard(ctx);
        // Cleared so that the check after reopen cannot pass on the handle just closed.
        ctx = nullptr;
        host().reset();
        host().scriptStatus(testhost::videoTiming());
        board = testhost::makeBoard(type);
        // Has to follow makeBoard, whose result replaces the whole board record, and precede
        // reopen, so that the open already works with the short period.
        board.frameTimeMs = testhost::kQuickFrameMs;
        reopen();
        // EXPECT rather than ASSERT, because a fatal gtest assertion cannot be used in a function
        // that returns a value.
        EXPECT_NE(ctx, nullptr);
        return ctx;
    }

    // An accepted set normally answers the value held before it, which is why many tests compare
    // the result with a default. Code 0 answers 0 and code 2 answers the host figure instead.
    int32_t set(int32_t code, int32_t value) { return SetCaptureParam(ctx, code, value); }

    // Returns a copy, so a snapshot taken before a call stays unchanged while the driver edits the
    // board record.
    std::vector<int32_t> params() const
    {
        return std::vector<int32_t>(board.captureParam, board.captureParam + kCaptureParamCount);
    }

    std::vector<uint32_t> shadows() const { return std::vector<uint32_t>(ctx->shadow, ctx->shadow + 7); }

    // Looked up on each call because openBoard replaces ctx; a reference kept across a reopen
    // would belong to the closed context.
    TransferBlock &tb() { return *pcigrab::transferBlock(ctx); }
};

TEST_F(CaptureParamTest, UnservedCodesChangeNothing)
{
    // The wide entries check the cut to 16 bits as well: 0x10001 counts as code 1 and -1 as
    // 0xFFFF, neither of which is served.
    const int32_t codes[] = {1, 5, 6, 8, 9, 15, 16, 18, 21, 500, 999, 1001, 0x7FFF, 0xFFFF, 0x10001, -1};
    for (int32_t type : {1010, 1030, 1060}) {
        openBoard(type);
        const std::vector<int32_t> before = params();
        const std::vector<uint32_t> shadowsBefore = shadows();
        for (int32_t code : codes) {
            // The answer to a query proves little by itself, since -1 could also be a held value;
            // the two plain values and the snapshots below settle that the code is not served.
            for (int32_t value : {kQuery, 0, 5}) {
                SCOPED_TRACE(testing::Message() << "type " << type << ", code " << code << ", value " << value);
                EXPECT_EQ(set(code, value), kNotServed);
            }
        }
        EXPECT_TRUE(host().writes().empty());
        EXPECT_EQ(params(), before);
        EXPECT_EQ(shadows(), shadowsBefore);
    }
}

TEST_F(CaptureParamTest, QueriesChangeNothing)
{
    // Code 0 is left out on purpose: it restores the defaults even when given kQuery. 0x1000A is
    // code 10 with a high half that must be ignored.
    const int32_t codes[] = {2, 3, 4, 7, 10, 11, 12, 13, 14, 17, 1000, 0x1000A};
    for (int32_t type : {1010, 1012, 1030, 1060}) {
        openBoard(type);
        const std::vector<int32_t> before = params();
        const std::vector<uint32_t> shadowsBefore = shadows();
        // Compared separately because this flag lives in the transfer block, which neither
        // snapshot covers, and code 10 changes it when it sets a mode.
        const uint8_t interlaced = tb().interlaced;
        for (int32_t code : codes)
            set(code, kQuery);
        EXPECT_TRUE(host().writes().empty()) << type;
        EXPECT_EQ(params(), before) << type;
        EXPECT_EQ(shadows(), shadowsBefore) << type;
        EXPECT_EQ(tb().interlaced, interlaced) << type;
    }
}

TEST_F(CaptureParamTest, QueriesAnswerTheHeldValue)
{
    openBoard(1060);
    // The values are planted straight into the elements, so the answers depend neither on the
    // checks a set would make nor on earlier calls.
    board.captureParam[3] = 14;
    board.captureParam[7] = 5;
    board.captureParam[12] = 1234;
    board.captureParam[13] = 0x12345;
    board.captureParam[14] = -7;
    board.captureParam[17] = 9;

    // Code 2 is the exception among these queries: it answers 0, not the figure held in its
    // element.
    EXPECT_EQ(set(2, kQuery), 0);
    EXPECT_EQ(set(3, kQuery), 14);
    EXPECT_EQ(set(4, kQuery), kDefaultGrey8);
    EXPECT_EQ(set(7, kQuery), 5) << "on every type, family B included";
    EXPECT_EQ(set(10, kQuery), kDefaultScanMode);
    EXPECT_EQ(set(11, kQuery), kLineLength625);
    EXPECT_EQ(set(12, kQuery), 1234);
    EXPECT_EQ(set(13, kQuery), 0x2345) << "the low 16 bits, unsigned";
    EXPECT_EQ(set(14, kQuery), -7);
    EXPECT_EQ(set(17, kQuery), 9);
    EXPECT_EQ(set(1000, kQuery), 9);
    EXPECT_EQ(set(0x1000B, kQuery), kLineLength625) << "only the low 16 bits of the code count";
}

TEST_F(CaptureParamTest, Code0PutsTheDefaultsBack)
{
    // The value does not matter here: a query restores the defaults just as a set does, and both
    // answer 0.
    for (int32_t value : {0, kQuery}) {
        openBoard(1030);
        // Each planted number differs from its default, so an element that was skipped would show.
        board.captureParam[2] = 9;
        board.captureParam[10] = 7;
        board.captureParam[11] = 800;
        board.captureParam[12] = 500;

        EXPECT_EQ(set(0, value), 0);

        EXPECT_EQ(board.captureParam[2], kDefaultHostFigure);
        EXPECT_EQ(board.captureParam[10], kDefaultScanMode);
        EXPECT_EQ(board.captureParam[11], kLineLength625);
        EXPECT_EQ(board.captureParam[12], kFrameLines625);
    }
}

TEST_F(CaptureParamTest, Code2AnswersTheHostFigure)
{
    struct Code2Case {
        int32_t value;
        int32_t result;
    };
    // Only 1 and 2 fetch the held figure, and 0 answers -1. The whole 32-bit value is compared:
    // 0x10001 answers 0, although its low 16 bits are 1.
    const Code2Case cases[] = {{1, 2}, {2, 2}, {0, -1}, {3, 0}, {kQuery, 0}, {-7, 0}, {0x10001, 0}};
    openBoard(1030);
    for (const Code2Case &c : cases)
        EXPECT_EQ(set(2, c.value), c.result) << c.value;

    board.captureParam[2] = 0x12345;
    EXPECT_EQ(set(2, 1), 0x2345) << "the low 16 bits, unsigned";
    // Because the cut is unsigned, a held -1 comes back as 65535 and cannot be mistaken for the -1
    // that value 0 gives.
    board.captureParam[2] = -1;
    EXPECT_EQ(set(2, 2), 0xFFFF);
    EXPECT_EQ(board.captureParam[2], -1) << "nothing is recorded";
    EXPECT_TRUE(host().writes().empty());
}

TEST_F(CaptureParamTest, Code3SelectsTheScreenFormat)
{
    openBoard(1030);
    // Read from the board instead of assumed, because the first set must answer whatever format
    // the open left here.
    const int32_t first = board.captureParam[3];

    EXPECT_EQ(set(3, kFormatGrey8), first);
    EXPECT_EQ(board.captureParam[3], kFormatGrey8);
    EXPECT_EQ(board.screenTarget.formatCode, kFormatGrey8);
    EXPECT_EQ(board.screenTarget.bytesPerPixel, 1);
    EXPECT_EQ(board.screenTarget.bitsPerPixel, 8);

    EXPECT_EQ(set(0x10003, kFormatRgb32), kFormatGrey8) << "code 0x10003 is code 3";
    EXPECT_EQ(board.captureParam[3], kFormatRgb32);
    EXPECT_EQ(board.screenTarget.formatCode, kFormatRgb32);
    EXPECT_EQ(board.screenTarget.bytesPerPixel, 4);
    EXPECT_EQ(board.screenTarget.bitsPerPixel, 32);
    EXPECT_TRUE(host().writes().empty()) << "a target's format is only recorded";
}

TEST_F(CaptureParamTest, Code3RefusedLeavesTheScreenTargetAsItWas)
{
    openBoard(1060);
    board.captureParam[3] = 0;
    EXPECT_EQ(set(3, kFormatGrey8), 0);
    // A copy by value, taken after an accepted set, so that the refusal is compared with a known
    // good state. Code 3 keeps the last accepted format, whereas a refused code 4 falls back to
    // the board default.
    const TargetBlock screen = board.screenTarget;

    EXPECT_EQ(set(3, kFormatGrey10), kRefused);

    EXPECT_EQ(board.captureParam[3], kFormatGrey8);
    EXPECT_EQ(board.screenTarget.formatCode, screen.formatCode);
    EXPECT_EQ(board.screenTarget.bytesPerPixel, screen.bytesPerPixel);
    EXPECT_EQ(board.screenTarget.bitsPerPixel, screen.bitsPerPixel);
}

TEST_F(CaptureParamTest, Code4SelectsTheBufferFormat)
{
    openBoard(1022);
    EXPECT_EQ(set(4, kFormatRgb24Alt), kDefaultGrey8);
    EXPECT_EQ(board.captureParam[4], kFormatRgb24Alt);
    EXPECT_EQ(board.bufferTarget.formatCode, kFormatRgb24Alt);
    EXPECT_EQ(board.bufferTarget.bytesPerPixel, 3);
    EXPECT_EQ(board.bufferTarget.bitsPerPixel, 24);
    EXPECT_TRUE(host().writes().empty());
}

TEST_F(CaptureParamTest, Code4RefusedLeavesTheBufferWithTheBoardDefault)
{
    struct RefusalCase {
        int32_t type;
        int32_t format;
        int32_t defaultFormat;
        uint8_t bytes;
    };
    // Both the refused format and the fallback depend on the type: 8-bit grey is the default of
    // 1060 and 1010 at 1 byte per pixel, yet type 3012 refuses it and returns to 24-bit colour at
    // 3 bytes.
    const RefusalCase cases[] = {
        {1060, kFormatGrey10, kFormatGrey8, 1},
        {1010, kFormatRgb24, kFormatGrey8, 1},
        {3012, kFormatGrey8, kFormatRgb24, 3},
    };
    for (const RefusalCase &c : cases) {
        SCOPED_TRACE(c.type);
        openBoard(c.type);
        // Two marker values that are no real result: 77 must be replaced by the default format,
        // while 99 must survive the refusal.
        board.bufferTarget.formatCode = 99;
        board.captureParam[4] = 77;

        EXPECT_EQ(set(4, c.format), kRefused);

        EXPECT_EQ(board.captureParam[4], c.defaultFormat);
        EXPECT_EQ(board.bufferTarget.bytesPerPixel, c.bytes);
        EXPECT_EQ(board.bufferTarget.formatCode, 99) << "the format code keeps the last accepted one";
    }
}

TEST_F(CaptureParamTest, Code7OrientationByBoardType)
{
    struct OrientationCase {
        int32_t type;
        int32_t value;
        int32_t result;
        int32_t recorded;
    };
    // In these rows types 1010, 1011, 1013 and 1014 refuse odd values and take 2 and 6, while 1012
    // and 1021 take odd ones too. Types 1030, 1224 and 3020 do not serve a set at all, not even of
    // 0, though they still answer queries.
    const OrientationCase cases[] = {
        {1010, 1, kRefused, 0}, {1010, 2, 0, 2},          {1011, 3, kRefused, 0},   {1011, 2, 0, 2},
        {1013, 1, kRefused, 0}, {1014, 5, kRefused, 0},   {1014, 6, 0, 6},          {1012, 3, 0, 3},
        {1021, 1, 0, 1},        {1030, 2, kNotServed, 0}, {1224, 2, kNotServed, 0}, {3020, 0, kNotServed, 0},
    };
    for (const OrientationCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << ", value " << c.value);
        openBoard(c.type);
        board.captureParam[7] = 0;

        EXPECT_EQ(set(7, c.value), c.result);

        EXPECT_EQ(board.captureParam[7], c.recorded);
        EXPECT_TRUE(host().writes().empty()) << "applied by the next address programming";
    }
}

TEST_F(CaptureParamTest, Code10SetsTheScanModeAndTheTwoFieldBit)
{
    // Three parts of the value act separately. The low 8 bits are recorded, the low 16 bits must
    // be exactly 1 or 3 for two fields, and a zero high half asks for new timing. So -2 records
    // 0xFE, gives one field and leaves the timing alone.
    struct ModeCase {
        int32_t value;
        int32_t recorded;
        bool retimed;
        bool twoFields;
    };
    const ModeCase cases[] = {
        {0x10001, 1, false, true}, /* high half set: no timing change */
        {0x101, 1, true, false},   /* low 8 bits 1, low 16 bits 0x101 */
        {2, 2, true, false},       {3, 3, true, true},        {1, 1, true, true},
        {0, 0, true, false},       {0x20003, 3, false, true}, {-2, 0xFE, false, false},
    };
    for (int32_t type : {1010, 1030}) {
        for (const ModeCase &c : cases) {
            SCOPED_TRACE(testing::Message() << "type " << type << ", value " << c.value);
            openBoard(type);
            board.activeTarget = 1;
            // Taken before the call, since the expected write is this shadow with bit 14 alone
            // changed.
            const uint32_t reg40 = ctx->shadow[kShadow40];
            // Starts as the opposite of the expected flag, so a call that left it alone would
            // fail.
            tb().interlaced = c.twoFields ? 0 : 1;

            EXPECT_EQ(set(10, c.value), kDefaultScanMode);

            EXPECT_EQ(board.captureParam[10], c.recorded);
            EXPECT_EQ(tb().interlaced, c.twoFields ? 1 : 0);
            const Writes w = host().writes();
            ASSERT_FALSE(w.empty());
            EXPECT_EQ(w.back(), (RegWrite{0x40, c.twoFields ? (reg40 | kTwoFieldBit) : (reg40 & ~kTwoFieldBit)}));
            if (c.retimed) {
                // line length into 0x4C, then the window, then 0x40
                ASSERT_GE(w.size(), 4u);
                EXPECT_EQ(w.front().reg, 0x4C);
                EXPECT_EQ(host().writesTo(0x44).size(), 1u);
                EXPECT_EQ(host().writesTo(0x48).size(), 1u);
            } else {
                EXPECT_EQ(w.size(), 1u);
            }
        }
    }
}

TEST_F(CaptureParamTest, Code10RecomputesTheActiveSizeFromTheStandard)
{
    openBoard(1030);
    board.videoParam[kVpSwitch] = 1;
    // A length that is not the standard's, to show that a scan mode change discards it and brings
    // back 945.
    board.captureParam[11] = 800;

    set(10, kScanFrame);

    EXPECT_EQ(board.captureParam[11], kLineLength625);
    // 625 / 2 in whole numbers is 312.
    EXPECT_EQ(board.captureParam[12], 312) << "the switch halves a frame scan";
    // The active size is packed with lines in the high half and pixels in the low half: 288 lines
    // of 768 pixels.
    EXPECT_EQ(board.videoParam[kVpActiveSize], (288 << 16) | 768);
}

TEST_F(CaptureParamTest, Code11LimitsByBoardType)
{
    struct LengthCase {
        int32_t type;
        int32_t value;
        bool accepted;
    };
    // The highest accepted length is 955 on type 1010 and 1023 on type 1011, and 1012, 1021, 1030
    // and 1224 take 2000. There is no lower bound in these rows: -5 is accepted on each type
    // tried.
    const LengthCase cases[] = {
        {1010, 955, true},   {1010, 956, false}, {1013, 956, false}, {1011, 1023, true}, {1011, 1024, false},
        {1014, 1024, false}, {1012, 2000, true}, {1021, 2000, true}, {1030, 2000, true}, {1224, 2000, true},
        {1010, -5, true},    {1011, -5, true},   {1012, -5, true},   {1030, -5, true},
    };
    for (const LengthCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << ", value " << c.value);
        openBoard(c.type);

        EXPECT_EQ(set(11, c.value), c.accepted ? kLineLength625 : kRefused);

        EXPECT_EQ(board.captureParam[11], c.accepted ? c.value : kLineLength625);
        if (c.accepted) {
            ASSERT_FALSE(host().writes().empty());
            EXPECT_EQ(host().writes().front().reg, 0x4C);
        } else {
            // A refusal must come before any register is touched, because a partial write would
            // leave the board out of step with the length still recorded.
            EXPECT_TRUE(host().writes().empty());
        }
    }
}

/* On 1012 the quarter of the line length goes into nine bits of 0x4C
 * (bits 7-15): a length past them, negative ones too, keeps its low nine
 * bits and leaves the rest of the register as it was. */
TEST_F(CaptureParamTest, Code11On1012KeepsNineBitsOfTheQuarterLength)
{
    constexpr auto kField = testhost::hw::r4c::kLineLength1012;
    struct Case {
        int32_t value;
        uint32_t field;
    };
    // The quarter is rounded down, not towards zero: -5 gives -2, whose low nine bits are 0x1FE,
    // where truncation would give -1 and 0x1FF. -4 gives exactly -1, and 2000 gives 500.
    for (const Case &c : {Case{2000, 500}, Case{-5, 0x1FE}, Case{-4, 0x1FF}}) {
        SCOPED_TRACE(c.value);
        openBoard(1012);
        const uint32_t before = ctx->shadow[kShadow4C];
        ASSERT_EQ(set(11, c.value), kLineLength625);
        ASSERT_FALSE(host().writesTo(0x4C).empty());
        const uint32_t written = host().writesTo(0x4C).front().value;
        EXPECT_EQ(kField.get(written), c.field);
        // Everything outside the field must match the shadow from before the call, so high bits of
        // a negative quarter may not spill into neighbouring bits.
        EXPECT_EQ(written & ~kField.mask(), before & ~kField.mask());
    }
}

TEST_F(CaptureParamTest, Code11WindowIsClippedAgainstThePreviousLineLength)
{
    openBoard(1030);
    board.activeTarget = 1;
    board.videoParam[kVpOffsets] = kOffsets;

    set(11, 800);

    // with 945 the line leaves 945 - 156 = 789 pixels: the 768 of the
    // rectangle; with 800 it would leave 644
    const Writes w44 = host().writesTo(0x44);
    ASSERT_EQ(w44.size(), 1u);
    // Bits 16 to 26 of 0x44 carry the width in pixels. If the new length were recorded before the
    // window was programmed, this would be the smaller figure.
    EXPECT_EQ((w44[0].value >> 16) & 0x7FF, 768u);
    EXPECT_EQ(board.captureParam[11], 800);
}

TEST_F(CaptureParamTest, Codes11And12RecomputeTheActiveSizeOfACustomStandard)
{
    // Standard 2 has its active size worked out again from the lengths, while standard 0 keeps the
    // size it was given.
    for (int32_t standard : {2, 0}) {
        SCOPED_TRACE(standard);
        openBoard(1030);
        board.videoParam[kVpStandard] = standard;
        board.videoParam[kVpOffsets] = kOffsets;
        board.videoParam[kVpActiveSize] = kActiveSize625;

        set(11, 800);
        // Saved between the two sets, because code 12 changes the same element again.
        const int32_t afterLength = board.videoParam[kVpActiveSize];
        host().clearCalls();
        EXPECT_EQ(set(12, 500), kFrameLines625);
        EXPECT_EQ(board.captureParam[12], 500);
        EXPECT_TRUE(host().writes().empty()) << "code 12 writes no register";

        if (standard == 2) {
            // 625 - 35 - 4 = 586 lines and 800 - 156 - 8 = 636 pixels. Code 12 then changes only
            // the high half, to 500 - 35 - 4 = 461 lines.
            EXPECT_EQ(afterLength, ((625 - 35 - 4) << 16) | (800 - 156 - 8));
            EXPECT_EQ(board.videoParam[kVpActiveSize], ((500 - 35 - 4) << 16) | (800 - 156 - 8));
        } else {
            EXPECT_EQ(afterLength, kActiveSize625);
            EXPECT_EQ(board.videoParam[kVpActiveSize], kActiveSize625);
        }
    }
}

TEST_F(CaptureParamTest, Code13ProgramsTheSyncSourceOfType1060)
{
    openBoard(1060);
    // The expected base has the source field cleared, because a new source replaces all three bits
    // and does not add to the old ones.
    const uint32_t reg40 = ctx->shadow[kShadow40] & ~kSourceBits;

    EXPECT_EQ(set(13, 2), 0);
    EXPECT_EQ(host().writes(), (Writes{{0x40, reg40 | 0x700}}));
    EXPECT_EQ(board.captureParam[13], 2);

    host().clearCalls();
    EXPECT_EQ(set(13, 2), 2);
    EXPECT_TRUE(host().writes().empty()) << "the same source again";

    // Source 5 has no bits of its own, yet it is accepted and recorded; the field is simply
    // cleared.
    EXPECT_EQ(set(13, 5), 2);
    EXPECT_EQ(host().writes(), (Writes{{0x40, reg40}}));

    host().clearCalls();
    // 0xFFFF is what an unavailable element answers in 16 bits. As a value to set it is turned
    // down with -1, and source 5 stays in force.
    EXPECT_EQ(set(13, 0xFFFF), kNotServed);
    EXPECT_EQ(board.captureParam[13], 5);
    EXPECT_TRUE(host().writes().empty());
}

TEST_F(CaptureParamTest, Code13OnOtherTypesAndWhenUnavailable)
{
    openBoard(1030);
    board.captureParam[13] = 0;
    EXPECT_EQ(set(13, 1), kRefused);
    EXPECT_EQ(board.captureParam[13], 0);

    board.captureParam[13] = kUnavailable;
    // The unavailable mark is looked at before the board type: the same call on the same type gave
    // kRefused above and now gives the low 16 bits of -1.
    EXPECT_EQ(set(13, 1), 0xFFFF);
    EXPECT_EQ(set(13, kQuery), 0xFFFF);

    openBoard(1060);
    board.captureParam[13] = kUnavailable;
    EXPECT_EQ(set(13, 2), 0xFFFF);
    EXPECT_EQ(board.captureParam[13], kUnavailable);
    EXPECT_TRUE(host().writes().empty());
}

TEST_F(CaptureParamTest, Code14SetsRegister40Bit8AndTheLowHalfOf54)
{
    openBoard(1030);
    // A nonzero high half makes it visible that code 14 replaces only the low 16 bits of 0x54.
    ctx->shadow[kShadow54] = 0x01400000;
    const uint32_t reg40 = ctx->shadow[kShadow40];

    // The high half of the value turns on bit 8 of 0x40 and the low half, 5, goes into 0x54, while
    // the element records all 32 bits. The next set, 7, has a zero high half and so clears bit 8
    // again.
    EXPECT_EQ(set(14, 0x10005), 0);
    EXPECT_EQ(host().writes(), (Writes{{0x40, reg40 | kParam14Bit}, {0x54, 0x01400005}}));
    EXPECT_EQ(board.captureParam[14], 0x10005);

    host().clearCalls();
    EXPECT_EQ(set(14, 7), 0x10005);
    EXPECT_EQ(host().writes(), (Writes{{0x40, reg40 & ~kParam14Bit}, {0x54, 0x01400007}}));

    host().clearCalls();
    EXPECT_EQ(set(14, 0x8001), 7);
    EXPECT_EQ(host().writes(), (Writes{{0x40, reg40 & ~kParam14Bit}, {0x54, 0x01408001}}))
        << "all sixteen bits of the low half";

    host().clearCalls();
    board.captureParam[14] = kUnavailable;
    // An unavailable code 14 answers -1 to a set, unlike code 13, which answers 0xFFFF.
    EXPECT_EQ(set(14, 0x10005), kNotServed);
    EXPECT_EQ(board.captureParam[14], kUnavailable);
    EXPECT_TRUE(host().writes().empty());
}

TEST_F(CaptureParamTest, Code17FlagWaitsForTheNextWriteOf4C)
{
    openBoard(1010);
    ctx->shadow[kShadow54] = 0x01400005;

    EXPECT_EQ(set(17, 1), 0);
    EXPECT_EQ(host().writes(), (Writes{{0x54, 0x01400005}})) << "0x54 rewritten unchanged, 0x4C not written";
    // The flag exists only in the shadow at this point; the board gets it with whatever next
    // writes 0x4C from there.
    EXPECT_NE(ctx->shadow[kShadow4C] & kDeferredFlagBit, 0u);
    EXPECT_EQ(board.captureParam[17], 1);

    host().clearCalls();
    set(11, kLineLength625);
    // The length set is the one already held, and 0x4C is still written. That makes it a way to
    // carry the flag without changing the timing.
    ASSERT_FALSE(host().writesTo(0x4C).empty());
    EXPECT_NE(host().writesTo(0x4C)[0].value & kDeferredFlagBit, 0u) << "carried by the line length";

    // The low half of 0x10000 is zero, so this clears the flag in spite of the nonzero value. The
    // answer, 1, is what code 17 stored.
    EXPECT_EQ(set(1000, 0x10000), 1) << "codes 17 and 1000 share one element";
    EXPECT_EQ(board.captureParam[17], 0) << "the low 16 bits are kept";
    EXPECT_EQ(ctx->shadow[kShadow4C] & kDeferredFlagBit, 0u);

    host().clearCalls();
    board.captureParam[17] = kUnavailable;
    EXPECT_EQ(set(1000, 1), kNotServed);
    EXPECT_EQ(set(17, 1), kNotServed);
    EXPECT_TRUE(host().writes().empty());
}

TEST_F(CaptureParamTest, SyncSourceTableOfType1060)
{
    struct SourceCase {
        int32_t source;
        uint32_t bits;
    };
    // Sources outside 1 to 3, negative ones too, clear the field and are not refused.
    const SourceCase cases[] = {{1, 0x300}, {2, 0x700}, {3, 0x100}, {0, 0}, {4, 0}, {-1, 0}};
    for (const SourceCase &c : cases) {
        SCOPED_TRACE(c.source);
        openBoard(1060);
        // Bits on both sides of the field are set, so a write that disturbed them would fail:
        // source 2 must give 0x123457FF.
        ctx->shadow[kShadow40] = 0x12345000 | 0x0FF; /* bits 8-10 clear */
        const uint32_t reg40 = ctx->shadow[kShadow40];

        // The answer is 1 both times, so it says that the type has a source to select, not that a
        // register was written.
        EXPECT_EQ(pcigrab::SelectSyncSource(ctx, c.source), 1);
        EXPECT_EQ(pcigrab::SelectSyncSource(ctx, c.source), 1);

        EXPECT_EQ(host().writes(), c.bits == 0 ? Writes{} : (Writes{{0x40, reg40 | c.bits}}))
            << "written once, and only when the field changes";
    }
}

TEST_F(CaptureParamTest, SyncSourceDoesNothingOnOtherTypes)
{
    for (int32_t type : {1010, 1021, 1030, 1040, 3020}) {
        openBoard(type);
        const uint32_t reg40 = ctx->shadow[kShadow40];
        // Source 2 would set all three bits on type 1060, which makes any effect on these types
        // easiest to see in the shadow.
        EXPECT_EQ(pcigrab::SelectSyncSource(ctx, 2), 0) << type;
        EXPECT_EQ(ctx->shadow[kShadow40], reg40);
        EXPECT_TRUE(host().writes().empty());
    }
}

} // namespace
