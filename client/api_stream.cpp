/* Streaming: the ring mapped from the bridge, frames taken from it and
 * given back without a call to the bridge. */
#include <cstdio>
#include <cstring>
#include <string>

#include "client_internal.h"

using namespace pcigrab;
using client::fail;

namespace {

// Carries one stream per board from start to stop. Start asks the bridge for a ring, maps it and
// checks its layout; from then on a non-null board->ring is what the other calls take to mean that
// a stream is there. next_frame turns a ready slot into a held one and describes it, and release
// turns it into a free one and wakes a waiter on the freed counter. A frame's pixels point
// straight into the mapping, so they end with stream_stop, which drops it. Start, stop, the counts
// and the ending go over the connection.
constexpr uint32_t kSliceMs = 50; /* how often a wait looks whether the bridge is still there */

// The ring must be non-null, which needRing establishes. The reference points into the mapping and
// ends with it.
bridge::RingHeader &headerOf(pcigrab_client_board *b)
{
    return *reinterpret_cast<bridge::RingHeader *>(b->ring->data());
}

/* The ring as the bridge laid it out, checked before anything in it is
 * trusted. */
bool ringIsSound(const client::Mapping &m)
{
    const auto &h = *reinterpret_cast<const bridge::RingHeader *>(m.data());
    // The size test stands first, so && keeps the header's fields from being read in a mapping
    // that is too short, and the subtraction at the end cannot go below zero. The product is taken
    // in 64 bits: in 32 bits, 4 slots of 1 GiB would come out as 0 and pass.
    return m.size() >= bridge::ringDataOffset() && h.magic == bridge::kRingMagic && h.slots >= 2 &&
           h.slots <= bridge::kRingSlots && h.dataOffset == bridge::ringDataOffset() &&
           h.slotBytes % bridge::kPage == 0 && static_cast<uint64_t>(h.slotBytes) * h.slots <= m.size() - h.dataOffset;
}

// Goes by the client's own state, not the bridge's. A stream that ended by itself keeps its ring
// until stream_stop, so its last frames and its ending can still be fetched.
int needRing(pcigrab_client_board *b, const char *function)
{
    if (b == nullptr)
        return fail(PCIGRAB_CLIENT_ERR_NULL, std::string(function) + ": board is null");
    if (b->ring == nullptr)
        return fail(PCIGRAB_CLIENT_ERR_STATE, std::string(function) + ": no stream runs on " + b->name);
    return PCIGRAB_CLIENT_OK;
}

/* The READY slot with the lowest sequence, taken; -1 when none. */
int takeOldest(pcigrab_client_board *b)
{
    uint8_t *ring = b->ring->data();
    const uint32_t slots = headerOf(b).slots;
    // A failed exchange means that the choice is out of date, so the whole scan is done again.
    for (;;) {
        int best = -1;
        uint64_t bestSeq = 0;
        for (uint32_t i = 0; i < slots; ++i) {
            bridge::SlotHeader *s = bridge::slotHeader(ring, i);
            // The state is loaded with acquire before the sequence is read, to pair with the write
            // that marks a slot ready. Ready slots with sequences 7, 5 and 6 give slot 0 first,
            // then slot 1, which stays.
            if (s->state.load(std::memory_order_acquire) == bridge::kSlotReady && (best < 0 || s->sequence < bestSeq)) {
                best = static_cast<int>(i);
                bestSeq = s->sequence;
            }
        }
        if (best < 0)
            return -1;
        // Set anew in each round, because a failed exchange overwrites it with the state it found.
        uint32_t expected = bridge::kSlotReady;
        if (bridge::slotHeader(ring, static_cast<uint32_t>(best))
                ->state.compare_exchange_strong(expected, bridge::kSlotHeld, std::memory_order_acquire))
            return best;
    }
}

// Expects a slot that takeOldest has already marked held. On failure out is untouched and the slot
// stays held; the caller has to free it.
int describe(pcigrab_client_board *b, int slot, pcigrab_client_frame *out)
{
    const bridge::RingHeader &h = headerOf(b);
    const bridge::SlotHeader *s = bridge::slotHeader(b->ring->data(), static_cast<uint32_t>(slot));
    // Taken in 64 bits so that large values do not wrap. A line of 768 pixels of 4 bytes is 3072
    // bytes, which a stride of 3072 still holds.
    const uint64_t line = static_cast<uint64_t>(s->width) * static_cast<uint64_t>(s->bytesPerPixel);
    if (s->width <= 0 || s->height <= 0 || s->stride <= 0 || line > static_cast<uint64_t>(s->stride) ||
        s->bytes > h.slotBytes)
        return fail(PCIGRAB_CLIENT_ERR_PROTOCOL, "a frame of the ring does not fit its slot");
    pcigrab_client_frame f;
    std::memset(&f, 0, sizeof f);
    // No copy is made: slot 2 starts two slotBytes after dataOffset, and the pointer is the
    // caller's until release or stream_stop.
    f.pixels = b->ring->data() + h.dataOffset + static_cast<size_t>(slot) * h.slotBytes;
    f.bytes = s->bytes;
    f.width = s->width;
    f.height = s->height;
    f.stride = s->stride;
    f.pixel_format = s->format;
    f.bytes_per_pixel = s->bytesPerPixel;
    f.fields = s->fields;
    f.sequence = s->sequence;
    f.board_time_us = s->timeUs;
    f.video_frame = s->videoFrame;
    f.faults = s->faults;
    // Release and the frame check find the slot again by this number, so the caller must hand it
    // back unchanged.
    f.slot = static_cast<uint32_t>(slot);
    *out = f;
    return PCIGRAB_CLIENT_OK;
}

// Knows a frame by its slot number and that slot's state. Releasing twice with no next_frame
// between fails here, as the slot is no longer held.
int heldSlot(pcigrab_client_board *b, const pcigrab_client_frame *frame, const char *function)
{
    if (int s = needRing(b, function))
        return s;
    if (frame == nullptr)
        return fail(PCIGRAB_CLIENT_ERR_NULL, std::string(function) + ": frame is null");
    // The range is tested first, since the number comes from the caller and picks the header to
    // read.
    if (frame->slot >= headerOf(b).slots ||
        bridge::slotHeader(b->ring->data(), frame->slot)->state.load() != bridge::kSlotHeld)
        return fail(PCIGRAB_CLIENT_ERR_STATE, std::string(function) + ": the frame is not held");
    return PCIGRAB_CLIENT_OK;
}

} // namespace

