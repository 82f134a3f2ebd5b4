/* Output from memory (CaptureSingleFrom) and single-frame transfers
 * (TransferFrame): refusals, the register values, the field alignment of an
 * output start, and the end of a transfer, bounded when the interrupt
 * service never ends it. */
#include <gtest/gtest.h>

#include <cstring>

#include "board/board_registers.h"
#include "capture_fixtures.h"
#include "pcigrab/pcigrab.h"

using namespace capturetest;
namespace hw = pcigrab::sim;

namespace {

constexpr uint8_t kSingle = 1;
constexpr uint8_t kContinuous = 255;
constexpr uint8_t kOtherMode = 0;
constexpr uint64_t kMs = 1000;

/* Register 0x40 shadow on entry of a transfer: the idle configuration with
 * source bit 8, so that its restoring write differs from the stop value. */
constexpr uint32_t kEntry40 = kReset40 | (1u << 8);
/* kEntry40 with 2, 3, 8, 12 cleared and 9, 10, 13 set. */
constexpr uint32_t kTransferStart40 = 0x01FCA6A0;
constexpr uint32_t kTransferRun40 = kTransferStart40 | (1u << 3);
/* kTransferRun40 after the stop: 3, 9, 12, 13 cleared, 2 set. */
constexpr uint32_t kStopped40 = 0x01FC84A4;

class OutputTest : public CaptureTest {
  protected:
    /* Nothing at all happened: no host call, shadows and block as before. */
    void expectUntouched(const DriverContext &ctxBefore, const TransferBlock &blockBefore)
    {
        EXPECT_TRUE(host().calls().empty());
        EXPECT_EQ(0, std::memcmp(ctxBefore.shadow, ctx->shadow, sizeof ctx->shadow));
        EXPECT_EQ(ctxBefore.captureState, ctx->captureState);
        EXPECT_EQ(0, std::memcmp(&blockBefore, block(), sizeof blockBefore));
    }

    /* The interrupt service ends the transfer at the first status read
     * `afterMs` after it was armed. */
    void serviceEndsAfter(uint64_t afterMs)
    {
        host().onStatusRead([this, afterMs](uint64_t) {
            if (arms.empty() || armedBlock == nullptr)
                return;
            if (host().nowUs() >= host().calls()[arms[0].callIndex].timeUs + afterMs * kMs)
                pcigrab::setRunMode(armedBlock, 0);
        });
    }

    /* Positions in the log of the writes to `reg` after the arming. */
    std::vector<size_t> writesOfAfterArm(uint16_t reg) const
    {
        std::vector<size_t> out;
        const auto &calls = host().calls();
        for (size_t i = arms.empty() ? 0 : arms[0].callIndex; i < calls.size(); ++i)
            if (calls[i].kind == CallKind::Write && calls[i].reg == reg)
                out.push_back(i);
        return out;
    }
};

TEST_F(OutputTest, CaptureSingleFromRefusesOtherBoardsAndCodes)
{
    struct Case {
        int32_t type;
        int32_t code;
    };
    const Case kCases[] = {{1010, 1}, {1011, -2}, {1022, 1},  {1070, 1}, {3012, -2},
                           {1030, 0}, {1030, 2},  {1040, -1}, {1060, -3}};
    for (const Case &c : kCases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " code " << c.code);
        start(c.type);
        board.windowDirty = 1;
        DriverContext ctxBefore = *ctx;
        TransferBlock blockBefore = *block();
        EXPECT_EQ(CaptureSingleFrom(ctx, c.code, 3), -1);
        expectUntouched(ctxBefore, blockBefore);
        TearDown();
    }
}

