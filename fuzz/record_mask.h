/* Which bytes of the host's records the driver may change.
 *
 * BoardInfo belongs to the host: the driver writes back the figures it
 * computes (pixel sizes, clipped rectangles, defaults, progress, the start
 * tick) and nothing else. Of a TransferBlock that the host supplies it
 * writes only the fields it prepares for the interrupt service. The masks
 * are built from the records' own offsets, one entry per field, so that a
 * byte outside every listed field is one the driver must leave alone. */
#ifndef PCIGRAB_FUZZ_RECORD_MASK_H
#define PCIGRAB_FUZZ_RECORD_MASK_H

#include <array>
#include <cstddef>
#include <cstdint>

#include "pcigrab/records.h"

namespace fuzzmask {

/* Parameter slots the driver records into: the video codes it serves (and
 * element 19, a constant for the host) and the capture codes it serves
 * (element 5 is the 1060 default, 17 also answers code 1000). */
constexpr int kVideoSlots[] = {1, 2, 3, 6, 7, 8, 9, 12, 13, 14, 15, 19};
constexpr int kCaptureSlots[] = {1, 2, 3, 4, 5, 7, 10, 11, 12, 13, 14, 17};

template <size_t N> struct ByteMask {
    std::array<uint8_t, N> writable{};

    constexpr void allow(size_t offset, size_t bytes)
    {
        for (size_t i = 0; i < bytes; ++i)
            writable[offset + i] = 1;
    }
};

using BoardMask = ByteMask<sizeof(BoardInfo)>;
using TransferMask = ByteMask<sizeof(TransferBlock)>;

#define FUZZ_ALLOW(mask, record, field) mask.allow(offsetof(record, field), sizeof(record::field))

inline void allowTarget(BoardMask &m, size_t target)
{
    m.allow(target + offsetof(TargetBlock, bitsPerPixel), sizeof(TargetBlock::bitsPerPixel));
    m.allow(target + offsetof(TargetBlock, bytesPerPixel), sizeof(TargetBlock::bytesPerPixel));
    m.allow(target + offsetof(TargetBlock, formatCode), sizeof(TargetBlock::formatCode));
    m.allow(target + offsetof(TargetBlock, rect), sizeof(TargetBlock::rect));
}

inline BoardMask boardMask()
{
    BoardMask m;
    FUZZ_ALLOW(m, BoardInfo, boardFlags);
    FUZZ_ALLOW(m, BoardInfo, captureBits);
    FUZZ_ALLOW(m, BoardInfo, captureBytes);
    FUZZ_ALLOW(m, BoardInfo, sourceRect);
    allowTarget(m, offsetof(BoardInfo, screenTarget));
    allowTarget(m, offsetof(BoardInfo, bufferTarget));
    for (int n : kVideoSlots)
        m.allow(offsetof(BoardInfo, videoParam) + 4 * n, 4);
    for (int n : kCaptureSlots)
        m.allow(offsetof(BoardInfo, captureParam) + 4 * n, 4);
    FUZZ_ALLOW(m, BoardInfo, framesDone);
    FUZZ_ALLOW(m, BoardInfo, acqMode);
    FUZZ_ALLOW(m, BoardInfo, ringMode);
    FUZZ_ALLOW(m, BoardInfo, captureStartTick);
    FUZZ_ALLOW(m, BoardInfo, transfer);
    return m;
}

inline TransferMask transferMask()
{
    TransferMask m;
    FUZZ_ALLOW(m, TransferBlock, runMode);
    FUZZ_ALLOW(m, TransferBlock, boardClass);
    FUZZ_ALLOW(m, TransferBlock, irqNumber);
    FUZZ_ALLOW(m, TransferBlock, interlaced);
    FUZZ_ALLOW(m, TransferBlock, statusAddress);
    FUZZ_ALLOW(m, TransferBlock, startValue);
    FUZZ_ALLOW(m, TransferBlock, runValue);
    FUZZ_ALLOW(m, TransferBlock, controlRegOffset);
    FUZZ_ALLOW(m, TransferBlock, unitCode);
    FUZZ_ALLOW(m, TransferBlock, frameCount);
    FUZZ_ALLOW(m, TransferBlock, frameTarget);
    FUZZ_ALLOW(m, TransferBlock, frameIndex);
    FUZZ_ALLOW(m, TransferBlock, address0);
    FUZZ_ALLOW(m, TransferBlock, address1);
    FUZZ_ALLOW(m, TransferBlock, frameBytes);
    FUZZ_ALLOW(m, TransferBlock, auxRegOffset);
    FUZZ_ALLOW(m, TransferBlock, addressRegOffset);
    FUZZ_ALLOW(m, TransferBlock, fieldsPerGrab);
    FUZZ_ALLOW(m, TransferBlock, reg44Value);
    FUZZ_ALLOW(m, TransferBlock, fieldOffset);
    FUZZ_ALLOW(m, TransferBlock, currentFrame);
    return m;
}

#undef FUZZ_ALLOW

/* Name of the field a byte belongs to, for the report. */
const char *boardFieldAt(size_t offset);
const char *transferFieldAt(size_t offset);

} // namespace fuzzmask

#endif
