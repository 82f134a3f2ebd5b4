/* Capture start: an acquisition from the video input into the buffer or the
 * screen target.
 *
 * A start stops a running continuous acquisition, holds a family A board
 * stopped while its window is reloaded, chooses the target, programs the
 * window and the target address, fills the TransferBlock, arms the host's
 * interrupt service and then writes the start values: registers 0x44 and
 * 0x48 on family A, register 0x40 on family B. */
#include <cstdint>

#include "capture/arming.h"
#include "capture/capture.h"
#include "core/board_types.h"
#include "core/host_clock.h"
#include "core/param_index.h"
#include "core/register_file.h"
#include "core/transfer.h"
#include "core/vocabulary.h"
#include "core/wrap32.h"
#include "pcigrab/host.h"

namespace pcigrab {

namespace {

/* TransferBlock.boardClass of a family A acquisition. */
constexpr int16_t kClassFamilyASingle = 2;
constexpr int16_t kClassFamilyAContinuous = 3;

constexpr int16_t kRunSingleMode = 1;

bool continuousMode(const BoardInfo *board)
{
    return board->acqMode == kAcqContinuous;
}

/* Family A, window to be reloaded: bit 16 of 0x44 loads it with the next
 * write of 0x44, and the board is held stopped through 0x48 meanwhile. */
void holdStoppedForWindowLoad(RegisterFile &r)
{
    r.setBits(Reg::R44, r44::kAWindowLoad);
    r.clearBits(Reg::R48, r48::kARun | r48::kARunSpare);
    r.setBits(Reg::R48, r48::kAStopped);
    r.write(Reg::R48);
}

/* Made for every target code, before the code is examined. */
void prepareByBoardType(DriverContext *ctx, const BoardTraits &traits, int32_t target)
{
    const BoardInfo *board = ctx->board;
    bool screen = target == kTargetScreen;
    bool dirty = board->windowDirty != 0;
    RegisterFile r = regs(ctx);

    if (traits.screenSelect == ScreenSelect::Reg4CBit3) {
        if (!dirty)
            return;
        holdStoppedForWindowLoad(r);
        r.putBits(Reg::R4C, r4c::kScreenTarget1010, screen);
        r.write(Reg::R4C);
        return;
    }
    if (traits.screenSelect == ScreenSelect::Reg4CBit5ForBuffer && dirty) {
        holdStoppedForWindowLoad(r);
        r.putBits(Reg::R4C, r4c::kNotScreen1011, !screen);
        if (screen && traits.screenKeepsLoadBit)
            r.clearBits(Reg::R44, r44::kAWindowLoad);
        r.write(Reg::R44);
        r.write(Reg::R4C);
        return;
    }
    /* Rides on the next write of 0x40. */
    r.putBits(Reg::R40, r40::kScreenTarget, screen);
}

struct CaptureTarget {
    TargetBlock *block;
    int32_t frame;
};

/* Chooses the target block and frame of a target code and sets the source
 * bits it asks for. False for a code that is not a capture target. */
bool selectCaptureTarget(DriverContext *ctx, const BoardTraits &traits, int32_t target, int32_t frame,
                         CaptureTarget &out)
{
    BoardInfo *board = ctx->board;
    RegisterFile r = regs(ctx);
    int32_t syncSource = board->captureParam[cparam::kSyncSource];

    switch (target) {
    case kTargetScreen:
        out = {&board->screenTarget, 0};
        SelectSyncSource(ctx, traits, syncSource);
        return true;
    case kTargetBuffer: {
        TransferBlock *tb = transferBlock(ctx);
        setCurrentFrame(tb, frame);
        tb->frameIndex = board->firstFrameIndex;
        out = {&board->bufferTarget, frame};
        if (!isFamilyA(traits)) {
            r.setBits(Reg::R40, r40::kSource9);
            /* Boards with a 10-bit format: bit 5 says whether the buffer
             * takes the 8-bit grey format. */
            if (traits.tenBitFormat)
                r.putBits(Reg::R40, r40::kScreenTarget, board->captureParam[cparam::kBufferFormat] == kFormatGrey8);
        }
        SelectSyncSource(ctx, traits, syncSource);
        return true;
    }
    case kTargetContinuousSync:
        board->acqMode = kAcqContinuous;
        out = {&board->bufferTarget, frame};
        SelectSyncSource(ctx, traits, syncSource);
        return true;
    case kTargetContinuousFixed:
        board->acqMode = kAcqContinuous;
        r.clearBits(Reg::R40, r40::kSource8 | r40::kSource10);
        r.setBits(Reg::R40, r40::kSource9);
        out = {&board->bufferTarget, frame};
        return true;
    default:
        return false;
    }
}

/* Family A: registers 0x44 (interrupt enable) and 0x48 (run control). */
int32_t familyAStart(DriverContext *ctx, const BoardTraits &traits)
{
    BoardInfo *board = ctx->board;
    TransferBlock *tb = transferBlock(ctx);
    bool group1011 = traits.runBit21;
    RegisterFile r = regs(ctx);

    r.clearBits(Reg::R44, r44::kAIrqEnable);
    tb->reg44Value = r.shadow(Reg::R44);

    r.clearBits(Reg::R48, r48::kARun | r48::kARunSpare | r48::kARun1011);
    r.setBits(Reg::R48, r48::kAStopped);
    tb->startValue = r.shadow(Reg::R48);
    if (group1011) {
        r.setBits(Reg::R48, r48::kARun1011);
        tb->reg44Value = r.shadow(Reg::R48);
    }

    if (board->acqMode == kAcqSingle) {
        ctx->captureState = kCaptureSingle;
        tb->boardClass = kClassFamilyASingle;
    } else {
        tb->boardClass = kClassFamilyAContinuous;
        ctx->captureState = kCaptureContinuous;
    }

    r.clearBits(Reg::R48, r48::kARunSpare | r48::kAStopped);
    r.setBits(Reg::R48, r48::kARun);
    r.setBits(Reg::R44, r44::kAIrqEnable);
    tb->runValue = r.shadow(Reg::R48);

    armInterruptService(ctx);
    r.putBits(Reg::R44, r44::kAIrqEnable, interruptMayBeEnabled(ctx));
    WaitFrameStart(ctx, traits);
    r.write(Reg::R44);
    r.write(Reg::R48);

    r.clearBits(Reg::R44, r44::kAIrqEnable);
    if (group1011) {
        r.setBits(Reg::R48, r48::kARun1011);
        tb->reg44Value = r.shadow(Reg::R48);
    }
    board->captureStartTick = static_cast<int32_t>(hostTickMs());
    return 1;
}

/* The shortest run time of a family B acquisition: one frame, or half of
 * one for a one-field scan when the host asks for it. */
int32_t familyBFrameTimeout(const BoardInfo *board, const TransferBlock *tb)
{
    if (tb->interlaced == 0 && board->halfFrameTime == 1)
        return board->frameTimeMs / 2;
    return board->frameTimeMs;
}

/* Family B, an acquisition that ends by itself: the interrupt service
 * switches the run bits from startValue to runValue; the board starts with
 * bit 13 set. */
int32_t familyBStartSingle(DriverContext *ctx, const BoardTraits &traits)
{
    BoardInfo *board = ctx->board;
    TransferBlock *tb = transferBlock(ctx);
    RegisterFile r = regs(ctx);

    ctx->captureState = kCaptureSingle;
    r.clearBits(Reg::R40, r40::kIrqEnable | r40::kRunSingle | r40::kRunRing);
    tb->startValue = r.shadow(Reg::R40);
    r.setBits(Reg::R40, r40::kIrqEnable);

    ctx->frameTimeout = familyBFrameTimeout(board, tb);

    bool ring = runMode(tb) == kRingMode;
    r.putBits(Reg::R40, r40::kRunSingle, !ring);
    r.putBits(Reg::R40, r40::kRunRing, ring);
    tb->runValue = r.shadow(Reg::R40);

    r.clearBits(Reg::R40, r40::kRunSingle);
    r.setBits(Reg::R40, r40::kRunRing);

    armInterruptService(ctx);
    r.putBits(Reg::R40, r40::kIrqEnable, interruptMayBeEnabled(ctx));
    if (board->windowDirty != 0)
        WaitFrameStart(ctx, traits);
    r.write(Reg::R40);

    uint32_t tick = hostTickMs();
    ctx->startTick = static_cast<int32_t>(tick);
    board->captureStartTick = static_cast<int32_t>(tick);
    return 1;
}

/* Family B, continuous: the board runs on bit 13 without the interrupt
 * service. */
int32_t familyBStartContinuous(DriverContext *ctx)
{
    RegisterFile r = regs(ctx);
    ctx->captureState = kCaptureContinuous;
    r.clearBits(Reg::R40, r40::kIrqEnable | r40::kRunSingle);
    r.setBits(Reg::R40, r40::kRunRing);
    r.write(Reg::R40);
    return 1;
}

int32_t familyBStart(DriverContext *ctx, const BoardTraits &traits)
{
    const BoardInfo *board = ctx->board;
    if (board->captureParam[cparam::kScanMode] == kScanSeparateFields)
        regs(ctx).setBits(Reg::R40, r40::kTwoField);
    switch (board->acqMode) {
    case kAcqSingle:
        return familyBStartSingle(ctx, traits);
    case kAcqContinuous:
        return familyBStartContinuous(ctx);
    default:
        /* Nothing is started; the board keeps what it does. */
        return 1;
    }
}

} // namespace

void PrepareTransferBlock(DriverContext *ctx, int32_t frame)
{
    const BoardInfo *board = ctx->board;
    TransferBlock *tb = transferBlock(ctx);
    uint8_t interlaced = scanHasTwoFields(board->captureParam[cparam::kScanMode]) ? 1 : 0;

    tb->interlaced = interlaced;
    /* Low four bits of the bus number in bits 4-7, slot code in bits 0-3. */
    tb->unitCode = static_cast<int16_t>(((board->pciLocation & 0x1E0) >> 1) | (board->slotCode & 0xF));
    setFrameCount(tb, 0);
    tb->frameIndex = board->firstFrameIndex;
    uint32_t grabs = static_cast<uint32_t>(board->captureParam[1]) + 1u;
    tb->fieldsPerGrab = static_cast<int16_t>(grabs << interlaced);
    if (board->ringMode == kRingMode) {
        setRunMode(tb, kRingMode);
        tb->frameTarget = add32(frame, board->ringStart);
        tb->frameIndex = board->firstFrameIndex;
    } else {
        setRunMode(tb, kRunSingleMode);
        tb->frameTarget = interlaced == 1 ? 2 : 1;
    }
}

int32_t CaptureSingleTo(DriverContext *ctx, int32_t target, int32_t frame)
{
    BoardInfo *board = ctx->board;
    if (continuousMode(board) && ctx->captureState != kCaptureIdle)
        StopCapture(ctx);

    const BoardTraits &traits = traitsOf(*board);
    prepareByBoardType(ctx, traits, target);
    CaptureTarget chosen{};
    if (!selectCaptureTarget(ctx, traits, target, frame, chosen))
        return -1;

    if (board->windowDirty != 0)
        ProgramWindow(ctx, traits, target);
    ProgramTargetAddress(ctx, traits, chosen.block, chosen.frame);
    regs(ctx).setBits(Reg::R40, r40::kToMemory);

    PrepareTransferBlock(ctx, chosen.frame);
    return isFamilyA(traits) ? familyAStart(ctx, traits) : familyBStart(ctx, traits);
}

} // namespace pcigrab