TEST_F(OutputTest, CaptureSingleFromRegisterValues)
{
    constexpr int32_t kFrame = 3;
    constexpr int32_t kUntouched = 99;
    struct Case {
        const char *name;
        int32_t type;
        int32_t code;
        uint8_t acqMode;
        int32_t syncSource;
        int32_t notify;
        Writes writes40; /* every write of 0x40 */
        uint16_t armMode;
        uint32_t startValue;
        uint32_t runValue;
        int16_t captureState;
        int32_t currentFrame;
    };
    const Case kCases[] = {
        {"fixed source",
         1030,
         -2,
         kSingle,
         0,
         1,
         {{0x40, 0x01FCA4A8}, {0x40, 0x01FCA4A8}},
         1,
         0x01FCA4A0,
         0x01FCA4A8,
         1,
         kUntouched},
        {"fixed source ignores the sync source",
         1060,
         -2,
         kSingle,
         2,
         1,
         {{0x40, 0x01FCA4A8}, {0x40, 0x01FCA4A8}},
         1,
         0x01FCA4A0,
         0x01FCA4A8,
         1,
         kUntouched},
        {"sync source 2",
         1060,
         1,
         kSingle,
         2,
         1,
         {{0x40, 0x01FC8784}, {0x40, 0x01FCA788}, {0x40, 0x01FCA788}},
         1,
         0x01FCA780,
         0x01FCA788,
         1,
         kFrame},
        {"no interrupt",
         1040,
         1,
         kSingle,
         0,
         0,
         {{0x40, 0x01FCA480}, {0x40, 0x01FCA480}},
         1,
         0x01FCA480,
         0x01FCA488,
         1,
         kFrame},
        {"continuous", 1030, -2, kContinuous, 0, 1, {{0x40, 0x01FCA4A0}}, 0, 0, 0, -1, kUntouched},
        {"other mode", 1030, 1, kOtherMode, 0, 1, {}, 0, 0, 0, 0, kFrame},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        start(c.type);
        board.acqMode = c.acqMode;
        board.captureParam[13] = c.syncSource;
        notifyA = notifyB = c.notify;
        pcigrab::setCurrentFrame(block(), kUntouched);

        EXPECT_EQ(CaptureSingleFrom(ctx, c.code, kFrame), 1);
        EXPECT_EQ(host().writesTo(0x40), c.writes40);
        EXPECT_EQ(ctx->captureState, c.captureState);
        EXPECT_EQ(pcigrab::currentFrame(block()), c.currentFrame);
        EXPECT_EQ(board.acqMode, c.acqMode);
        if (c.armMode == 0) {
            EXPECT_TRUE(arms.empty());
        } else {
            ASSERT_EQ(arms.size(), 1u);
            EXPECT_EQ(arms[0].mode, c.armMode);
            EXPECT_EQ(block()->startValue, c.startValue);
            EXPECT_EQ(block()->runValue, c.runValue);
            EXPECT_EQ(0, std::memcmp(&arms[0].block, block(), sizeof(TransferBlock)));
            EXPECT_EQ(writesOfAfterArm(0x40).size(), 2u) << "both start writes come after the arming";
        }
        TearDown();
    }
}

TEST_F(OutputTest, CaptureSingleFromPreparesTheBlockForARing)
{
    start(1040);
    board.ringMode = 64;
    board.ringStart = 10;
    board.firstFrameIndex = 4;
    board.captureParam[1] = 1;
    layTargets(1);
    ASSERT_EQ(CaptureSingleFrom(ctx, 1, 2), 1);
    ASSERT_EQ(arms.size(), 1u);
    EXPECT_EQ(arms[0].mode, 64);
    TransferBlock *tb = block();
    EXPECT_EQ(tb->frameTarget, 12);
    EXPECT_EQ(tb->fieldsPerGrab, 4);
    EXPECT_EQ(tb->interlaced, 1);
    EXPECT_EQ(tb->frameIndex, 4);
    EXPECT_EQ(pcigrab::currentFrame(tb), 2);
    EXPECT_EQ(tb->unitCode, 0x90);
}

/* With the window to be reloaded the output programs it for its code
 * before the target address; otherwise only the address is written. The
 * window is the full source: 768 pixels from pixel 156, lines from 35, the
 * line count held at the board's limit of 1020 lines. Code -2 takes the
 * board's own pixel format of two bytes, code 1 the buffer's one byte. */
