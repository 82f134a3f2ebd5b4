/* Capture status and stop, and the waits that follow the video fields.
 *
 * The host's interrupt service clears TransferBlock.runMode when its share
 * of an acquisition is over; on the listed family B boards the status poll
 * also checks the busy bit (9) and the time since the start before it puts
 * the control registers back to idle. The field waits are bounded by a
 * number of status reads sized by the calibrated pollBudget. */
#include <cstdint>

#include "capture/capture.h"
#include "core/board_types.h"
#include "core/capture_settings.h"
#include "core/host_clock.h"
#include "core/register_file.h"
#include "core/transfer.h"
#include "core/vocabulary.h"
#include "core/wrap32.h"
#include "pcigrab/host.h"

namespace pcigrab {

namespace {

/* From this budget on the host reads fast enough for the busy bit to be
 * worth testing at the end of a family B acquisition. */
constexpr int32_t kBusyTestBudget = 2000;
/* The family B end by the clock alone allows this much slack. */
constexpr int64_t kClockOnlySlackMs = 6;
constexpr int32_t kStopBusyTimeoutMs = 50;
constexpr uint32_t kStopSettleMs = 30;
constexpr uint16_t kIrqDisarm = 0;

/* Signed difference of two host ticks. */
int32_t elapsedSince(uint32_t t0)
{
    return static_cast<int32_t>(hostTickMs() - t0);
}

bool busyBit(uint32_t statusWord)
{
    return (statusWord & status::kBusy) != 0;
}

/* Family A: interrupt off, then the 0x48 control to its stopped value. */
void stopFamilyA(DriverContext *ctx)
{
    RegisterFile r = regs(ctx);
    r.clearBits(Reg::R44, r44::kAIrqEnable);
    r.write(Reg::R44);
    r.clearBits(Reg::R48, r48::kARun | r48::kARunSpare);
    r.setBits(Reg::R48, r48::kAStopped);
    r.write(Reg::R48);
}

/* Types 1010, 1011, 1013 and 1014 wait one more field pair when the parity
 * bit is set; 1012, 1021 and every other type when it is clear. */
bool needsExtraFieldPair(const BoardTraits &traits, uint32_t statusWord)
{
    bool parity = (statusWord & status::kParity) != 0;
    return traits.parityHighFirst ? parity : !parity;
}

struct Progress {
    int32_t busy;
    int32_t progress;
    bool eligible;
};

/* Two-field ring: a frame counted and the last frame's transfer done. */
void testInterlacedRing(DriverContext *ctx, const TransferBlock *tb, int32_t current, int16_t count, Progress &p)
{
    int32_t target = tb->frameTarget;
    if (static_cast<uint16_t>(count) == 0)
        p.eligible = false;
    else if (add32(current, 1) == target)
        p.busy = 1;
    if (current == target) {
        bool boardBusy = busyBit(regs(ctx).readStatus());
        p.eligible = !boardBusy && p.busy != 1;
    }
}

/* One-field ring: on the last frame wait (bounded) for the board to finish;
 * one below it, step the frame on. */
void testFrameRing(DriverContext *ctx, TransferBlock *tb, int32_t current, Progress &p)
{
    const RegisterFile r = regs(ctx);
    if (current == tb->frameTarget && !(ctx->board->noWaitFlag > 0)) {
        uint32_t t0 = hostTickMs();
        while (elapsedSince(t0) <= ctx->frameTimeout) {
            if (!busyBit(r.readStatus()))
                break;
        }
    }
    if (add32(current, 1) == loadShared(tb->frameTarget)) {
        p.busy = 1;
        setCurrentFrame(tb, add32(currentFrame(tb), 1));
    }
    const int32_t previous = sub32(current, 1);
    p.progress = previous < 0 ? 0 : previous;
}

/* Has the acquisition lasted frameTimeout? With a slow host the clock alone
 * decides (with some slack); with a fast one the busy bit must be clear too. */
void testRunTime(DriverContext *ctx, Progress &p)
{
    int64_t elapsed = elapsedSince(static_cast<uint32_t>(ctx->startTick));
    if (ctx->pollBudget < kBusyTestBudget) {
        if (elapsed + kClockOnlySlackMs < ctx->frameTimeout)
            p.eligible = false;
        return;
    }
    if (busyBit(regs(ctx).readStatus()))
        p.eligible = false;
    else if (elapsed < ctx->frameTimeout)
        p.eligible = false;
}

/* Back to the idle register values. On family B the 0x40 change rides on
 * the next write of that register. */
void retireAcquisition(DriverContext *ctx, const BoardTraits &traits, TransferBlock *tb)
{
    ctx->captureState = kCaptureIdle;
    setFrameCount(tb, 0);
    RegisterFile r = regs(ctx);
    if (isFamilyA(traits)) {
        stopFamilyA(ctx);
        r.write(Reg::R44);
    } else {
        r.clearBits(Reg::R40, r40::kIrqEnable | r40::kRunSingle | r40::kRunRing);
        r.setBits(Reg::R40, r40::kToMemory);
    }
}

} // namespace

void WaitFieldPolarity(DriverContext *ctx, uint8_t level)
{
    const RegisterFile r = regs(ctx);
    int64_t limit = 2 * static_cast<int64_t>(ctx->pollBudget);
    uint32_t s = r.readStatus();
    if (limit < 0)
        return;
    for (int64_t tests = 1;; ++tests) {
        if (((s & status::kField) != 0 ? 1 : 0) == level)
            return;
        s = r.readStatus();
        if (tests >= limit + 1)
            return;
    }
}

void WaitFrameStart(DriverContext *ctx, const BoardTraits &traits)
{
    const BoardInfo *board = ctx->board;
    if (!hasPciLocation(board) || board->noWaitFlag > 0)
        return;
    if (isFamilyA(traits))
        WaitFieldPolarity(ctx, 1);
    WaitFieldPolarity(ctx, 0);
    if (board->captureParam[1] % 2 == 0 && !isFieldPairScan(board->captureParam[10]))
        return;
    if (needsExtraFieldPair(traits, ctx->lastStatus)) {
        WaitFieldPolarity(ctx, 1);
        WaitFieldPolarity(ctx, 0);
    }
}

int32_t GetCaptureStatus(DriverContext *ctx)
{
    if (ctx->captureState != kCaptureSingle)
        return ctx->captureState;

    const BoardInfo *board = ctx->board;
    TransferBlock *tb = transferBlock(ctx);
    int32_t current = currentFrame(tb);
    int16_t count = frameCount(tb);
    Progress p{runMode(tb), current, true};
    bool ring = board->ringMode == kRingMode;
    const BoardTraits &traits = traitsOf(*board);

    if (traits.progressTests && !externalSync(board)) {
        if (ring && tb->interlaced == 1)
            testInterlacedRing(ctx, tb, current, count, p);
        else if (ring)
            testFrameRing(ctx, tb, current, p);
        if (p.busy == 0)
            testRunTime(ctx, p);
    }

    bool running = p.busy != 0 || !p.eligible;
    if (ring && p.eligible)
        ctx->board->framesDone = add32(p.progress, 1);
    if (running)
        return 1;
    retireAcquisition(ctx, traits, tb);
    return 0;
}

int32_t StopCapture(DriverContext *ctx)
{
    BoardInfo *board = ctx->board;
    RegisterFile r = regs(ctx);
    if (board->captureParam[10] == kScanSeparateFields)
        r.clearBits(Reg::R40, r40::kTwoField);
    const BoardTraits &traits = traitsOf(*board);
    WaitFrameStart(ctx, traits);
    uint32_t t0 = hostTickMs();
    if (isFamilyA(traits)) {
        stopFamilyA(ctx);
        WaitFrameStart(ctx, traits);
        sleepMs(kStopSettleMs);
    } else {
        r.clearBits(Reg::R40, r40::kIrqEnable | r40::kSource9 | r40::kRunSingle | r40::kRunRing);
        r.setBits(Reg::R40, r40::kToMemory);
        r.write(Reg::R40);
        uint32_t s = r.readStatus();
        while (elapsedSince(t0) <= kStopBusyTimeoutMs && busyBit(s))
            s = r.readStatus();
    }
    TransferBlock *tb = transferBlock(ctx);
    if (board->ringMode == kRingMode)
        SetIRQNum(kIrqDisarm, tb);
    setFrameCount(tb, 0);
    ctx->eventLatch = 0;
    ctx->captureState = kCaptureIdle;
    return 1;
}

} // namespace pcigrab
