#include "server/stream.h"

#include <chrono>
#include <cstring>

namespace pcigrab::bridge {

namespace {

/* Steps of the board's clock: shorter than a field (16.7 ms at 525
 * lines), so that no step completes two. */
constexpr uint64_t kVirtualStepUs = 4000;
constexpr uint64_t kRealStepUs = 250;
/* A board that completes no frame in this much of its time has stopped. */
constexpr uint64_t kSilentUs = 2'000'000;
constexpr uint32_t kWaitSliceMs = 50;

int64_t monotonicUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

std::unique_ptr<Stream> Stream::create(OpenBoard &board, const StreamShape &shape, std::string *error)
{
    std::unique_ptr<Stream> s(new Stream(board, shape));
    const size_t bytes = ringDataOffset() + static_cast<size_t>(shape.slots) * shape.slotBytes;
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

std::string Stream::failure() const
{
    std::lock_guard<std::mutex> lock(failureMutex_);
    return failure_;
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

bool Stream::step(uint64_t *fields, std::string *error)
{
    std::lock_guard<std::mutex> lock(board_.lock);
    HostBoard &b = *board_.host;
    b.enter();
    const bool real = board_.clock == PCIGRAB_CLIENT_CLOCK_REAL;
    uint64_t now = 0;
    Outcome o = b.nowUs(&now);
    uint64_t us = kVirtualStepUs;
    if (o.ok() && real) {
        /* Virtual time follows the wall clock, a short step at a time. */
        const int64_t target = monotonicUs() - header().monotonicMinusBoardUs.load();
        if (target <= static_cast<int64_t>(now))
            us = 0;
        else
            us = std::min<uint64_t>(kRealStepUs, static_cast<uint64_t>(target) - now);
    }
    if (o.ok() && us > 0)
        o = b.runUs(us);
    if (o.ok())
        o = b.fieldsWritten(fields);
    if (!o.ok())
        *error = o.message;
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
    std::string error;
    while (!stop_.load()) {
        if (!real && !awaitFreeSlot())
            break;
        uint64_t fields = 0;
        if (!step(&fields, &error))
            break;
        const uint64_t done = (fields - fieldsAtStart) / static_cast<uint64_t>(shape_.fieldsPerFrame);
        std::lock_guard<std::mutex> lock(board_.lock);
        board_.host->enter();
        board_.host->nowUs(&now);
        if (done > frames) {
            BufferFrame f;
            Outcome o = board_.host->bufferFrame(shape_.bufferSlot, shape_.check, &f);
            if (!o.ok()) {
                error = o.message;
                break;
            }
            h.completed.fetch_add(1);
            publish(f, frames, now);
            frames = done;
            lastFrameAt = now;
        } else if (now - lastFrameAt > kSilentUs) {
            error = "the board completed no frame in " + std::to_string(kSilentUs / 1000) + " ms of its time";
            break;
        }
        if (real) {
            /* Sleep until the wall clock is a step ahead of the board. */
            const int64_t ahead = static_cast<int64_t>(now) + h.monotonicMinusBoardUs.load() - monotonicUs();
            if (ahead > 0)
                std::this_thread::sleep_for(std::chrono::microseconds(std::min<int64_t>(ahead, kRealStepUs)));
        }
    }
    if (!error.empty()) {
        std::lock_guard<std::mutex> lock(failureMutex_);
        failure_ = error;
    }
    h.ended.store(1);
    h.published.fetch_add(1);
    wakeWord(&h.published);
}

void Stream::publish(const BufferFrame &f, uint64_t sequence, uint64_t timeUs)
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
    for (int32_t y = 0; y < f.height; ++y)
        std::memcpy(dst + static_cast<size_t>(y) * static_cast<size_t>(f.pitch),
                    f.pixels + static_cast<size_t>(y) * static_cast<size_t>(f.pitch), lineBytes);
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
    slot->checksum = f.checked ? frameChecksum(dst, static_cast<int32_t>(lineBytes), f.height, f.pitch) : 0;
    if (slot->faults != 0)
        h.faulty.fetch_add(1);
    h.delivered.fetch_add(1);
    slot->state.store(kSlotReady, std::memory_order_release);
    h.published.fetch_add(1, std::memory_order_release);
    wakeWord(&h.published);
}

} // namespace pcigrab::bridge