TEST_F(OutputTest, CaptureSingleFromProgramsADirtyWindowFirst)
{
    const uint32_t window44 = hw::r44::kBHStart.set(hw::r44::kBWidth.set(0, 768), 156);
    const uint32_t window48 = hw::r48::kBVStart.set(hw::r48::kBLines.set(0, 1020 + 2), 35);
    const Writes address = {{0x50, testhost::kBufferBase}, {0x58, 0x0BFC0000}, {0x4C, 0}, {0x54, 0x00C00000}};
    auto lineWords = [](uint32_t words) { return RegWrite{0x54, hw::r54::kLineWords.set(0, words)}; };
    struct Case {
        int32_t code;
        int16_t windowDirty;
        Writes window;
    };
    const Case kCases[] = {
        {-2, 1, {lineWords(768 * 2 / 4), {0x44, window44}, {0x48, window48}}},
        {1, 1, {lineWords(768 / 4), {0x44, window44}, {0x48, window48}}},
        {-2, 0, {}},
        {1, 0, {}},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code << " windowDirty " << c.windowDirty);
        start(1030);
        board.windowDirty = c.windowDirty;
        ASSERT_EQ(CaptureSingleFrom(ctx, c.code, 0), 1);
        Writes expected = c.window;
        expected.insert(expected.end(), address.begin(), address.end());
        EXPECT_EQ(writesBeforeArm(), expected);
        TearDown();
    }
}

/* In scan mode 1 or 3 an output that would start on the second field waits
 * for one field pair, each half bounded by pollBudget tests; after the start
 * it waits for the field bit unless external sync is in force. */
TEST_F(OutputTest, CaptureSingleFromFieldWaits)
{
    const uint32_t P = kStatusParity, F = kStatusField;
    std::vector<uint32_t> neverField(1 + 1 + (kPollBudget + 1) + 1, 0u);
    neverField[0] = P;
    struct Case {
        const char *name;
        int32_t scanMode;
        std::vector<uint32_t> status; /* then kStatusField for ever */
        int16_t extSync;
        uint8_t optionBits;
        size_t readsBefore; /* between the arming and the first start write */
        size_t readsAfter;
    };
    const Case kCases[] = {
        {"second field current", 1, {P, 0, 0, F, F, 0}, 0, 0, 6, 1},
        {"first field current", 3, {0}, 0, 0, 1, 1},
        {"one-field scan", 0, {}, 0, 0, 0, 1},
        {"scan mode 2", 2, {}, 0, 0, 0, 1},
        /* The field bit never comes: the parity read, the first read and one
         * reread after each of pollBudget + 1 tests, then the level-0 read. */
        {"bounded by pollBudget", 1, neverField, 0, 0, 1 + 1 + (kPollBudget + 1) + 1, 1},
        {"external sync", 1, {0}, 1, 0x08, 1, 0},
        {"external sync bit 5", 0, {}, 1, 0x20, 0, 0},
        {"sync flag without option bits", 0, {}, 1, 0x40, 0, 1},
        {"option bits without sync flag", 0, {}, 0, 0x38, 0, 1},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        start(1030);
        layTargets(c.scanMode);
        board.extSync = c.extSync;
        board.optionBits = c.optionBits;
        scriptStatusFromNow(c.status, F);
        ASSERT_EQ(CaptureSingleFrom(ctx, -2, 0), 1);
        ASSERT_EQ(arms.size(), 1u);
        std::vector<size_t> w = writesOfAfterArm(0x40);
        ASSERT_EQ(w.size(), 2u);
        EXPECT_EQ(w[1], w[0] + 1) << "the two start writes follow each other";
        EXPECT_EQ(readsBetween(arms[0].callIndex, w[0]), c.readsBefore);
        EXPECT_EQ(readsBetween(w[1], SIZE_MAX), c.readsAfter);
        TearDown();
    }
}

