/* The ring of frames in memory shared by the bridge and one client.
 *
 * Layout (the same in the 32-bit bridge and the 64-bit client):
 *   0            RingHeader
 *   kSlotTable   SlotHeader[kMaxRingFrames]
 *   dataOffset   the frame slots, slotBytes each (a multiple of 4096)
 * A slot moves FREE -> WRITING (bridge) -> READY (bridge, after the frame
 * and its header are in) -> HELD (client, next_frame) -> FREE (client,
 * release). Only the owner of a state moves a slot on, by compare and
 * exchange, so a slot being written is never handed out. `published` and
 * `freed` count the READY and FREE moves; a side that waits sleeps on the
 * other side's counter. The bridge reads nothing from the ring but the
 * state words: a client that scribbles on the ring hurts only itself. */
#ifndef PCIGRAB_BRIDGE_RING_LAYOUT_H
#define PCIGRAB_BRIDGE_RING_LAYOUT_H

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace pcigrab::bridge {

constexpr uint32_t kRingMagic = 0x474E4952; /* 'RING' */
constexpr uint32_t kRingSlots = 64;
constexpr size_t kSlotTable = 256;
constexpr size_t kSlotHeaderBytes = 128;
constexpr size_t kPage = 4096;

enum SlotState : uint32_t { kSlotFree = 0, kSlotWriting = 1, kSlotReady = 2, kSlotHeld = 3 };

struct SlotHeader {
    std::atomic<uint32_t> state;
    uint32_t faults;
    alignas(8) uint64_t sequence;
    uint64_t timeUs;
    uint32_t videoFrame;
    int32_t width;
    int32_t height;
    int32_t stride;
    int32_t format;
    int32_t bytesPerPixel;
    int32_t fields;
    uint32_t bytes;  /* from the slot's start to the end of the last line */
    int32_t checked; /* 1: the check fields hold the board's check */
    int32_t firstWrongRow;
    int64_t linesChecked;
    int64_t linesWrong;
    int64_t rowsUnwritten;
    int32_t firstWrongByte;
    uint32_t reserved;
    uint64_t checksum; /* frameChecksum of the lines, when checked */
    uint8_t pad[128 - 104];
};

struct RingHeader {
    uint32_t magic;
    uint32_t slots;
    uint32_t slotBytes;
    uint32_t dataOffset;
    std::atomic<uint32_t> published;
    std::atomic<uint32_t> freed;
    std::atomic<uint32_t> ended; /* nonzero: the bridge ends the stream; no more frames */
    uint32_t reserved;
    std::atomic<uint64_t> completed;
    std::atomic<uint64_t> delivered;
    std::atomic<uint64_t> dropped;
    std::atomic<uint64_t> faulty;
    /* With the real-time clock: the monotonic clock (CLOCK_MONOTONIC on
     * Linux, in us) minus the board's time, so that a client can tell
     * when a frame's board time passed. */
    std::atomic<uint32_t> realClock;
    uint32_t reserved2;
    std::atomic<int64_t> monotonicMinusBoardUs;
};

static_assert(sizeof(SlotHeader) == kSlotHeaderBytes, "slot header is 128 bytes on every target");
static_assert(offsetof(SlotHeader, sequence) == 8 && offsetof(SlotHeader, checksum) == 96, "slot header layout");
static_assert(offsetof(RingHeader, completed) == 32 && sizeof(RingHeader) == 80, "ring header layout");
static_assert(sizeof(RingHeader) <= kSlotTable, "ring header fits before the slot table");
static_assert(std::atomic<uint32_t>::is_always_lock_free && std::atomic<uint64_t>::is_always_lock_free,
              "the ring's counters work across processes only when lock-free");

inline size_t roundToPage(size_t n)
{
    return (n + kPage - 1) / kPage * kPage;
}

inline size_t ringDataOffset()
{
    return roundToPage(kSlotTable + kRingSlots * kSlotHeaderBytes);
}

inline SlotHeader *slotHeader(void *ring, uint32_t i)
{
    return reinterpret_cast<SlotHeader *>(static_cast<uint8_t *>(ring) + kSlotTable + i * kSlotHeaderBytes);
}

/* A sum of a frame's lines (width * bytesPerPixel bytes each, stride
 * apart), quick enough to run on every frame. */
inline uint64_t frameChecksum(const uint8_t *p, int32_t lineBytes, int32_t lines, int32_t stride)
{
    uint64_t h = 0xCBF29CE484222325ull;
    for (int32_t y = 0; y < lines; ++y) {
        const uint8_t *line = p + static_cast<size_t>(y) * static_cast<size_t>(stride);
        int32_t x = 0;
        for (; x + 8 <= lineBytes; x += 8) {
            uint64_t w = 0;
            for (int b = 0; b < 8; ++b)
                w |= static_cast<uint64_t>(line[x + b]) << (8 * b);
            h = (h ^ w) * 0x100000001B3ull;
            h ^= h >> 29;
        }
        for (; x < lineBytes; ++x)
            h = (h ^ line[x]) * 0x100000001B3ull;
    }
    return h;
}

} // namespace pcigrab::bridge

#endif
