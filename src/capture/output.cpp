/* Output from memory and single-frame transfers.
 *
 * Both run the board from a frame held in memory: bit 2 of register 0x40,
 * which a capture start sets, is cleared. CaptureSingleFrom starts the
 * output from the buffer target on the boards that have it; TransferFrame
 * moves one frame of either target and, for an acquisition that ends by
 * itself, waits for its end and gives register 0x40 back its value at
 * entry. */
#include <cstdint>

#include "capture/arming.h"
#include "capture/capture.h"
#include "core/board_types.h"
#include "core/host_clock.h"
#include "core/param_index.h"
#include "core/register_file.h"
#include "core/transfer.h"
#include "core/vocabulary.h"
#include "pcigrab/host.h"

namespace pcigrab {

namespace {

constexpr int32_t kOutputFixedSource = -2;
constexpr int32_t kOutputSyncSource = 1;
constexpr uint16_t kTransferModeRefused = 1;
constexpr uint32_t kTransferSettleMs = 20;
/* The completion wait of a transfer gives up after this many frame
 * periods, and never sooner than kTransferMinimumWaitMs. */
constexpr int32_t kTransferWaitFrames = 10;
constexpr int32_t kTransferMinimumWaitMs = 100;

/* Waits for the field bit to reach `level`: one read, then at most
 * limit + 1 tests, each followed by a new read. */
void waitFieldBit(const RegisterFile &r, int32_t limit, bool level)
{
    uint32_t s = r.readStatus();
    if (limit < 0)
        return;
    int64_t maxTests = static_cast<int64_t>(limit) + 1;
    for (int64_t tests = 1;; ++tests) {
        if (((s & status::kField) != 0) == level)
            return;
        s = r.readStatus();
        if (tests >= maxTests)
            return;
    }
}

/* An output in a two-field scan starts on the first field of a frame: if
 * the parity bit says the second one is current, let one field pair pass.
 * Each half of the wait is bounded by pollBudget tests. */
void alignOutputToFrame(DriverContext *ctx)
{
    const RegisterFile r = regs(ctx);
    if ((r.readStatus() & status::kParity) == 0)
        return;
    waitFieldBit(r, ctx->pollBudget, true);
    waitFieldBit(r, ctx->pollBudget, false);
}

/* Output from memory that ends by itself: the interrupt service switches
 * from startValue to runValue (bit 3). */
int32_t outputStartSingle(DriverContext *ctx)
{
    BoardInfo *board = ctx->board;
    TransferBlock *tb = transferBlock(ctx);
    RegisterFile r = regs(ctx);

    r.clearBits(Reg::R40, r40::kIrqEnable);
    ctx->captureState = kCaptureSingle;
    tb->startValue = r.shadow(Reg::R40);
    r.setBits(Reg::R40, r40::kIrqEnable);
    tb->runValue = r.shadow(Reg::R40);

    armInterruptService(ctx);
    if (isFieldPairScan(board->captureParam[cparam::kScanMode]))
        alignOutputToFrame(ctx);
    r.putBits(Reg::R40, r40::kIrqEnable, interruptMayBeEnabled(ctx));
    r.write(Reg::R40);
    r.write(Reg::R40);
    if (!externalSync(board))
        WaitFieldPolarity(ctx, 1);
    return 1;
}

/* Continuous output or transfer: runs on bit 13 without the interrupt
 * service. */
int32_t runContinuously(DriverContext *ctx)
{
    RegisterFile r = regs(ctx);
    r.clearBits(Reg::R40, r40::kIrqEnable | r40::kRunSingle);
    r.setBits(Reg::R40, r40::kRunRing);
    ctx->captureState = kCaptureContinuous;
    r.write(Reg::R40);
    return 1;
}

int32_t transferWaitLimitMs(const BoardInfo *board)
{
    int32_t limit = kTransferWaitFrames * static_cast<int32_t>(board->frameTimeMs);
    return limit < kTransferMinimumWaitMs ? kTransferMinimumWaitMs : limit;
}

/* Polls the capture status until the interrupt service has ended the
 * transfer and the status confirms it. False when about ten frame periods
 * have passed since the start without that. */
bool awaitTransferEnd(DriverContext *ctx, uint32_t startTick)
{
    uint32_t limit = static_cast<uint32_t>(transferWaitLimitMs(ctx->board));
    while (GetCaptureStatus(ctx) != 0) {
        if (hostTickMs() - startTick >= limit)
            return false;
    }
    return true;
}

/* One frame that ends by itself. Returns with 0x40 back at `restore`. */
int32_t transferSingleFrame(DriverContext *ctx, uint32_t restore)
{
    BoardInfo *board = ctx->board;
    TransferBlock *tb = transferBlock(ctx);
    RegisterFile r = regs(ctx);

    ctx->captureState = kCaptureSingle;
    tb->unitCode = static_cast<int16_t>(board->slotCode);
    setFrameCount(tb, 0);
    tb->frameIndex = board->firstFrameIndex;
    setRunMode(tb, 1);
    r.clearBits(Reg::R40, r40::kRunSingle);
    r.setBits(Reg::R40, r40::kIrqEnable | r40::kRunRing);
    tb->runValue = r.shadow(Reg::R40);

    armInterruptService(ctx);
    WaitFrameStart(ctx);
    r.putBits(Reg::R40, r40::kIrqEnable, interruptMayBeEnabled(ctx));
    r.write(Reg::R40);
    uint32_t startTick = hostTickMs();
    sleepMs(kTransferSettleMs);
    WaitFrameStart(ctx);

    bool ended = awaitTransferEnd(ctx, startTick);
    if (!ended)
        StopCapture(ctx);
    r.assign(Reg::R40, restore);
    r.write(Reg::R40);
    return ended ? 1 : 0;
}

} // namespace

int32_t CaptureSingleFrom(DriverContext *ctx, int32_t code, int32_t frame)
{
    BoardInfo *board = ctx->board;
    if (!traitsOf(*board).outputFromMemory)
        return -1;
    RegisterFile r = regs(ctx);

    switch (code) {
    case kOutputFixedSource:
        r.clearBits(Reg::R40, r40::kSource8 | r40::kSource9);
        r.setBits(Reg::R40, r40::kSource10);
        break;
    case kOutputSyncSource:
        r.clearBits(Reg::R40, r40::kScreenTarget);
        SelectSyncSource(ctx, board->captureParam[cparam::kSyncSource]);
        setCurrentFrame(transferBlock(ctx), frame);
        break;
    default:
        return -1;
    }

    if (board->windowDirty != 0)
        ProgramWindow(ctx, code);
    ProgramTargetAddress(ctx, &board->bufferTarget, frame);
    PrepareTransferBlock(ctx, frame);

    r.clearBits(Reg::R40, r40::kToMemory | r40::kRunSingle);
    r.setBits(Reg::R40, r40::kRunRing);
    switch (board->acqMode) {
    case kAcqSingle:
        return outputStartSingle(ctx);
    case kAcqContinuous:
        return runContinuously(ctx);
    default:
        return 1;
    }
}

int32_t TransferFrame(DriverContext *ctx, int32_t transferMode, int32_t target, int32_t frame)
{
    BoardInfo *board = ctx->board;
    RegisterFile r = regs(ctx);
    uint32_t atEntry = r.shadow(Reg::R40);

    if ((static_cast<uint32_t>(transferMode) & 0xFFFFu) == kTransferModeRefused)
        return -1;

    TargetBlock *block = nullptr;
    int32_t frameNumber = 0;
    switch (target) {
    case kTargetBoard:
        return 1;
    case kTargetScreen:
        block = &board->screenTarget;
        break;
    case kTargetBuffer:
        block = &board->bufferTarget;
        frameNumber = static_cast<int16_t>(static_cast<uint32_t>(frame) & 0xFFFFu);
        break;
    default:
        return -1;
    }

    if (board->windowDirty != 0)
        ProgramWindow(ctx, target);
    ProgramTargetAddress(ctx, block, frameNumber);

    r.clearBits(Reg::R40, r40::kToMemory | r40::kIrqEnable | r40::kSource8 | r40::kRunSingle);
    r.setBits(Reg::R40, r40::kSource9 | r40::kSource10 | r40::kRunRing);
    transferBlock(ctx)->startValue = r.shadow(Reg::R40);

    switch (board->acqMode) {
    case kAcqSingle:
        return transferSingleFrame(ctx, atEntry);
    case kAcqContinuous:
        return runContinuously(ctx);
    default:
        return 1;
    }
}

} // namespace pcigrab
