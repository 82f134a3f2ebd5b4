/* A stream whose DMA lands in the ring itself. The continuous acquisition
 * is the one a copying stream runs; what changes is the memory behind the
 * board's buffer, which the host moves from slot to slot as an IOMMU moves
 * a mapping: the board keeps writing the same bus addresses, and each
 * frame lands in the slot it was mapped onto when its fields ended. The
 * board's clock is the bridge's to run, a step shorter than a field at a
 * time, and a board's field is in memory whole at its end; so after the
 * step that completes a frame, the frame is handed out where it lies and
 * the buffer moves onto a free slot before the next field can end. When
 * the client holds every slot, the buffer moves onto the bridge's scratch
 * frame past the client's slots, and a frame completed there is copied
 * into the first slot that comes free. A slot the client holds is never
 * written. */
#include "server/stream.h"

namespace pcigrab::bridge {

struct Stream::DirectState {
    uint64_t fieldsAtStart = 0;
    uint64_t frames = 0; /* frames completed so far */
    uint64_t lastFrameAt = 0;
    uint32_t mapped = 0; /* the slot behind the board's buffer */
    /* A frame completed in the scratch frame and not yet copied out. */
    bool pending = false;
    BufferFrame scratchFrame;
    uint64_t scratchSequence = 0, scratchTimeUs = 0, scratchFields = 0;
};

void Stream::runDirect(uint64_t fieldsAtStart)
{
    direct_ = true;
    thread_ = std::thread([this, fieldsAtStart] { directLoop(fieldsAtStart); });
}

/* A free slot, now the bridge's; the scratch frame (index slots) if none. */
int32_t Stream::claimFreeSlot()
{
    for (uint32_t i = 0; i < shape_.slots; ++i) {
        uint32_t expected = kSlotFree;
        if (slotHeader(memory_->data(), i)->state.compare_exchange_strong(expected, kSlotWriting))
            return static_cast<int32_t>(i);
    }
    return static_cast<int32_t>(shape_.slots);
}

bool Stream::mapTo(DirectState &d, uint32_t slot, Ending *error)
{
    const Outcome o = board_.host->mapBuffer(slotData(slot), mapBytes(slot));
    if (!o.ok()) {
        error->end = PCIGRAB_CLIENT_STREAM_HOST_ERROR;
        error->reason = "the board's host: " + o.message;
        return false;
    }
    d.mapped = slot;
    return true;
}

/* The step completed a frame: handed out where it lies, or kept in the
 * scratch frame; and the buffer onto a free slot for the next one. */
Stream::DirectStep Stream::takeDirect(DirectState &d, uint64_t now, Ending *error)
{
    HostBoard &b = *board_.host;
    BufferFrame f;
    Outcome o = b.bufferFrame(shape_.bufferSlot, shape_.check, &f);
    if (o.ok() && f.pixels != slotData(d.mapped))
        o = bridge::failure(PCIGRAB_CLIENT_ERR_HOST, "the board's frame does not start its ring slot");
    if (!o.ok()) {
        error->end = PCIGRAB_CLIENT_STREAM_HOST_ERROR;
        error->reason = "the board's host: " + o.message;
        return DirectStep::Failed;
    }
    header().completed.fetch_add(1);
    const uint64_t timeUs = f.endUs != 0 ? f.endUs : now;
    if (d.mapped < shape_.slots) {
        ready(slotHeader(memory_->data(), d.mapped), f, d.frames, timeUs);
    } else {
        d.pending = true;
        d.scratchFrame = f;
        d.scratchSequence = d.frames;
        d.scratchTimeUs = timeUs;
        b.fieldsWritten(&d.scratchFields);
    }
    ++d.frames;
    d.lastFrameAt = now;
    const int32_t next = claimFreeSlot();
    if (static_cast<uint32_t>(next) != d.mapped && !mapTo(d, static_cast<uint32_t>(next), error))
        return DirectStep::Failed;
    return DirectStep::Went;
}

/* The frame in the scratch frame into a slot: the one the buffer is on
 * (the bridge's, and empty, since the clock has not moved since), or one
 * that came free. */
Stream::DirectStep Stream::copyScratch(DirectState &d, Ending *error)
{
    const uint32_t scratch = shape_.slots;
    const bool onSlot = d.mapped != scratch;
    const uint32_t to = onSlot ? d.mapped : static_cast<uint32_t>(claimFreeSlot());
    if (to == scratch)
        return DirectStep::Wait;
    RingHeader &h = header();
    SlotHeader *slot = slotHeader(memory_->data(), to);
    uint64_t fields = 0;
    board_.host->fieldsWritten(&fields);
    d.pending = false;
    if (!onSlot && fields != d.scratchFields) {
        /* Time moved on meanwhile (an export the client called) and a
         * field of the next frame went over this one. */
        slot->state.store(kSlotFree);
        h.dropped.fetch_add(1);
        afterDrop_ = true;
    } else {
        copyFrame(slotData(to), d.scratchFrame);
        ready(slot, d.scratchFrame, d.scratchSequence, d.scratchTimeUs);
    }
    /* The next frame into a free slot, the scratch frame if none. */
    const uint32_t next = static_cast<uint32_t>(claimFreeSlot());
    if (next != d.mapped && !mapTo(d, next, error))
        return DirectStep::Failed;
    return DirectStep::Went;
}

/* One move under the board's lock: a frame out of the scratch frame, or a
 * step of the clock and the frame it completed, if any. */
Stream::DirectStep Stream::directStep(DirectState &d, Ending *error)
{
    if (d.pending)
        return copyScratch(d, error);
    HostBoard &b = *board_.host;
    uint64_t now = 0;
    Outcome o = b.nowUs(&now);
    if (o.ok()) {
        o = b.runUs(shape_.fieldUs - kVirtualStepMarginUs);
        now += shape_.fieldUs - kVirtualStepMarginUs;
    }
    uint64_t fields = 0;
    if (o.ok())
        o = b.fieldsWritten(&fields);
    if (!o.ok()) {
        error->end = PCIGRAB_CLIENT_STREAM_HOST_ERROR;
        error->reason = "the board's host: " + o.message;
        return DirectStep::Failed;
    }
    const uint64_t done = (fields - d.fieldsAtStart) / static_cast<uint64_t>(shape_.fieldsPerFrame);
    if (done > d.frames)
        return takeDirect(d, now, error);
    if (now - d.lastFrameAt > kSilentUs) {
        *error = silent(now);
        return DirectStep::Ended;
    }
    return DirectStep::Went;
}

void Stream::directLoop(uint64_t fieldsAtStart)
{
    RingHeader &h = header();
    DirectState d;
    d.fieldsAtStart = fieldsAtStart;
    {
        std::lock_guard<std::mutex> lock(board_.lock);
        board_.host->enter();
        board_.host->nowUs(&d.lastFrameAt);
    }
    /* The buffer was moved onto slot 0 before the start. */
    slotHeader(memory_->data(), 0)->state.store(kSlotWriting);
    Ending error;
    while (!stop_.load()) {
        const uint32_t seen = h.freed.load();
        DirectStep s;
        {
            std::lock_guard<std::mutex> lock(board_.lock);
            s = directStep(d, &error);
        }
        if (s == DirectStep::Wait)
            waitWord(&h.freed, seen, kWaitSliceMs);
        else if (s != DirectStep::Went)
            break;
    }
    endThread(error);
}

} // namespace pcigrab::bridge
