/* A stream from a board that keeps no field log: a real board, whose DMA
 * runs by itself. What the host knows of the board's progress is what its
 * interrupt service does with the TransferBlock: in a ring acquisition it
 * moves currentFrame on at the end of every frame and gives the board the
 * next frame's address. So the frames before currentFrame are whole, the
 * board is writing frame currentFrame, and with the ring's frame numbers
 * laid round the buffer's few frames a frame stays whole until the board
 * comes round to its slot again. A frame is handed out only if the board
 * had not come round to it by the end of its copy; one it came round to
 * first is dropped and counted. */
#include <chrono>

#include "server/stream.h"

namespace pcigrab::bridge {

namespace {

/* The host's wait between looks at the service: far below a field. */
constexpr uint32_t kPollMs = 1;
/* A board whose service completes no frame in this much time has stopped. */
constexpr uint32_t kSilentMs = 2000;

} // namespace

/* No frame for a long while: the interrupt never came, or it came and
 * completed no frame, or the acquisition has ended short of its ring. */
Stream::Ending Stream::silentServiced(const ServiceProgress &p, uint64_t interrupts, int32_t ringFrames) const
{
    Ending e;
    e.runMode = p.running ? kRingMode : 0;
    const std::string quiet = " in " + std::to_string(kSilentMs) + " ms";
    if (!board_.stoppedBy.empty()) {
        e.end = PCIGRAB_CLIENT_STREAM_CAPTURE_ENDED;
        e.reason = "the driver's acquisition has ended: the client called " + board_.stoppedBy +
                   " during the stream, and the board completed no frame" + quiet;
    } else if (!p.running) {
        e.end = PCIGRAB_CLIENT_STREAM_CAPTURE_ENDED;
        e.reason = "the driver's acquisition has ended at frame " + std::to_string(p.currentFrame) +
                   " of its ring of " + std::to_string(ringFrames) + ", and the board completed no frame" + quiet;
    } else if (interrupts == 0) {
        e.end = PCIGRAB_CLIENT_STREAM_NO_FRAMES;
        e.reason = "the board's interrupt did not come: no field end was serviced" + quiet;
    } else {
        e.end = PCIGRAB_CLIENT_STREAM_NO_FRAMES;
        e.reason = "the board's interrupt came " + std::to_string(interrupts) + " times" + quiet +
                   ", but its service completed no frame";
    }
    return e;
}

void Stream::runServiced(int32_t boardSlots, int32_t ringFrames, Restart restart)
{
    thread_ = std::thread([this, boardSlots, ringFrames, restart = std::move(restart)] {
        servicedLoop(boardSlots, ringFrames, restart);
    });
}

/* Ring frame `frame` from its slot of the board's buffer. Under the
 * board's lock. */
bool Stream::takeServiced(int32_t frame, int32_t boardSlots, uint64_t sequence, uint64_t timeUs, std::string *error)
{
    HostBoard &b = *board_.host;
    BufferFrame f;
    const Outcome o = b.bufferFrame(frame % boardSlots, false, &f);
    if (!o.ok()) {
        *error = o.message;
        return false;
    }
    header().completed.fetch_add(1);
    publish(f, sequence, timeUs, [&] {
        ServiceProgress after;
        return b.serviceProgress(&after).ok() && after.currentFrame - frame < boardSlots;
    });
    return true;
}

void Stream::servicedLoop(int32_t boardSlots, int32_t ringFrames, const Restart &restart)
{
    RingHeader &h = header();
    ServiceProgress p;
    Outcome o;
    {
        std::lock_guard<std::mutex> lock(board_.lock);
        board_.host->enter();
        o = board_.host->serviceProgress(&p);
    }
    std::string error = o.ok() ? "" : o.message;
    Ending ending;
    ending.end = PCIGRAB_CLIENT_STREAM_HOST_ERROR;
    uint64_t ringBase = 0; /* sequence number of the ring's frame 0 */
    int32_t next = 0;      /* the ring's next frame to take */
    uint32_t sinceMs = p.tickMs;
    uint64_t interruptsSince = p.interrupts;
    while (error.empty() && !stop_.load()) {
        bool idle = false;
        {
            std::lock_guard<std::mutex> lock(board_.lock);
            o = board_.host->serviceProgress(&p);
            if (!o.ok()) {
                error = o.message;
                break;
            }
            if (p.currentFrame > next) {
                /* The board writes currentFrame's slot: the frames of the
                 * slots it came round to since are lost. */
                const int32_t oldest = p.currentFrame - (boardSlots - 1);
                if (next < oldest) {
                    h.completed.fetch_add(static_cast<uint64_t>(oldest - next));
                    h.dropped.fetch_add(static_cast<uint64_t>(oldest - next));
                    afterDrop_ = true;
                    next = oldest;
                }
                if (!takeServiced(next, boardSlots, ringBase + static_cast<uint64_t>(next), uint64_t{p.tickMs} * 1000,
                                  &error))
                    break;
                ++next;
                sinceMs = p.tickMs;
                interruptsSince = p.interrupts;
            } else if (!p.running && next >= ringFrames) {
                if (!restart(&error))
                    break;
                ringBase += static_cast<uint64_t>(next);
                next = 0;
                board_.host->serviceProgress(&p);
                sinceMs = p.tickMs;
            } else if (p.tickMs - sinceMs > kSilentMs) {
                ending = silentServiced(p, p.interrupts - interruptsSince, ringFrames);
                error = ending.reason;
            } else {
                idle = true;
            }
        }
        if (idle)
            board_.host->waitMs(kPollMs);
    }
    if (!error.empty()) {
        if (ending.reason.empty())
            ending.reason = "the board's host: " + error;
        std::lock_guard<std::mutex> lock(failureMutex_);
        ending_ = ending;
    }
    h.ended.store(1);
    h.published.fetch_add(1);
    wakeWord(&h.published);
}

} // namespace pcigrab::bridge
