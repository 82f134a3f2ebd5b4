/*
 * Turns a byte offset inside a host record into readable text for a report. Two tables, one per
 * record type, hold the offset, size and name of the listed fields, and both public lookups pass
 * their table to one shared search. The answer is the field's name plus the distance into it, or a
 * fixed phrase when no entry covers the offset.
 */
#include "record_mask.h"

#include <cstdio>

namespace fuzzmask {

namespace {

struct Named {
    size_t offset;
    size_t bytes;
    const char *name;
};

// Offset, size and printed name all come from the one field token, so an entry follows the record
// when a field moves or changes size.
#define FUZZ_FIELD(record, field)                                                                                      \
    {                                                                                                                  \
        offsetof(record, field), sizeof(record::field), #field                                                         \
    }

// Wider than the writable mask on purpose of lookup: signature, for one, is listed here though the
// mask does not allow it, so a forbidden write there still gets a name.
const Named kBoardFields[] = {
    FUZZ_FIELD(BoardInfo, signature),        FUZZ_FIELD(BoardInfo, boardType),
    FUZZ_FIELD(BoardInfo, pciLocation),      FUZZ_FIELD(BoardInfo, memoryBase),
    FUZZ_FIELD(BoardInfo, irqNumber),        FUZZ_FIELD(BoardInfo, boardFlags),
    FUZZ_FIELD(BoardInfo, optionBits),       FUZZ_FIELD(BoardInfo, slotCode),
    FUZZ_FIELD(BoardInfo, captureBits),      FUZZ_FIELD(BoardInfo, captureBytes),
    FUZZ_FIELD(BoardInfo, sourceRect),       FUZZ_FIELD(BoardInfo, screenTarget),
    FUZZ_FIELD(BoardInfo, bufferTarget),     FUZZ_FIELD(BoardInfo, videoParam),
    FUZZ_FIELD(BoardInfo, captureParam),     FUZZ_FIELD(BoardInfo, activeTarget),
    FUZZ_FIELD(BoardInfo, framesDone),       FUZZ_FIELD(BoardInfo, windowFlags),
    FUZZ_FIELD(BoardInfo, windowDirty),      FUZZ_FIELD(BoardInfo, acqMode),
    FUZZ_FIELD(BoardInfo, ringMode),         FUZZ_FIELD(BoardInfo, halfFrameTime),
    FUZZ_FIELD(BoardInfo, frameTimeMs),      FUZZ_FIELD(BoardInfo, ringStart),
    FUZZ_FIELD(BoardInfo, captureStartTick), FUZZ_FIELD(BoardInfo, firstFrameIndex),
    FUZZ_FIELD(BoardInfo, secondBase),       FUZZ_FIELD(BoardInfo, secondRegionFrames),
    FUZZ_FIELD(BoardInfo, blockSize),        FUZZ_FIELD(BoardInfo, blockList),
    FUZZ_FIELD(BoardInfo, transfer),         FUZZ_FIELD(BoardInfo, noWaitFlag),
    FUZZ_FIELD(BoardInfo, extSync),
};

// notifyA and notifyB are named here although transferMask() leaves them out.
const Named kTransferFields[] = {
    FUZZ_FIELD(TransferBlock, runMode),          FUZZ_FIELD(TransferBlock, boardClass),
    FUZZ_FIELD(TransferBlock, irqNumber),        FUZZ_FIELD(TransferBlock, interlaced),
    FUZZ_FIELD(TransferBlock, statusAddress),    FUZZ_FIELD(TransferBlock, startValue),
    FUZZ_FIELD(TransferBlock, runValue),         FUZZ_FIELD(TransferBlock, notifyA),
    FUZZ_FIELD(TransferBlock, notifyB),          FUZZ_FIELD(TransferBlock, controlRegOffset),
    FUZZ_FIELD(TransferBlock, unitCode),         FUZZ_FIELD(TransferBlock, frameCount),
    FUZZ_FIELD(TransferBlock, frameTarget),      FUZZ_FIELD(TransferBlock, frameIndex),
    FUZZ_FIELD(TransferBlock, address0),         FUZZ_FIELD(TransferBlock, address1),
    FUZZ_FIELD(TransferBlock, frameBytes),       FUZZ_FIELD(TransferBlock, auxRegOffset),
    FUZZ_FIELD(TransferBlock, addressRegOffset), FUZZ_FIELD(TransferBlock, fieldsPerGrab),
    FUZZ_FIELD(TransferBlock, reg44Value),       FUZZ_FIELD(TransferBlock, fieldOffset),
    FUZZ_FIELD(TransferBlock, currentFrame),
};

#undef FUZZ_FIELD

// Taking the table by reference keeps its length N, which the range loop needs.
template <size_t N> const char *fieldAt(const Named (&table)[N], size_t offset)
{
    // The returned text lives here and is overwritten by the next successful lookup in the same
    // table, so print or copy it first. The two tables differ in length, so each gets its own
    // buffer.
    static char text[64];
    for (const Named &f : table) {
        // The end is exclusive: a 4-byte field at offset 8 covers 8 to 11, offset 10 gives "+2",
        // and 12 moves on to later entries.
        if (offset >= f.offset && offset < f.offset + f.bytes) {
            std::snprintf(text, sizeof text, "%s+%zu", f.name, offset - f.offset);
            return text;
        }
    }
    // Reached for padding, unlisted fields and offsets beyond the record.
    return "a byte of no named field";
}

} // namespace

// Arrays and nested records count as one field: the first byte of videoParam element 3 reads
// "videoParam+12".
const char *boardFieldAt(size_t offset)
{
    return fieldAt(kBoardFields, offset);
}

const char *transferFieldAt(size_t offset)
{
    return fieldAt(kTransferFields, offset);
}

} // namespace fuzzmask
