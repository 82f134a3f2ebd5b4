/* Opening and closing a board.
 *
 * The open brings the PCI header up (memory space, bus mastering, latency,
 * BAR 0), clears the seven device registers while the 0x40 shadow already
 * holds the base configuration, applies the video and capture defaults,
 * prepares the transfer block for the host's interrupt service and measures
 * how many status reads fit into one frame period. */
#include <cstdint>
#include <cstring>

#include "core/board_types.h"
#include "core/capture_settings.h"
#include "core/host_clock.h"
#include "core/register_file.h"
#include "core/tick_stall.h"
#include "core/transfer.h"
#include "pcigrab/host.h"
#include "setup/board_setup.h"

namespace pcigrab {

namespace {

constexpr uint32_t kZeroFilled = 0x40; /* GlobalAlloc: zero the block */

/* The window every target starts with: the whole 625-line active picture. */
constexpr int32_t kFullWidth = 768;
constexpr int32_t kFullHeight = 576;

/* Board classes the host's interrupt service tells the layouts apart by. */
constexpr int16_t kClassFamilyB = 1;
constexpr int16_t kClassFamilyASingle = 2;

/* Where the control, auxiliary and address registers sit, counted from 0x40. */
constexpr int16_t kFamilyAControlOffset = 8;  /* 0x48 */
constexpr int16_t kFamilyAAuxOffset = 4;      /* 0x44 */
constexpr int16_t kFamilyAAddressOffset = 0;  /* 0x40 */
constexpr int16_t kFamilyBControlOffset = 0;  /* 0x40 */
constexpr int16_t kFamilyBAddressOffset = 16; /* 0x50 */

/* Configuration mechanism 1: enable bit, bus/device in bits 11-23, register. */
constexpr uint32_t kConfigEnable = 0x80000000u;
constexpr unsigned kConfigDeviceShift = 11;

/* The calibrated budget is five thirds of the reads of one frame period. */
constexpr int64_t kBudgetNumerator = 5;
constexpr int64_t kBudgetDenominator = 3;
constexpr int64_t kBudgetMax = INT32_MAX;

void setUpPciHeader(DriverContext *ctx)
{
    RegisterFile r = regs(ctx);
    uint32_t command = r.readHeader(kPciCommand);
    r.writeHeader(kPciCommand, command | kPciCommandMemory | kPciCommandBusMaster);
    r.writeHeader(kPciCacheLatency, kPciLatency248);
    r.writeHeader(kPciBar0, ctx->board->memoryBase);
}

/* Shadows take the initial image (all zero) plus the base configuration of
 * 0x40; the registers get the initial image itself. The base configuration
 * reaches the board with the next write of 0x40. */
void resetRegisters(DriverContext *ctx)
{
    RegisterFile r = regs(ctx);
    constexpr Reg kAll[] = {Reg::R40, Reg::R44, Reg::R48, Reg::R4C, Reg::R50, Reg::R54, Reg::R58};
    for (Reg reg : kAll)
        r.assign(reg, 0);
    r.assign(Reg::R40, r40::kResetShadow);
    for (Reg reg : kAll)
        r.writeValue(reg, 0);
}

void resetRectangles(BoardInfo *board)
{
    SetRect(&board->sourceRect, 0, 0, kFullWidth, kFullHeight);
    board->bufferTarget.rect = board->sourceRect;
    board->screenTarget.rect = board->bufferTarget.rect;
}

void fillTransferBlock(DriverContext *ctx, TransferBlock *tb)
{
    const BoardInfo *board = ctx->board;
    const RegisterFile r = regs(ctx);
    uint32_t location = board->pciLocation & 0x1FFF;

    tb->irqNumber = board->irqNumber;
    tb->statusAddress = kConfigEnable + (location << kConfigDeviceShift) + regOffset(Reg::R40);
    tb->interlaced = scanHasTwoFields(board->captureParam[10]) ? 1 : 0;
    setFrameCount(tb, 0);
    setCurrentFrame(tb, 0);
    /* Low four bits of the bus number in bits 4-7, slot code in bits 0-3. */
    tb->unitCode = static_cast<int16_t>(((board->pciLocation & 0x1E0) >> 1) | (board->slotCode & 0xF));
    tb->frameTarget = tb->interlaced == 1 ? 2 : 1;
    tb->frameIndex = board->firstFrameIndex;
    setRunMode(tb, 0);
    if (isFamilyA(traitsOf(*board))) {
        tb->boardClass = kClassFamilyASingle;
        tb->controlRegOffset = kFamilyAControlOffset;
        tb->startValue = (r.shadow(Reg::R48) & ~(r48::kARun | r48::kARunSpare)) | r48::kAStopped;
        tb->runValue = (r.shadow(Reg::R48) & ~(r48::kARunSpare | r48::kAStopped)) | r48::kARun;
        tb->auxRegOffset = kFamilyAAuxOffset;
        tb->reg44Value = r.shadow(Reg::R44) & ~r44::kAIrqEnable;
        tb->addressRegOffset = kFamilyAAddressOffset;
    } else {
        tb->boardClass = kClassFamilyB;
        tb->controlRegOffset = kFamilyBControlOffset;
        tb->startValue = r.shadow(Reg::R40);
        tb->runValue = r40::kFamilyBRunValue;
        tb->addressRegOffset = kFamilyBAddressOffset;
    }
    tb->fieldOffset = 0;
}

/* Counts the status reads that fit into one frame period. A negative
 * period counts as 0, and a host tick that stops moving ends the count at
 * a ceiling no working host reaches, so that the measurement always ends. */
void calibratePolling(DriverContext *ctx)
{
    int16_t frameTimeMs = ctx->board->frameTimeMs;
    uint32_t period = frameTimeMs < 0 ? 0u : static_cast<uint32_t>(frameTimeMs);
    const RegisterFile r = regs(ctx);

    const uint64_t ceiling = readCeiling(period);
    uint32_t t0 = hostTickMs();
    int64_t count = 0;
    for (;;) {
        r.readStatus();
        if (hostTickMs() - t0 > period)
            break;
        if (static_cast<uint64_t>(++count) >= ceiling)
            break;
    }
    int64_t budget = count * kBudgetNumerator / kBudgetDenominator;
    ctx->pollBudget = static_cast<int32_t>(budget > kBudgetMax ? kBudgetMax : budget);
}

} // namespace

DriverContext *InitImageBoard(BoardInfo *board)
{
    if (board == nullptr || board->signature != PCIGRAB_BOARD_SIGNATURE)
        return nullptr;

    void *block = GlobalAlloc(kZeroFilled, static_cast<uint32_t>(kContextSize));
    if (block == nullptr)
        return nullptr;
    auto *ctx = static_cast<DriverContext *>(block);
    ctx->size = kContextSize;
    ctx->board = board;

    setUpPciHeader(ctx);
    resetRegisters(ctx);
    resetRectangles(board);
    ResetVideoSettings(ctx);
    ResetCaptureSettings(ctx);

    /* The own block is filled even while the record names another one: when
     * that one's context closes, this block takes over and must be whole. */
    std::memset(&ctx->ownTransfer, 0, sizeof ctx->ownTransfer);
    TransferBlock *inUse = transferBlock(ctx);
    fillTransferBlock(ctx, &ctx->ownTransfer);
    if (inUse != &ctx->ownTransfer)
        fillTransferBlock(ctx, inUse);

    ctx->mutex = CreateMutexA(nullptr, 0, nullptr);
    calibratePolling(ctx);
    return ctx;
}

/* Closing writes no register and leaves a running acquisition alone. A
 * record whose transfer pointer names this context's own block is given a
 * null pointer back, so that it can be opened again. */
int32_t ExitImageBoard(DriverContext *ctx)
{
    if (ctx == nullptr)
        return 1;
    BoardInfo *board = ctx->board;
    if (board != nullptr && board->transfer == &ctx->ownTransfer)
        board->transfer = nullptr;
    CloseHandle(ctx->mutex);
    GlobalFree(ctx);
    return 1;
}

} // namespace pcigrab
