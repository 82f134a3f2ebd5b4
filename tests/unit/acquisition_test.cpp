/* Whole acquisitions: a start, the host's polls while its interrupt service
 * runs the transfer, the service ending it, and the poll that finds it
 * complete and puts the board back to idle. */
#include <gtest/gtest.h>

#include "capture_fixtures.h"
#include "pcigrab/pcigrab.h"

using namespace capturetest;

namespace {

constexpr uint8_t kRing = 64;
constexpr int32_t kNotWritten = -7;
constexpr uint64_t kMs = 1000;

/* Family A after a start from kIdle44A / kIdle48A and its completion: the
 * interrupt off in 0x44, 0x48 stopped, 0x44 again. */
const Writes kFamilyARetire{{0x44, 0x00003CA0}, {0x48, 0x00040324}, {0x44, 0x00003CA0}};

class Acquisition : public CaptureTest {
  protected:
    /* Moves the virtual clock to `ms` host ticks after the start tick. */
    void atMsAfterStart(uint32_t ms)
    {
        uint64_t target = (static_cast<uint64_t>(static_cast<uint32_t>(board.captureStartTick)) + ms) * kMs;
        ASSERT_GE(target, host().nowUs());
        host().advanceUs(target - host().nowUs());
    }
};

TEST_F(Acquisition, FamilyASingleEndsWithTheInterruptService)
{
    start(1010);
    ASSERT_EQ(CaptureSingleTo(ctx, 1, 0), 1);
    ASSERT_NE(armedBlock, nullptr);
    InterruptService service(armedBlock);
    host().clearCalls();

    for (int poll = 0; poll < 3; ++poll) {
        host().advanceUs(10 * kMs);
        EXPECT_EQ(GetCaptureStatus(ctx), 1) << "poll " << poll;
    }
    service.frameArrived(false);
    EXPECT_EQ(GetCaptureStatus(ctx), 1);
    EXPECT_TRUE(host().calls().empty()) << "polls of a running family A acquisition touch nothing";

    service.frameArrived(false);
    service.end();
    EXPECT_EQ(GetCaptureStatus(ctx), 0);
    EXPECT_EQ(host().writes(), kFamilyARetire);
    EXPECT_EQ(ctx->captureState, 0);
    EXPECT_EQ(pcigrab::frameCount(armedBlock), 0);

    host().clearCalls();
    EXPECT_EQ(GetCaptureStatus(ctx), 0);
    EXPECT_TRUE(host().calls().empty());
}

TEST_F(Acquisition, FamilyARingReportsFramesDone)
{
    constexpr int32_t kRingStart = 3;
    start(1010);
    board.ringMode = kRing;
    board.ringStart = kRingStart;
    board.framesDone = kNotWritten;
    ASSERT_EQ(CaptureSingleTo(ctx, 1, 0), 1);
    ASSERT_EQ(arms.size(), 1u);
    EXPECT_EQ(arms[0].mode, kRing);
    EXPECT_EQ(armedBlock->frameTarget, kRingStart);
    InterruptService service(armedBlock);
    host().clearCalls();

    for (int32_t frame = 0; frame < kRingStart; ++frame) {
        EXPECT_EQ(GetCaptureStatus(ctx), 1);
        EXPECT_EQ(board.framesDone, frame + 1);
        service.frameArrived(true);
    }
    EXPECT_EQ(GetCaptureStatus(ctx), 1);
    EXPECT_EQ(board.framesDone, kRingStart + 1);
    EXPECT_TRUE(host().writes().empty());

    service.end();
    EXPECT_EQ(GetCaptureStatus(ctx), 0);
    EXPECT_EQ(board.framesDone, kRingStart + 1);
    EXPECT_EQ(host().writes(), kFamilyARetire);
    EXPECT_EQ(ctx->captureState, 0);
}

/* Family B on a host that reads slowly (pollBudget below 2000): after the
 * service has ended, the clock decides, with 6 ms of slack on the frame
 * time. The completion changes the 0x40 shadow only. */
TEST_F(Acquisition, FamilyBSingleEndsWithTheServiceAndTheFrameTime)
{
    start(1022);
    layTargets(1);
    ASSERT_EQ(CaptureSingleTo(ctx, 1, 0), 1);
    ASSERT_EQ(ctx->frameTimeout, testhost::kFrameTimeMs);
    ASSERT_EQ(host().writesTo(0x40), (Writes{{0x40, 0x01FCA68C}}));
    InterruptService service(armedBlock);
    host().clearCalls();

    atMsAfterStart(10);
    EXPECT_EQ(GetCaptureStatus(ctx), 1);
    service.frameArrived(false);
    service.frameArrived(false);
    service.end();
    EXPECT_EQ(GetCaptureStatus(ctx), 1) << "10 ms into a 40 ms frame";
    atMsAfterStart(33);
    EXPECT_EQ(GetCaptureStatus(ctx), 1);
    atMsAfterStart(34);
    EXPECT_EQ(GetCaptureStatus(ctx), 0);

    EXPECT_TRUE(host().writes().empty());
    EXPECT_EQ(host().readsOf(0x40), 0u);
    EXPECT_EQ(ctx->shadow[0], 0x01FC8684u) << "bits 3, 12, 13 cleared, bit 2 set";
    EXPECT_EQ(ctx->captureState, 0);
    EXPECT_EQ(pcigrab::frameCount(armedBlock), 0);
}

/* Video code 0 polls the capture status before it rewrites 0x40 for the
 * board's pixel format, and again before it opens the identity table: an
 * acquisition that the interrupt service ends in between is retired before
 * the table's first 0x40 write, which then carries the idle run bits. */
TEST_F(Acquisition, VideoCode0RetiresAnAcquisitionThatEndsBeforeTheTable)
{
    namespace hw = testhost::hw;
    constexpr uint32_t kRunBits = hw::ctlB::kIrqEnable | hw::ctlB::kRunSingle | hw::ctlB::kRunRing;
    start(1040);
    layTargets(1);
    ASSERT_EQ(CaptureSingleTo(ctx, 1, 0), 1);
    InterruptService service(armedBlock);
    service.frameArrived(false);
    service.frameArrived(false);
    atMsAfterStart(34);
    host().onWrite([&](uint16_t reg, uint32_t) {
        if (reg == 0x40)
            service.end();
    });
    host().clearCalls();

    ASSERT_EQ(SetVideoParam(ctx, 0, 0), 0);

    EXPECT_EQ(ctx->captureState, 0);
    Writes w40 = host().writesTo(0x40);
    ASSERT_GE(w40.size(), 2u);
    EXPECT_NE(w40[0].value & kRunBits, 0u) << "the pixel format's write: still running";
    EXPECT_EQ(w40[1].value & (kRunBits | hw::ctlB::kLutAccess), hw::ctlB::kLutAccess) << "the table opened, idle";
    EXPECT_EQ(w40[1].value & hw::ctlB::kToMemory, hw::ctlB::kToMemory);
}

/* Only family B keeps the second-field offset in 0x58: on a family A board
 * a two-field capture leaves it out of the shadow, so the next write of 0x58
 * (the identity table's preparing write of video code 0) carries none. */
TEST_F(Acquisition, FamilyAKeepsNoFieldOffsetIn0x58)
{
    namespace hw = testhost::hw;
    constexpr uint32_t kPrepare58 = hw::r58::kLutData.set(0, 0xFF) | hw::r58::kLutPrepare;
    for (int32_t type : {1010, 1011, 1012}) {
        SCOPED_TRACE(type);
        start(type);
        layTargets(1);
        ASSERT_EQ(CaptureSingleTo(ctx, 1, 0), 1);
        ASSERT_NE(block()->fieldOffset, 0) << "a two-field scan has a second-field offset";
        StopCapture(ctx);
        host().clearCalls();
        ASSERT_EQ(SetVideoParam(ctx, 0, 0), 0);
        Writes w58 = host().writesTo(0x58);
        ASSERT_FALSE(w58.empty());
        EXPECT_EQ(w58[0].value, kPrepare58);
        TearDown();
    }
}

/* On a fast host (pollBudget 2000 or more) the busy bit must be clear too. */
TEST_F(Acquisition, FamilyBSingleOnAFastHostWaitsForTheBusyBit)
{
    start(1022);
    layTargets(1);
    ctx->pollBudget = 2000;
    bool busy = true;
    host().scriptStatus([&busy](uint64_t, uint64_t) { return busy ? kStatusBusy : 0u; });
    ASSERT_EQ(CaptureSingleTo(ctx, 1, 0), 1);
    InterruptService service(armedBlock);

    service.end();
    atMsAfterStart(45);
    EXPECT_EQ(GetCaptureStatus(ctx), 1) << "board still busy";
    busy = false;
    EXPECT_EQ(GetCaptureStatus(ctx), 0);
    EXPECT_EQ(ctx->captureState, 0);
}

/* A two-field ring: no frame is done before the service has counted one;
 * the last frame ends once the board is not busy and the frame time has
 * passed. */
TEST_F(Acquisition, FamilyBRingReportsFramesDone)
{
    constexpr int32_t kRingStart = 2;
    start(1022);
    layTargets(1);
    board.ringMode = kRing;
    board.ringStart = kRingStart;
    board.framesDone = kNotWritten;
    ASSERT_EQ(CaptureSingleTo(ctx, 1, 0), 1);
    ASSERT_EQ(arms.size(), 1u);
    EXPECT_EQ(arms[0].mode, kRing);
    EXPECT_EQ(host().writesTo(0x40), (Writes{{0x40, 0x01FCA68C}}));
    EXPECT_EQ(armedBlock->runValue & (1u << 13), 1u << 13);
    InterruptService service(armedBlock);

    atMsAfterStart(5);
    EXPECT_EQ(GetCaptureStatus(ctx), 1);
    EXPECT_EQ(board.framesDone, kNotWritten) << "no frame counted yet";

    service.frameArrived(true);
    atMsAfterStart(20);
    EXPECT_EQ(GetCaptureStatus(ctx), 1);
    EXPECT_EQ(board.framesDone, 2);

    service.frameArrived(true);
    service.end();
    host().clearCalls();
    atMsAfterStart(25);
    EXPECT_EQ(GetCaptureStatus(ctx), 1) << "frame time not over";
    EXPECT_EQ(board.framesDone, 2);
    atMsAfterStart(40);
    EXPECT_EQ(GetCaptureStatus(ctx), 0);
    EXPECT_EQ(board.framesDone, 3);
    EXPECT_EQ(host().readsOf(0x40), 2u) << "the busy bit is read on the last frame";
    EXPECT_TRUE(host().writes().empty());
    EXPECT_EQ(ctx->captureState, 0);
}

/* A continuous acquisition reports -1 until it is stopped. */
TEST_F(Acquisition, ContinuousRunsUntilStopped)
{
    for (int32_t type : {1010, 1022}) {
        SCOPED_TRACE(type);
        start(type);
        ASSERT_EQ(CaptureSingleTo(ctx, -3, 0), 1);
        host().clearCalls();
        host().advanceUs(500 * kMs);
        EXPECT_EQ(GetCaptureStatus(ctx), -1);
        EXPECT_TRUE(host().calls().empty());
        EXPECT_EQ(StopCapture(ctx), 1);
        EXPECT_EQ(GetCaptureStatus(ctx), 0);
        EXPECT_EQ(board.acqMode, 255);
        TearDown();
    }
}

} // namespace