extern "C" {

// To be called before the caller sets fields of its own, because it clears the whole struct. What
// is not set below stays 0, including check_frames and both rectangles.
PCIGRAB_CLIENT_API void pcigrab_client_stream_settings_init(pcigrab_client_stream_settings *settings)
{
    if (settings == nullptr)
        return;
    std::memset(settings, 0, sizeof *settings);
    settings->standard = PCIGRAB_CLIENT_STANDARD_625;
    settings->scan_mode = 1;
    settings->ring_frames = 4;
}

PCIGRAB_CLIENT_API int pcigrab_client_stream_start(pcigrab_client_board *board,
                                                   const pcigrab_client_stream_settings *settings)
{
    if (board == nullptr || settings == nullptr)
        return fail(PCIGRAB_CLIENT_ERR_NULL, "pcigrab_client_stream_start: board or settings is null");
    // This also refuses a board whose stream has ended by itself: stream_stop has to drop the old
    // ring first.
    if (board->ring != nullptr)
        return fail(PCIGRAB_CLIENT_ERR_STATE, "pcigrab_client_stream_start: a stream runs on " + board->name);
    bridge::Request q;
    q.op = bridge::Op::StreamStart;
    q.board = board->id;
    q.number = settings->ring_frames;
    q.arg[0] = settings->input;
    q.arg[1] = settings->standard;
    q.arg[2] = settings->pixel_format;
    q.arg[3] = settings->scan_mode;
    q.arg[4] = settings->check_frames;
    const pcigrab_client_rect &w = settings->window, &r = settings->rect;
    // Two rectangles travel in one request: the window in rect, the other in arg slots 8 to 11.
    q.rect = {w.left, w.top, w.right, w.bottom};
    q.arg[8] = r.left;
    q.arg[9] = r.top;
    q.arg[10] = r.right;
    q.arg[11] = r.bottom;
    client::Answer a;
    if (int s = board->client->call(q, &a))
        return s;
    bridge::Reader rd(a.body);
    const uint32_t bytes = rd.u32();
    const std::string name = rd.str();
    std::string error;
    if (!rd.done()) {
        // No Mapping has taken the descriptor over yet, so it would stay open if it were not
        // closed here.
        client::closeDescriptor(a.memoryFd);
        return fail(PCIGRAB_CLIENT_ERR_PROTOCOL, "the bridge's answer to stream start is malformed");
    }
    board->ring = client::Mapping::map(a.memoryFd, name, bytes, &error);
    // A mapping that failed has put its reason in error; a bad layout leaves error empty, and the
    // fixed text below is used.
    if (board->ring == nullptr || !ringIsSound(*board->ring)) {
        board->ring.reset();
        // The bridge has already started the stream, so it is told to stop. That answer is
        // ignored, and fail comes after the call so that the message left for the caller is about
        // the ring.
        bridge::Request stop;
        stop.op = bridge::Op::StreamStop;
        stop.board = board->id;
        client::Answer ignored;
        board->client->call(stop, &ignored);
        return fail(PCIGRAB_CLIENT_ERR_PROTOCOL, error.empty() ? "the ring from the bridge is malformed" : error);
    }
    return PCIGRAB_CLIENT_OK;
}

// Looks for a frame before it looks for a lost bridge, an ended stream or a passed deadline, so
// frames left in the ring are still handed out after the stream has ended. A timeout of 0 looks
// once and does not wait. Each frame obtained keeps its slot from the ring until it is released.
PCIGRAB_CLIENT_API int pcigrab_client_next_frame(pcigrab_client_board *board, uint32_t timeout_ms,
                                                 pcigrab_client_frame *frame)
{
    if (int s = needRing(board, "pcigrab_client_next_frame"))
        return s;
    if (frame == nullptr)
        return fail(PCIGRAB_CLIENT_ERR_NULL, "pcigrab_client_next_frame: frame is null");
    pcigrab_client *c = board->client;
    bridge::RingHeader &h = headerOf(board);
    // Widened before the multiplication, so even the largest timeout does not wrap; 5000 ms become
    // 5000000 us.
    const int64_t deadline = client::monotonicUs() + int64_t{timeout_ms} * 1000;
    for (;;) {
        // Read before the scan. If a frame is published between the scan and the wait, the counter
        // no longer equals seen, and the wait does not sleep through it.
        const uint32_t seen = h.published.load(std::memory_order_acquire);
        const int slot = takeOldest(board);
        if (slot >= 0) {
            if (int s = describe(board, slot, frame)) {
                // The caller gets no frame to release, so the slot is freed here; otherwise it
                // would stay held for the rest of the stream.
                bridge::slotHeader(board->ring->data(), static_cast<uint32_t>(slot))->state.store(bridge::kSlotFree);
                return s;
            }
            return PCIGRAB_CLIENT_OK;
        }
        if (c->broken || c->transport->peerGone()) {
            // Kept on the client, so later calls on its boards see the loss too.
            c->broken = true;
            c->brokenWhy = "the bridge has gone (the connection is closed)";
            return fail(PCIGRAB_CLIENT_ERR_BRIDGE_GONE, c->brokenWhy);
        }
        if (h.ended.load() != 0) {
            pcigrab_client_stream_ending e;
            // e is filled only when the call succeeds, so the status has to be tested before the
            // reason is read.
            const bool known = pcigrab_client_get_stream_ending(board, &e) == PCIGRAB_CLIENT_OK && e.reason[0] != 0;
            return fail(PCIGRAB_CLIENT_ERR_STATE, "the stream on " + board->name + " has ended: " +
                                                      (known ? std::string(e.reason) : "it was stopped"));
        }
        const int64_t left = deadline - client::monotonicUs();
        if (left <= 0)
            return fail(PCIGRAB_CLIENT_ERR_TIMEOUT,
                        "no frame within " + std::to_string(timeout_ms) + " ms on " + board->name);
        // Rounded up, so that 1 us left waits 1 ms instead of spinning with 0. With 120000 us left
        // this gives 120, which the next line cuts to 50.
        const int64_t ms = (left + 999) / 1000;
        client::waitWord(&h.published, seen, static_cast<uint32_t>(ms < kSliceMs ? ms : kSliceMs));
    }
}

PCIGRAB_CLIENT_API int pcigrab_client_release(pcigrab_client_board *board, const pcigrab_client_frame *frame)
{
    if (int s = heldSlot(board, frame, "pcigrab_client_release"))
        return s;
    bridge::RingHeader &h = headerOf(board);
    // The release order keeps the client's reads of the pixels ahead of the moment the slot can be
    // seen as free. The state changes before the counter, so whoever is woken by the counter finds
    // the slot already free.
    bridge::slotHeader(board->ring->data(), frame->slot)->state.store(bridge::kSlotFree, std::memory_order_release);
    h.freed.fetch_add(1, std::memory_order_release);
    client::wakeWord(&h.freed);
    return PCIGRAB_CLIENT_OK;
}

namespace {

/* The stream's counts and how it ended, in one StreamStats call. */
int streamStats(pcigrab_client_board *board, pcigrab_client_stream_stats *stats, pcigrab_client_stream_ending *ending)
{
    bridge::Request q;
    q.op = bridge::Op::StreamStats;
    q.board = board->id;
    client::Answer a;
    if (int s = board->client->call(q, &a))
        return s;
    bridge::Reader r(a.body);
    pcigrab_client_stream_stats out;
    out.frames_completed = r.u64();
    out.frames_delivered = r.u64();
    out.frames_dropped = r.u64();
    out.frames_faulty = r.u64();
    const std::string why = r.str();
    pcigrab_client_stream_ending e;
    std::memset(&e, 0, sizeof e);
    // Bytes left after the reason mean that the ending's fields follow. A body that was too short
    // also gets in here, and the second done() test turns it away.
    if (!r.done()) {
        e.end = r.i32();
        e.run_mode = r.i32();
        e.faults = r.u32();
    } else if (!why.empty()) {
        e.end = PCIGRAB_CLIENT_STREAM_HOST_ERROR; /* a bridge that gives the reason alone */
    }
    if (!r.done())
        return fail(PCIGRAB_CLIENT_ERR_PROTOCOL, "the bridge's stream counts are malformed");
    // Cuts a long reason to the array and closes it with a zero; the "%s" keeps percent signs in
    // the reason from being taken as a format.
    std::snprintf(e.reason, sizeof e.reason, "%s", why.c_str());
    *stats = out;
    *ending = e;
    return PCIGRAB_CLIENT_OK;
}

} // namespace

PCIGRAB_CLIENT_API int pcigrab_client_get_stream_stats(pcigrab_client_board *board, pcigrab_client_stream_stats *stats)
{
    if (int s = needRing(board, "pcigrab_client_get_stream_stats"))
        return s;
    if (stats == nullptr)
        return fail(PCIGRAB_CLIENT_ERR_NULL, "pcigrab_client_get_stream_stats: stats is null");
    pcigrab_client_stream_ending e;
    if (int s = streamStats(board, stats, &e))
        return s;
    // fail is used only to record the message: the call succeeds, and the reason can be read as
    // the last error.
    if (e.reason[0] != 0)
        client::fail(PCIGRAB_CLIENT_OK, std::string("the stream ended: ") + e.reason);
    return PCIGRAB_CLIENT_OK;
}

PCIGRAB_CLIENT_API int pcigrab_client_get_stream_ending(pcigrab_client_board *board,
                                                        pcigrab_client_stream_ending *ending)
{
    if (int s = needRing(board, "pcigrab_client_get_stream_ending"))
        return s;
    if (ending == nullptr)
        return fail(PCIGRAB_CLIENT_ERR_NULL, "pcigrab_client_get_stream_ending: ending is null");
    // One request brings both halves, so the counts are fetched and dropped.
    pcigrab_client_stream_stats stats;
    return streamStats(board, &stats, ending);
}

PCIGRAB_CLIENT_API int pcigrab_client_stream_stop(pcigrab_client_board *board)
{
    if (int s = needRing(board, "pcigrab_client_stream_stop"))
        return s;
    // Dropped before the request, so the board is ready for a new start even if the call fails.
    // Pointers into frames not yet released are dead from here on.
    board->ring.reset();
    bridge::Request q;
    q.op = bridge::Op::StreamStop;
    q.board = board->id;
    client::Answer a;
    return board->client->call(q, &a);
}

PCIGRAB_CLIENT_API int pcigrab_client_sim_check_frame(pcigrab_client_board *board, const pcigrab_client_frame *frame,
                                                      pcigrab_client_sim_check *check)
{
    // The check reads the slot's header and pixels, so it has to come before the release.
    if (int s = heldSlot(board, frame, "pcigrab_client_sim_check_frame"))
        return s;
    if (check == nullptr)
        return fail(PCIGRAB_CLIENT_ERR_NULL, "pcigrab_client_sim_check_frame: check is null");
    const bridge::SlotHeader *s = bridge::slotHeader(board->ring->data(), frame->slot);
    if (!s->checked)
        return fail(PCIGRAB_CLIENT_ERR_STATE, "the stream was started without check_frames");
    pcigrab_client_sim_check c;
    std::memset(&c, 0, sizeof c);
    c.lines_checked = s->linesChecked;
    c.lines_wrong = s->linesWrong;
    c.rows_unwritten = s->rowsUnwritten;
    c.first_wrong_row = s->firstWrongRow;
    c.first_wrong_byte = s->firstWrongByte;
    /* The view, summed again: the bytes the client sees are those the
     * board's check looked at. */
    const uint64_t sum =
        bridge::frameChecksum(frame->pixels, frame->width * frame->bytes_per_pixel, frame->height, frame->stride);
    // A mismatch is a result, not an error: the status stays OK. The sum covers width times bytes
    // per pixel of each row, 3072 bytes for 768 pixels of 4, and is told the stride separately.
    c.ring_bytes_match = sum == s->checksum ? 1 : 0;
    *check = c;
    return PCIGRAB_CLIENT_OK;
}

PCIGRAB_CLIENT_API int pcigrab_client_frame_real_time_us(pcigrab_client_board *board, const pcigrab_client_frame *frame,
                                                         int64_t *monotonic_us)
{
    // Only the frame's board time is used, so a released frame will do, but the ring must still be
    // mapped for the clock offset.
    if (int s = needRing(board, "pcigrab_client_frame_real_time_us"))
        return s;
    if (frame == nullptr || monotonic_us == nullptr)
        return fail(PCIGRAB_CLIENT_ERR_NULL, "pcigrab_client_frame_real_time_us: frame or monotonic_us is null");
    // The offset in the header turns board time into monotonic time: a frame at 2000000 us with an
    // offset of 500000000 gives 502000000.
    const bridge::RingHeader &h = headerOf(board);
    if (h.realClock.load() == 0)
        return fail(PCIGRAB_CLIENT_ERR_STATE, "the stream runs on the virtual clock");
    *monotonic_us = static_cast<int64_t>(frame->board_time_us) + h.monotonicMinusBoardUs.load();
    return PCIGRAB_CLIENT_OK;
}

// The clock to compare with frame_real_time_us: a reading of 502003000 against a frame at
// 502000000 is a delay of 3000 us.
PCIGRAB_CLIENT_API int64_t pcigrab_client_monotonic_us(void)
{
    return client::monotonicUs();
}

} // extern "C"