TEST_F(OutputTest, CaptureSingleFromIsPolledLikeAnyAcquisition)
{
    start(1030);
    ASSERT_EQ(CaptureSingleFrom(ctx, 1, 0), 1);
    InterruptService service(armedBlock);
    EXPECT_EQ(GetCaptureStatus(ctx), 1);
    service.end();
    EXPECT_EQ(GetCaptureStatus(ctx), 0);
    EXPECT_EQ(ctx->captureState, 0);
    EXPECT_EQ(StopCapture(ctx), 1);
}

TEST_F(OutputTest, TransferFrameRefusals)
{
    struct Case {
        int32_t transferMode;
        int32_t target;
    };
    const Case kCases[] = {{1, 1}, {0x10001, -1}, {static_cast<int32_t>(0xFFFF0001), 0}, {0, 2}, {0, -2}, {3, 5}};
    for (uint8_t mode : {kSingle, kContinuous}) {
        for (const Case &c : kCases) {
            SCOPED_TRACE(testing::Message() << "mode " << c.transferMode << " target " << c.target);
            start(1022);
            board.acqMode = mode;
            board.windowDirty = 1;
            DriverContext ctxBefore = *ctx;
            TransferBlock blockBefore = *block();
            EXPECT_EQ(TransferFrame(ctx, c.transferMode, c.target, 0), -1);
            expectUntouched(ctxBefore, blockBefore);
            TearDown();
        }
    }
}

TEST_F(OutputTest, TransferFrameTargetZeroDoesNothing)
{
    for (uint8_t mode : {kSingle, kContinuous, kOtherMode}) {
        SCOPED_TRACE(int(mode));
        start(1022);
        board.acqMode = mode;
        board.windowDirty = 1;
        DriverContext ctxBefore = *ctx;
        TransferBlock blockBefore = *block();
        EXPECT_EQ(TransferFrame(ctx, 0x10000, 0, 4), 1);
        expectUntouched(ctxBefore, blockBefore);
        TearDown();
    }
}

TEST_F(OutputTest, TransferFrameContinuousAndOtherModes)
{
    start(1022);
    ctx->shadow[0] = kEntry40;
    board.acqMode = kContinuous;
    EXPECT_EQ(TransferFrame(ctx, 0, 1, 0), 1);
    EXPECT_EQ(host().writesTo(0x40), (Writes{{0x40, kTransferStart40}}));
    EXPECT_EQ(block()->startValue, kTransferStart40);
    EXPECT_EQ(ctx->captureState, -1);
    EXPECT_TRUE(arms.empty());
    TearDown();

    start(1022);
    ctx->shadow[0] = kEntry40;
    board.acqMode = kOtherMode;
    EXPECT_EQ(TransferFrame(ctx, 2, -1, 0), 1);
    EXPECT_TRUE(host().writesTo(0x40).empty());
    EXPECT_EQ(block()->startValue, kTransferStart40);
    EXPECT_EQ(ctx->captureState, 0);
    EXPECT_TRUE(arms.empty());
}

/* A single transfer is armed, then waits for a frame start (family A:
 * the field bit set, then clear; family B: clear) before its start write. */
TEST_F(OutputTest, TransferFrameWaitsForAFrameStartBeforeItsStartWrite)
{
    const uint32_t F = kStatusField;
    struct Case {
        int32_t type;
        std::vector<uint32_t> afterArming; /* status reads from the arming on, then 0 */
        size_t readsBeforeStart;
    };
    const Case kCases[] = {
        {1022, {F, F, F, 0}, 4},
        {1022, {0}, 1},
        {1010, {0, 0, F, F, 0}, 5},
        {1010, {F, 0}, 2},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << ", " << c.readsBeforeStart << " reads");
        start(c.type);
        auto next = std::make_shared<size_t>(0);
        host().scriptStatus([this, next, &c](uint64_t, uint64_t) -> uint32_t {
            if (arms.empty())
                return 0;
            size_t i = (*next)++;
            return i < c.afterArming.size() ? c.afterArming[i] : 0;
        });
        serviceEndsAfter(20);
        ASSERT_EQ(TransferFrame(ctx, 0, 1, 0), 1);
        ASSERT_EQ(arms.size(), 1u);
        std::vector<size_t> w = writesOfAfterArm(0x40);
        ASSERT_FALSE(w.empty());
        EXPECT_EQ(readsBetween(arms[0].callIndex, w[0]), c.readsBeforeStart);
        TearDown();
    }
}

