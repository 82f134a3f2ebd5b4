#include "server/stream.h"

#include <chrono>
#include <cstring>

#include "hosts/shared/past_caches.h"

namespace pcigrab::bridge {

namespace {

/* Steps of the board's clock with the real-time clock: short, so that a
 * frame is taken soon after it completes. */
constexpr uint64_t kRealStepUs = 250;

int64_t monotonicUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

std::unique_ptr<Stream> Stream::create(OpenBoard &board, const StreamShape &shape, std::string *error)
{
    std::unique_ptr<Stream> s(new Stream(board, shape));
    const size_t bytes = ringDataOffset() + static_cast<size_t>(shape.slots + shape.spare) * shape.slotBytes;
    s->memory_ = SharedMemory::create(bytes, error);
    if (s->memory_ == nullptr)
        return nullptr;
    RingHeader &h = s->header();
    h.magic = kRingMagic;
    h.slots = shape.slots;
    h.slotBytes = static_cast<uint32_t>(shape.slotBytes);
    h.dataOffset = static_cast<uint32_t>(ringDataOffset());
    h.realClock.store(board.clock == PCIGRAB_CLIENT_CLOCK_REAL ? 1 : 0);
    return s;
}

Stream::~Stream()
{
    end();
}

void Stream::run(uint64_t fieldsAtStart)
{
    thread_ = std::thread([this, fieldsAtStart] { loop(fieldsAtStart); });
}

void Stream::end()
{
    stop_.store(true);
    if (thread_.joinable()) {
        wakeWord(&header().freed);
        thread_.join();
    }
    if (memory_ != nullptr) {
        header().ended.store(1);
        header().published.fetch_add(1);
        wakeWord(&header().published);
    }
}

pcigrab_client_stream_stats Stream::stats() const
{
    pcigrab_client_stream_stats s{};
    s.frames_completed = header().completed.load();
    s.frames_delivered = header().delivered.load();
    s.frames_dropped = header().dropped.load();
    s.frames_faulty = header().faulty.load();
    return s;
}

Stream::Ending Stream::ending() const
{
    std::lock_guard<std::mutex> lock(failureMutex_);
    return ending_;
}

namespace {

const char *const kFaultNames[] = {"bus-no-ack",     "no-signal",   "handshake-stuck",  "busy-stuck",
                                   "isr-never-ends", "dma-outside", "status-stuck-low", "status-stuck-high"};

} // namespace

/* No frame for a long while: the driver's acquisition has ended (the
 * client stopped it through an export, or the host's interrupt service
 * cleared the transfer block's run mode), or it runs and the board sends
 * no fields (a fault, a lost signal). */
Stream::Ending Stream::silent(uint64_t now) const
{
    Ending e;
    const TransferBlock *t = board_.host->info()->transfer;
    e.runMode = t != nullptr ? t->runMode : 0;
    e.faults = board_.host->faultsOn(now);
    std::string on;
    for (size_t i = 0; i < sizeof kFaultNames / sizeof kFaultNames[0]; ++i)
        if (e.faults & (1u << i))
            on += std::string(on.empty() ? "" : ", ") + kFaultNames[i];
    const std::string quiet = "the board completed no frame in " + std::to_string(kSilentUs / 1000) + " ms of its time";
    if (!board_.stoppedBy.empty()) {
        e.end = PCIGRAB_CLIENT_STREAM_CAPTURE_ENDED;
        e.reason = "the driver's acquisition has ended: the client called " + board_.stoppedBy +
                   " during the stream, and " + quiet;
    } else if (e.runMode == 0) {
        e.end = PCIGRAB_CLIENT_STREAM_CAPTURE_ENDED;
        e.reason =
            "the driver's acquisition has ended (the host's interrupt service set TransferBlock.runMode to 0): " +
            quiet;
    } else {
        e.end = PCIGRAB_CLIENT_STREAM_NO_FRAMES;
        e.reason = "the acquisition runs (TransferBlock.runMode " + std::to_string(e.runMode) + ") but " + quiet;
    }
    if (!on.empty())
        e.reason += "; faults on: " + on;
    return e;
}

/* With the virtual clock, time waits for the client: a free slot first. */
bool Stream::awaitFreeSlot()
{
    RingHeader &h = header();
    while (!stop_.load()) {
        const uint32_t seen = h.freed.load();
        for (uint32_t i = 0; i < shape_.slots; ++i)
            if (slotHeader(memory_->data(), i)->state.load() == kSlotFree)
                return true;
        waitWord(&h.freed, seen, kWaitSliceMs);
    }
    return false;
}

/* One step of the board's clock, and the frame it completed if any: under
 * one hold of the board's lock. The thread has bound the board's host
 * state once, at its start. */
bool Stream::step(uint64_t fieldsAtStart, uint64_t *frames, uint64_t *lastFrameAt, Ending *error)
{
    std::lock_guard<std::mutex> lock(board_.lock);
    HostBoard &b = *board_.host;
    const bool real = board_.clock == PCIGRAB_CLIENT_CLOCK_REAL;
    uint64_t now = 0;
    Outcome o = b.nowUs(&now);
    uint64_t us = shape_.fieldUs - kVirtualStepMarginUs;
    if (o.ok() && real) {
        /* Virtual time follows the wall clock, a short step at a time. */
        const int64_t target = monotonicUs() - header().monotonicMinusBoardUs.load();
        us = target <= static_cast<int64_t>(now) ? 0
                                                 : std::min<uint64_t>(kRealStepUs, static_cast<uint64_t>(target) - now);
    }
    if (o.ok() && us > 0) {
        o = b.runUs(us);
        now += us;
    }
    uint64_t fields = 0;
    if (o.ok())
        o = b.fieldsWritten(&fields);
    const uint64_t done = (fields - fieldsAtStart) / static_cast<uint64_t>(shape_.fieldsPerFrame);
    if (o.ok() && done > *frames) {
        BufferFrame f;
        o = b.bufferFrame(shape_.bufferSlot, shape_.check, &f);
        if (o.ok()) {
            header().completed.fetch_add(1);
            /* The frame's time is the board's, not that of the step. */
            publish(f, *frames, f.endUs != 0 ? f.endUs : now);
            *frames = done;
            *lastFrameAt = now;
        }
    } else if (o.ok() && now - *lastFrameAt > kSilentUs) {
        *error = silent(now);
        return false;
    }
    if (!o.ok()) {
        error->end = PCIGRAB_CLIENT_STREAM_HOST_ERROR;
        error->reason = "the board's host: " + o.message;
    }
    return o.ok();
}

void Stream::loop(uint64_t fieldsAtStart)
{
    RingHeader &h = header();
    const bool real = board_.clock == PCIGRAB_CLIENT_CLOCK_REAL;
    uint64_t now = 0;
    {
        std::lock_guard<std::mutex> lock(board_.lock);
        board_.host->enter();
        board_.host->nowUs(&now);
    }
    h.monotonicMinusBoardUs.store(monotonicUs() - static_cast<int64_t>(now));
    uint64_t frames = 0, lastFrameAt = now;
    Ending error;
    while (!stop_.load()) {
        if (!real && !awaitFreeSlot())
            break;
        if (!step(fieldsAtStart, &frames, &lastFrameAt, &error))
            break;
        if (real) {
            /* Sleep until the wall clock is a step ahead of the board. */
            uint64_t t = 0;
            {
                std::lock_guard<std::mutex> lock(board_.lock);
                board_.host->nowUs(&t);
            }
            const int64_t ahead = static_cast<int64_t>(t) + h.monotonicMinusBoardUs.load() - monotonicUs();
            if (ahead > 0)
                std::this_thread::sleep_for(std::chrono::microseconds(std::min<int64_t>(ahead, kRealStepUs)));
        }
    }
    endThread(error);
}

/* The thread's end: why, when it ended by itself, and the ring marked. */
void Stream::endThread(const Ending &error)
{
    RingHeader &h = header();
    if (error.end != PCIGRAB_CLIENT_STREAM_RUNNING) {
        std::lock_guard<std::mutex> lock(failureMutex_);
        ending_ = error;
    }
    h.ended.store(1);
    h.published.fetch_add(1);
    wakeWord(&h.published);
}

void Stream::publish(const BufferFrame &f, uint64_t sequence, uint64_t timeUs, const std::function<bool()> &whole)
{
    RingHeader &h = header();
    uint8_t *ring = memory_->data();
    SlotHeader *slot = nullptr;
    uint32_t index = 0;
    for (uint32_t i = 0; i < shape_.slots && slot == nullptr; ++i) {
        uint32_t expected = kSlotFree;
        if (slotHeader(ring, i)->state.compare_exchange_strong(expected, kSlotWriting)) {
            slot = slotHeader(ring, i);
            index = i;
        }
    }
    if (slot == nullptr) {
        h.dropped.fetch_add(1);
        afterDrop_ = true;
        return;
    }
    const size_t lineBytes = static_cast<size_t>(f.width) * static_cast<size_t>(f.bytesPerPixel);
    const size_t bytes = static_cast<size_t>(f.height - 1) * static_cast<size_t>(f.pitch) + lineBytes;
    uint8_t *dst = ring + h.dataOffset + static_cast<size_t>(index) * shape_.slotBytes;
    if (f.height <= 0 || bytes > shape_.slotBytes) {
        slot->state.store(kSlotFree);
        h.dropped.fetch_add(1);
        afterDrop_ = true;
        return;
    }
    copyFrame(dst, f);
    if (whole && !whole()) {
        slot->state.store(kSlotFree);
        h.dropped.fetch_add(1);
        afterDrop_ = true;
        return;
    }
    ready(slot, f, sequence, timeUs);
}

/* The frame's lines into a slot, at the frame's pitch. The client's core
 * has read the slot before: ordinary stores would first pull each cache
 * line back from it, so lines go past the caches. */
void Stream::copyFrame(uint8_t *dst, const BufferFrame &f)
{
    const size_t lineBytes = static_cast<size_t>(f.width) * static_cast<size_t>(f.bytesPerPixel);
    for (int32_t y = 0; y < f.height; ++y)
        hosts::storePastCaches(dst + static_cast<size_t>(y) * static_cast<size_t>(f.pitch),
                               f.pixels + static_cast<size_t>(y) * static_cast<size_t>(f.pitch), lineBytes);
    hosts::fencePastCaches(); /* the frame is in memory before its slot says READY */
}

/* The frame is in the slot: its description, and the slot handed out. */
void Stream::ready(SlotHeader *slot, const BufferFrame &f, uint64_t sequence, uint64_t timeUs)
{
    RingHeader &h = header();
    const size_t lineBytes = static_cast<size_t>(f.width) * static_cast<size_t>(f.bytesPerPixel);
    const size_t bytes = static_cast<size_t>(f.height - 1) * static_cast<size_t>(f.pitch) + lineBytes;
    slot->faults = f.faults | (afterDrop_ ? static_cast<uint32_t>(PCIGRAB_CLIENT_FRAME_AFTER_DROP) : 0u);
    afterDrop_ = false;
    slot->sequence = sequence;
    slot->timeUs = timeUs;
    slot->videoFrame = f.videoFrame;
    slot->width = f.width;
    slot->height = f.height;
    slot->stride = f.pitch;
    slot->format = f.format;
    slot->bytesPerPixel = f.bytesPerPixel;
    slot->fields = shape_.fieldsPerFrame;
    slot->bytes = static_cast<uint32_t>(bytes);
    slot->checked = f.checked ? 1 : 0;
    slot->linesChecked = f.check.lines_checked;
    slot->linesWrong = f.check.lines_wrong;
    slot->rowsUnwritten = f.check.rows_unwritten;
    slot->firstWrongRow = f.check.first_wrong_row;
    slot->firstWrongByte = f.check.first_wrong_byte;
    /* Of the frame the board left, which the check judged: the ring must
     * hold the same bytes. */
    slot->checksum = f.checked ? frameChecksum(f.pixels, static_cast<int32_t>(lineBytes), f.height, f.pitch) : 0;
    if (slot->faults != 0)
        h.faulty.fetch_add(1);
    h.delivered.fetch_add(1);
    slot->state.store(kSlotReady, std::memory_order_release);
    h.published.fetch_add(1, std::memory_order_release);
    wakeWord(&h.published);
}

} // namespace pcigrab::bridge
