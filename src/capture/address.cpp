/* Target address programming: where in memory the board puts each line of
 * one frame of a target, and where the second field of the frame starts.
 *
 * The buffer target's memory may come in three regions: the main region at
 * its baseAddress, a second region at secondBase holding secondRegionFrames
 * frames from frame number firstFrameIndex on, and past that one block per
 * frame from blockList. Every other target is one run of frames. */
#include "capture/address_layout.h"
#include "capture/capture.h"
#include "core/param_index.h"
#include "core/register_file.h"
#include "core/transfer.h"
#include "core/vocabulary.h"
#include "core/wrap32.h"

namespace pcigrab {

namespace {

/* captureParam[7], family A. */
constexpr int32_t kOrientationBit = 0x1; /* into 0x4C bit 2 on 1012, 1021 */
constexpr int32_t kUpsideDown = 0x2;

/* Scan mode whose frame numbers count fields: two of them make one frame. */

struct ScanStep {
    int32_t lineStep;
    int32_t fieldOffset;
};

/* How the lines of the two fields interleave in memory, by scan mode. */
ScanStep scanStep(int32_t mode, const TargetBlock &block)
{
    const int32_t pitch = block.pitch;
    switch (mode) {
    case 1:
    case 4: /* fields interleaved line by line */
        return {mul32(pitch, 2), pitch};
    case 2: /* every other line, both fields at the same place */
        return {mul32(pitch, 2), 0};
    case 3: /* second field below the first half of the rectangle */
        return {pitch, mul32(sub32(block.rect.bottom, block.rect.top), pitch) / 2};
    default:
        return {pitch, 0};
    }
}

uint32_t nthFrame(uint32_t from, int32_t index, int32_t frameBytes)
{
    return from + static_cast<uint32_t>(mul32(index, frameBytes));
}

} // namespace

uint32_t frameAddress(const BoardInfo &board, const TargetBlock &block, int32_t frame)
{
    const uint32_t base = block.baseAddress;
    const int32_t frameBytes = mul32(block.pitch, block.lines);
    if (base != board.bufferTarget.baseAddress)
        return nthFrame(base, frame, frameBytes);

    const int32_t first = board.firstFrameIndex;
    const int32_t pastSecond = add32(first, board.secondRegionFrames);
    if (frame < pastSecond) {
        if (board.secondBase != 0 && frame >= first)
            return nthFrame(board.secondBase, sub32(frame, first), frameBytes);
        return nthFrame(base, frame, frameBytes);
    }
    /* Past the second region each frame has a block of its own, when a frame
     * fits into one and the host gave a list; otherwise every such frame
     * goes to the start of the main region. */
    if (frameBytes > board.blockSize || board.blockList == nullptr)
        return base;
    return board.blockList[sub32(frame, pastSecond)].address;
}

AddressFigures computeAddress(const BoardInfo &board, const BoardTraits &traits, const TargetBlock &block,
                              int32_t frame)
{
    const int32_t mode = board.captureParam[cparam::kScanMode];
    if (mode == kScanSeparateFields)
        frame /= 2;

    const Rect &rect = block.rect;
    const int32_t pitch = block.pitch;
    const int32_t bytesPerPixel = block.bytesPerPixel;

    AddressFigures f{};
    f.frameBytes = mul32(pitch, block.lines);
    f.frameAddress = frameAddress(board, block, frame);
    f.startAddress = f.frameAddress + static_cast<uint32_t>(mul32(rect.top, pitch)) +
                     static_cast<uint32_t>(mul32(rect.left, bytesPerPixel));
    f.lineBytes = mul32(sub32(rect.right, rect.left), bytesPerPixel);

    const ScanStep step = scanStep(mode, block);
    f.lineStep = step.lineStep;
    f.fieldOffset = step.fieldOffset;

    f.upsideDown =
        addressLayout(traits.address).familyA && (board.captureParam[cparam::kOrientation] & kUpsideDown) != 0;
    if (f.upsideDown) {
        /* Start at the rectangle's last line, rect.bottom - 1, and walk up:
         * the picture is mirrored inside the rectangle, and the line at
         * rect.bottom (the next frame's first line for a full-height
         * rectangle) is never written. */
        f.startAddress += static_cast<uint32_t>(mul32(sub32(sub32(rect.bottom, rect.top), 1), pitch));
        f.lineSkip = neg32(add32(f.lineStep, f.lineBytes));
        f.fieldOffset = neg32(f.fieldOffset);
    } else {
        f.lineSkip = sub32(f.lineStep, f.lineBytes);
    }
    return f;
}

void ProgramTargetAddress(DriverContext *ctx, const BoardTraits &traits, TargetBlock *block, int32_t frame)
{
    BoardInfo &board = *ctx->board;
    const AddressLayout &layout = addressLayout(traits.address);
    RegisterFile rf = regs(ctx);
    const uint32_t r40AtEntry = rf.shadow(Reg::R40);
    const uint32_t r44AtEntry = rf.shadow(Reg::R44);
    const uint32_t r4cAtEntry = rf.shadow(Reg::R4C);

    const AddressFigures f = computeAddress(board, traits, *block, frame);

    rf.update(Reg::R54, r54::kLineWords, static_cast<uint32_t>(f.lineBytes) >> 2);
    if (layout.orientationBit) {
        rf.putBits(Reg::R4C, r4c::kOrientation1012, (board.captureParam[cparam::kOrientation] & kOrientationBit) != 0);
        rf.writeIfChanged(Reg::R4C, r4cAtEntry);
    }
    if (layout.familyA)
        rf.putBits(Reg::R44, r44::kAUpsideDown, f.upsideDown);
    rf.assign(layout.startReg, f.startAddress);
    for (uint8_t i = 0; i < layout.skipPieces; ++i) {
        const SkipPiece &piece = layout.skip[i];
        rf.update(layout.skipReg, piece.field, static_cast<uint32_t>(f.lineSkip) >> piece.drop);
    }
    if (layout.fieldOffsetReg)
        rf.update(Reg::R58, r58::kFieldOffset, static_cast<uint32_t>(f.fieldOffset));

    TransferBlock *tb = transferBlock(ctx);
    if (layout.familyA) {
        rf.writeIfChanged(Reg::R40, r40AtEntry);
        rf.writeIfChanged(Reg::R44, r44AtEntry);
        tb->fieldOffset = f.fieldOffset;
    } else {
        tb->fieldOffset = f.fieldOffset;
        rf.write(Reg::R50);
        rf.write(Reg::R58);
        rf.write(Reg::R4C);
        rf.write(Reg::R54);
    }
    tb->address0 = f.startAddress;
    tb->address1 = f.startAddress;
    tb->frameBytes = f.frameBytes;
}

} // namespace pcigrab