/* Target 1 takes the low 16 bits of the frame, sign-extended; target -1
 * always frame 0. */
TEST_F(OutputTest, TransferFrameFrameNumber)
{
    constexpr int32_t kFramesInMainRegion = 100;
    struct Case {
        int32_t target;
        int32_t frame;
        uint32_t base;
        int32_t frameNumber;
    };
    const Case kCases[] = {
        {1, 0x12340005, testhost::kBufferBase, 5},
        {1, 0x00000005, testhost::kBufferBase, 5},
        {-1, 9, testhost::kScreenBase, 0},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(testing::Message() << "target " << c.target << " frame " << std::hex << c.frame);
        start(1022);
        board.acqMode = kContinuous;
        board.firstFrameIndex = kFramesInMainRegion;
        ASSERT_EQ(TransferFrame(ctx, 0, c.target, c.frame), 1);
        TransferBlock *tb = block();
        EXPECT_EQ(tb->address0, c.base + static_cast<uint32_t>(c.frameNumber * tb->frameBytes));
        TearDown();
    }
}

/* acqMode 1: the transfer runs until the interrupt service has ended it and
 * the status confirms it; then 0x40 gets its entry value back. */
TEST_F(OutputTest, TransferFrameWaitsForTheEndAndRestores0x40)
{
    constexpr uint16_t kSlotCode = 0x1234;
    constexpr int32_t kFirstFrameIndex = 100;
    constexpr int32_t kLeftFrameTimeout = 60;
    for (int32_t type : {1022, 1010}) {
        SCOPED_TRACE(type);
        start(type);
        bool familyB = type == 1022;
        if (familyB)
            ctx->shadow[0] = kEntry40;
        uint32_t atEntry = ctx->shadow[0];
        board.slotCode = kSlotCode;
        board.firstFrameIndex = kFirstFrameIndex;
        TransferBlock *tb = block();
        tb->interlaced = 1;
        tb->frameTarget = 77;
        tb->fieldsPerGrab = 9;
        pcigrab::setCurrentFrame(tb, 55);
        pcigrab::setFrameCount(tb, 3);
        /* The run time left by an earlier start holds the completion back. */
        ctx->startTick = static_cast<int32_t>(host().hostTick());
        ctx->frameTimeout = kLeftFrameTimeout;
        host().setTickCostUs(100);
        serviceEndsAfter(20);

        EXPECT_EQ(TransferFrame(ctx, 0, 1, 0), 1);

        ASSERT_EQ(arms.size(), 1u);
        EXPECT_EQ(arms[0].mode, 1);
        TransferBlock expected = *block();
        expected.runMode = arms[0].block.runMode; /* the service ended it */
        EXPECT_EQ(0, std::memcmp(&expected, &arms[0].block, sizeof expected)) << "stored after SetIRQNum";
        EXPECT_EQ(arms[0].block.unitCode, static_cast<int16_t>(kSlotCode));
        EXPECT_EQ(arms[0].block.frameIndex, kFirstFrameIndex);
        EXPECT_EQ(arms[0].block.frameCount, 0);
        EXPECT_EQ(arms[0].block.runMode, 1);
        EXPECT_EQ(arms[0].block.interlaced, 1);
        EXPECT_EQ(arms[0].block.frameTarget, 77);
        EXPECT_EQ(arms[0].block.fieldsPerGrab, 9);
        EXPECT_EQ(arms[0].block.currentFrame, 55);
        EXPECT_EQ(ctx->captureState, 0);
        EXPECT_EQ(ctx->shadow[0], atEntry);
        EXPECT_EQ(host().count(CallKind::Sleep), 1u);

        std::vector<size_t> w = writesOfAfterArm(0x40);
        ASSERT_EQ(w.size(), 2u);
        const auto &calls = host().calls();
        EXPECT_EQ(calls[w[1]].value, atEntry);
        if (familyB) {
            EXPECT_EQ(arms[0].block.startValue, kTransferStart40);
            EXPECT_EQ(arms[0].block.runValue, kTransferRun40);
            EXPECT_EQ(calls[w[0]].value, kTransferRun40);
            /* Polls answered 1 until frameTimeout - 6 ms had passed. */
            uint64_t doneUs = calls[w[1]].timeUs;
            EXPECT_GE(doneUs, (static_cast<uint64_t>(ctx->startTick) + kLeftFrameTimeout - 6) * kMs);
            EXPECT_LT(doneUs, (static_cast<uint64_t>(ctx->startTick) + kLeftFrameTimeout) * kMs);
        } else {
            /* Family A retires through 0x44 and 0x48 before 0x40 is restored. */
            Writes tail = writesBetween(w[0] + 1, SIZE_MAX);
            EXPECT_EQ(tail, (Writes{{0x44, 0x00003CA0}, {0x48, 0x00040324}, {0x44, 0x00003CA0}, {0x40, atEntry}}));
        }
        TearDown();
    }
}

