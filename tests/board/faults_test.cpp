/* The ways a board fails, switched on in the model: every export they touch
 * must still come back, within its bound in virtual time. */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "driver_fixture.h"

namespace simtest {
namespace {

/* Bounds in virtual microseconds. A signal query gives up after 240 ms; a
 * field wait after about 3 1/3 frame periods of status reads, and a frame
 * start or a stop makes up to three of them plus a 50 ms busy wait; a
 * frame transfer waits ten frame periods for its end and then stops. */
constexpr uint64_t kSignalQueryUs = 250'000;
// For a 40 ms frame period a field wait is about 133 ms, so three of them and the 50 ms busy wait
// come to some 450 ms, which leaves about 50 ms to spare.
constexpr uint64_t kCaptureControlUs = 500'000;
// At 40 ms a frame this covers 400 ms of waiting for the end, with up to 450 ms each for the start
// and the stop: 1,300 ms in all.
constexpr uint64_t kTransferFrameUs = 1'500'000;
constexpr uint64_t kLutLoadUs = 300'000;
constexpr uint32_t kWaitTimeoutMs = 100;
// More than seven frame periods of 40 ms, so a capture that could still end by itself would do so
// while it is being polled.
constexpr uint64_t kPollForUs = 300'000;

using FaultsTest = DriverTest;

// One export call with the exact result it must return and the longest virtual time it may take,
// the bound itself included. The name appears only in failure messages.
struct Call {
    std::string name;
    std::function<int32_t()> call;
    int32_t result;
    uint64_t boundUs;
};

class FaultCalls : public DriverTest {
  protected:
    /* Runs each call, checks its result and the virtual time it took. */
    void runCalls(const std::vector<Call> &calls)
    {
        // The calls run in list order on the same open board, so each starts from the state the
        // one before left. A wrong result or a late return doesn't stop the list.
        for (const Call &c : calls) {
            int32_t result = 0;
            const uint64_t took = timed([&] { result = c.call(); });
            EXPECT_EQ(result, c.result) << c.name;
            EXPECT_LE(took, c.boundUs) << c.name;
        }
    }

