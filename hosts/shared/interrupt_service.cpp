/*
 * Moves an acquisition on by one field per interrupt, working on a TransferBlock that the caller
 * owns. arm notes the block with its start frame and start address; serviceInterrupt then counts
 * the field, finds the next address through frameStart and slotAddress, and calls end at the
 * target. The two address helpers dereference the noted block, so they rely on the null check at
 * the top of serviceInterrupt.
 */
#include "hosts/shared/interrupt_service.h"

#include <algorithm>

namespace pcigrab::hosts {

namespace {

/* The board's control and address registers are 0x40 + an offset. */
constexpr uint16_t kRegisterBase = 0x40;
constexpr int16_t kRunRing = 64;
constexpr int16_t kClassContinuousA = 3;
constexpr int32_t kScanModeFieldNumbers = 4;

// The product is taken in 64 bits, so a large n cannot overflow a signed int; the sum wraps modulo
// 2^32. A negative n steps back: from 0x1000, n = -1 and 0x100 bytes give 0xF00.
uint32_t nth(uint32_t from, int32_t n, int32_t bytes)
{
    return from + static_cast<uint32_t>(static_cast<int64_t>(n) * bytes);
}

} // namespace

InterruptService::InterruptService(const BoardInfo &info, bool familyA) : info_(info), familyA_(familyA) {}

void InterruptService::arm(uint16_t mode, TransferBlock *block)
{
    if (block == nullptr)
        return;
    if (mode == 0) {
        // disarm leaves block_ set, so block() still returns the block armed last.
        disarm();
        block->notifyA = 0;
        block->notifyB = 0;
        return;
    }
    block_ = block;
    stats_.armed = true;
    stats_.mode = mode;
    // Ring addresses are worked out relative to these start values, so the block must already hold
    // its currentFrame and address0 when it is armed.
    fieldInFrame_ = 0;
    startFrame_ = block->currentFrame;
    address0_ = block->address0;
    if (notifies_) {
        block->notifyA = 1;
        block->notifyB = 1;
    }
}

void InterruptService::disarm()
{
    stats_.armed = false;
    stats_.mode = 0;
}

bool InterruptService::forgetBlockIn(const void *begin, size_t bytes)
{
    const auto *b = static_cast<const uint8_t *>(begin);
    const auto *p = reinterpret_cast<const uint8_t *>(block_);
    // The range is half open: with begin 0x1000 and 0x100 bytes, 0x10FF is inside and 0x1100 is
    // not.
    if (block_ == nullptr || p < b || p >= b + bytes)
        return false;
    block_ = nullptr;
    disarm();
    return true;
}

uint32_t InterruptService::slotAddress(int32_t frame) const
{
    const uint32_t base = info_.bufferTarget.baseAddress;
    const int32_t bytes = block_->frameBytes;
    // In this mode two successive numbers share one slot: 6 and 7 both become 3.
    if (info_.captureParam[10] == kScanModeFieldNumbers)
        frame /= 2;
    const int32_t first = info_.firstFrameIndex;
    const int32_t pastSecond = first + info_.secondRegionFrames;
    // With first = 4 and two second-region frames, 0 to 3 count from base, 4 and 5 from
    // secondBase, and 6 is block entry 0. If secondBase is 0, 4 and 5 run on from base.
    if (frame < pastSecond) {
        if (info_.secondBase != 0 && frame >= first)
            return nth(info_.secondBase, frame - first, bytes);
        return nth(base, frame, bytes);
    }
    if (bytes > info_.blockSize || info_.blockList == nullptr)
        return base;
    const int32_t entry = frame - pastSecond;
    if (entry >= blockCount_)
        return 0; /* no such block: the transfer lands outside host memory */
    return info_.blockList[entry].address;
}

uint32_t InterruptService::frameStart(int32_t frame) const
{
    const uint32_t screen = info_.screenTarget.baseAddress;
    // The >= test comes before the subtraction, which would otherwise wrap to a large unsigned
    // value.
    const bool intoScreen =
        screen != info_.bufferTarget.baseAddress && address0_ >= screen && address0_ - screen < screenBytes_;
    if (intoScreen)
        return nth(address0_, frame - startFrame_, block_->frameBytes);
    // With slots at 0x1000000 and 0x1200000 and address0_ at 0x1000010, the result is 0x1200010. A
    // step to a lower slot works too, as the unsigned wraps cancel.
    return address0_ + (slotAddress(frame) - slotAddress(startFrame_));
}

void InterruptService::end(ServicedBoard &board, int16_t fields)
{
    TransferBlock &tb = *block_;
    // The service stays armed; with runMode 0, later interrupts just raise the idle count.
    tb.runMode = 0;
    board.writeRegister(static_cast<uint16_t>(kRegisterBase + tb.controlRegOffset), tb.startValue);
    ++stats_.ended;
    board.noteEnd(static_cast<uint32_t>(static_cast<uint16_t>(fields)));
}

void InterruptService::serviceInterrupt(ServicedBoard &board)
{
    if (!stats_.armed || block_ == nullptr)
        return;
    TransferBlock &tb = *block_;
    ++stats_.interrupts;
    if (tb.runMode == 0) {
        ++stats_.idle;
        return;
    }
    const int16_t fields = static_cast<int16_t>(tb.frameCount + 1);
    tb.frameCount = fields;
    board.noteInterrupt(static_cast<uint32_t>(static_cast<uint16_t>(fields)), static_cast<uint32_t>(tb.currentFrame));

    const uint8_t fieldsPerFrame = tb.interlaced == 1 ? 2 : 1;
    // With two fields the phase goes 0, 1, 0, so every second interrupt completes a frame; with
    // one, x % 1 is 0 and each interrupt does.
    fieldInFrame_ = static_cast<uint8_t>((fieldInFrame_ + 1) % fieldsPerFrame);
    const bool frameDone = fieldInFrame_ == 0;
    const bool mayEnd = board.mayEnd();
    const uint16_t addressReg = static_cast<uint16_t>(kRegisterBase + tb.addressRegOffset);

    if (tb.runMode == kRunRing) {
        if (frameDone) {
            int32_t current = tb.currentFrame;
            if (current < tb.frameTarget) {
                ++current;
                tb.currentFrame = current;
            }
            // When mayEnd refuses, current stays at frameTarget, its address is written, and the
            // end is tried again after the next whole frame.
            if (current >= tb.frameTarget && mayEnd) {
                end(board, fields);
                return;
            }
            board.writeRegister(addressReg, frameStart(current));
        } else if (familyA_) {
            board.writeRegister(addressReg, frameStart(tb.currentFrame) + static_cast<uint32_t>(tb.fieldOffset));
        }
        return;
    }

    if (familyA_) {
        const uint32_t next = tb.address0 + (fieldInFrame_ ? static_cast<uint32_t>(tb.fieldOffset) : 0u);
        board.writeRegister(addressReg, next);
    }
    // With frameTarget 1 and fieldsPerGrab 2, the grab ends after its second field.
    const int32_t target = std::max<int32_t>(tb.frameTarget, tb.fieldsPerGrab);
    if (tb.boardClass != kClassContinuousA && fields >= target && mayEnd)
        end(board, fields);
}

} // namespace pcigrab::hosts