/* The interrupt service never ends the transfer: after ten frame periods,
 * never less than 100 ms, the acquisition is stopped, 0x40 gets its entry
 * value back and the result is 0. */
TEST_F(OutputTest, TransferFrameCompletionWaitIsBounded)
{
    struct Case {
        int32_t type;
        int16_t frameTimeMs;
        uint64_t limitMs;
    };
    const Case kCases[] = {{1022, 40, 400}, {1022, 5, 100}, {1022, 0, 100}, {1010, 40, 400}, {1010, 12, 120}};
    for (const Case &c : kCases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " frame " << c.frameTimeMs << " ms");
        start(c.type);
        bool familyB = c.type == 1022;
        if (familyB)
            ctx->shadow[0] = kEntry40;
        uint32_t atEntry = ctx->shadow[0];
        board.frameTimeMs = c.frameTimeMs;
        host().setTickCostUs(250);

        EXPECT_EQ(TransferFrame(ctx, 0, 1, 0), 0);

        EXPECT_EQ(ctx->captureState, 0);
        EXPECT_EQ(ctx->shadow[0], atEntry);
        EXPECT_NE(pcigrab::runMode(block()), 0) << "the service never ended it";
        std::vector<size_t> w = writesOfAfterArm(0x40);
        ASSERT_GE(w.size(), 2u);
        const auto &calls = host().calls();
        Writes stopAndRestore = writesBetween(w[0] + 1, SIZE_MAX);
        if (familyB) {
            EXPECT_EQ(stopAndRestore, (Writes{{0x40, kStopped40}, {0x40, kEntry40}}));
        } else {
            EXPECT_EQ(stopAndRestore, (Writes{{0x44, 0x00003CA0}, {0x48, 0x00040324}, {0x40, atEntry}}));
        }
        /* The tick read right after the start write is the start; the wait
         * gives up at the first tick read that is limitMs past it. */
        size_t stopIndex = w[0] + 1;
        while (calls[stopIndex].kind != CallKind::Write)
            ++stopIndex;
        std::vector<uint32_t> ticks;
        for (size_t i = w[0] + 1; i < stopIndex; ++i)
            if (calls[i].kind == CallKind::HostTick)
                ticks.push_back(calls[i].value);
        ASSERT_GE(ticks.size(), 2u);
        EXPECT_EQ(ticks.back() - ticks.front(), c.limitMs) << "the tick at which the wait gave up";
        TearDown();
    }
}

} // namespace