    /* A capture that must stay running: every poll answers 1 at once. */
    void expectCaptureKeepsRunning(DriverContext *ctx)
    {
        const uint64_t t0 = now();
        // The wait between polls moves virtual time on so that fields can pass. A failed assertion
        // leaves only this helper; the calling test goes on.
        while (now() - t0 < kPollForUs) {
            int32_t status = 0;
            const uint64_t took = timed([&] { status = driver().GetCaptureStatus(ctx); });
            ASSERT_EQ(status, 1);
            ASSERT_LE(took, kCaptureControlUs);
            ZizirUv(5);
        }
    }
};

TEST_F(FaultCalls, WithoutSignalEveryQueryAndWaitEndsInItsBound)
{
    for (int32_t type : {1030, 1010}) {
        SCOPED_TRACE(type);
        BoardConfig config;
        config.type = type;
        auto board = makeBoard(config);
        DriverContext *ctx = open(board);
        ASSERT_NE(ctx, nullptr);
        // Set after the open, so that the open itself still sees a signal. The second argument is
        // the virtual time from which the fault holds, and 0 makes it hold at once.
        board->setFault(Fault::NoSignal, 0);
        DriverLoader &d = driver();
        // The capture start has to come last, because the polling that follows expects a running
        // acquisition. A frame start is allowed two time-outs, 2 * 100 ms + 1 ms = 201 ms, where a
        // field edge gets one.
        runCalls({
            {"signal ready", [&] { return d.GetSignalParam(ctx, 1); }, 0, kSignalQueryUs},
            {"signal bit 6", [&] { return d.GetSignalParam(ctx, 2); }, -1, kSignalQueryUs},
            {"measurement", [&] { return d.GetSignalParam(ctx, 3); }, 0, kSignalQueryUs + kCaptureControlUs},
            {"signal state", [&] { return d.GetSignalParam(ctx, 7); }, 0, 1'000},
            {"field edge", [&] { return d.WaitSignalEvent(ctx, 1, kWaitTimeoutMs); }, 0, kWaitTimeoutMs * 1000 + 1000},
            {"frame start", [&] { return d.WaitSignalEvent(ctx, 2, kWaitTimeoutMs); }, 0,
             2 * kWaitTimeoutMs * 1000 + 1000},
            {"state change", [&] { return d.WaitSignalEvent(ctx, 5 | (1 << 16), kWaitTimeoutMs); }, 1, 10'000},
            {"capture start", [&] { return d.CaptureSingleTo(ctx, 1, 0); }, 1, kCaptureControlUs},
        });
        expectCaptureKeepsRunning(ctx);
        // The stop comes first so that the transfer begins on an idle board; its 0 is the answer
        // of a transfer that gave up.
        runCalls({
            {"stop", [&] { return d.StopCapture(ctx); }, 1, kCaptureControlUs},
            {"transfer frame", [&] { return d.TransferFrame(ctx, 0, 1, 0); }, 0, kTransferFrameUs},
        });
        EXPECT_EQ(board->dmaStats().linesWritten, 0u);
    }
}

TEST_F(FaultCalls, SignalLostInTheMiddleOfACaptureLeavesItRunningUntilStopped)
{
    auto board = makeBoard(1022);
    DriverContext *ctx = open(board);
    ASSERT_NE(ctx, nullptr);
    DriverLoader &d = driver();
    ASSERT_EQ(d.CaptureSingleTo(ctx, 1, 0), 1);
    /* Lost during the first field the board transfers. */
    const int64_t n = board->fieldIndexAt(now());
    // The fault lies in the future when it is set and takes hold while the helper below polls.
    // Setting it to 0 would instead test a capture that never had a signal.
    board->setFault(Fault::NoSignal, board->fieldStartUs(n + 2) + 5'000);
    expectCaptureKeepsRunning(ctx);
    runCalls({{"stop", [&] { return d.StopCapture(ctx); }, 1, kCaptureControlUs}});
    // The driver's answer and the board's own state are checked separately, since a driver could
    // report idle while the board still acquires.
    EXPECT_EQ(d.GetCaptureStatus(ctx), 0);
    EXPECT_FALSE(board->acquiring());
}

TEST_F(FaultCalls, StuckHandshakeGivesAZeroMeasurementAfter240Ms)
{
    for (int32_t type : {1030, 1010}) {
        SCOPED_TRACE(type);
        auto board = makeBoard(type);
        DriverContext *ctx = open(board);
        ASSERT_NE(ctx, nullptr);
        board->setFault(Fault::HandshakeStuck, 0);
        runCalls(
            {{"measurement", [&] { return driver().GetSignalParam(ctx, 3); }, 0, kSignalQueryUs + kCaptureControlUs}});
        // With the fault cleared, the same open board must measure again, which shows that the
        // time-out left nothing behind that needs a new open.
        board->clearFault(Fault::HandshakeStuck);
        EXPECT_EQ(driver().GetSignalParam(ctx, 3), 625);
    }
}

TEST_F(FaultCalls, StuckBusyBitKeepsAFamilyBCaptureRunningAndTheStopBounded)
{
    auto board = makeBoard(1030);
    DriverContext *ctx = open(board);
    ASSERT_NE(ctx, nullptr);
    DriverLoader &d = driver();
    board->setFault(Fault::BusyStuck, 0);
    ASSERT_EQ(d.CaptureSingleTo(ctx, 1, 0), 1);
    expectCaptureKeepsRunning(ctx);
    // Checked before the stop: the service has already ended the acquisition, so the status of 1
    // seen above comes from the busy bit alone.
    EXPECT_EQ(board->isr().ended, 1u) << "the interrupt service did end it";
    runCalls({{"stop", [&] { return d.StopCapture(ctx); }, 1, kCaptureControlUs}});
}

TEST_F(FaultCalls, InterruptServiceThatNeverEndsLeavesCapturesRunningAndTransfersBounded)
{
    for (int32_t type : {1040, 1010}) {
        SCOPED_TRACE(type);
        auto board = makeBoard(type);
        DriverContext *ctx = open(board);
        ASSERT_NE(ctx, nullptr);
        DriverLoader &d = driver();
        board->setFault(Fault::IsrNeverEnds, 0);
        ASSERT_EQ(d.CaptureSingleTo(ctx, 1, 0), 1);
        expectCaptureKeepsRunning(ctx);
        // At least five interrupts shows that the service was being called and did not end the
        // capture, rather than that the board had gone silent.
        EXPECT_GT(board->isr().interrupts, 4u);
        runCalls({
            {"stop", [&] { return d.StopCapture(ctx); }, 1, kCaptureControlUs},
            {"transfer frame", [&] { return d.TransferFrame(ctx, 0, 1, 0); }, 0, kTransferFrameUs},
        });
        // The transfer started an acquisition of its own after the stop above, so idle here means
        // that it also stopped it on giving up.
        EXPECT_EQ(d.GetCaptureStatus(ctx), 0);
    }
}

TEST_F(FaultCalls, TableLoadWithoutFieldBitEndsInItsBound)
{
    auto board = makeBoard(1040);
    DriverContext *ctx = open(board);
    ASSERT_NE(ctx, nullptr);
    board->setFault(Fault::NoSignal, 0);
    std::vector<uint8_t> table(256 * 3, 0x42);
    runCalls({{"table load", [&] { return driver().FillOutLUT(ctx, table.data(), 0, 256); }, 1, kLutLoadUs}});
    // The table is still written when the wait for the field bit runs out. All its bytes are
    // equal, so the check doesn't depend on the order of the components.
    EXPECT_EQ(board->lut()[200][1], 0x42);
}

/* ---- DMA outside host memory ---- */

TEST_F(FaultCalls, DmaProgrammedOutsideHostMemoryWritesNothingAndIsCounted)
{
    auto board = makeBoard(1030);
    DriverContext *ctx = openWithWindow(board, Rect{0, 0, 320, 200});
    ASSERT_NE(ctx, nullptr);
    DriverLoader &d = driver();

    std::vector<std::vector<uint8_t>> before;
    // Copies the bytes, because a region's pointer refers to live memory and would show any later
    // write on both sides of the comparison.
    for (const MemoryRegion &r : VirtualHost::instance().memory().regions())
        before.emplace_back(r.data, r.data + r.bytes);

    /* The host's record names memory that is not there. */
    board->info().bufferTarget.baseAddress = 0x0F000000;
    ASSERT_EQ(d.CaptureSingleTo(ctx, 1, 0), 1);
    ASSERT_NE(waitIdle(ctx), kForever) << "the capture itself completes";
    // One fault is counted for each line of the 320 by 200 window.
    EXPECT_EQ(board->dmaStats().faultLines, 200u);
    EXPECT_EQ(board->dmaStats().firstFaultAddress, 0x0F000000u);

    /* And the fault option: every address the board uses lands outside. */
    board->info().bufferTarget.baseAddress = board->bufferFrameAddress(0);
    board->setFault(Fault::DmaOutside, 0);
    ASSERT_EQ(d.CaptureSingleTo(ctx, 1, 0), 1);
    ASSERT_NE(waitIdle(ctx), kForever);
    // The counter runs on across captures: 200 lines from the first and 200 from this one.
    EXPECT_EQ(board->dmaStats().faultLines, 400u);
    EXPECT_EQ(board->dmaStats().linesWritten, 0u);

    size_t i = 0;
    // Regions are matched with their copies by position, so the list must keep its order and sizes
    // during the test. The index check stops before a region that has no copy.
    for (const MemoryRegion &r : VirtualHost::instance().memory().regions()) {
        ASSERT_LT(i, before.size());
        EXPECT_EQ(std::memcmp(before[i].data(), r.data, r.bytes), 0) << r.name;
        ++i;
    }
}

} // namespace
} // namespace simtest
