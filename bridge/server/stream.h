/* A continuous acquisition into a ring of frames in shared memory.
 *
 * The board captures continuously into one slot of its own buffer; the
 * stream's thread runs the board's clock in steps shorter than a field
 * and, after the step that completes a frame, puts the frame into a free
 * slot of the ring (a frame that finds no free slot is dropped and
 * counted). With the virtual clock the thread waits for a free slot before
 * it moves time on, so no frame is dropped; with the real-time clock
 * virtual time follows the wall clock. Every step holds the board's lock. */
#ifndef PCIGRAB_BRIDGE_STREAM_H
#define PCIGRAB_BRIDGE_STREAM_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "protocol/ring_layout.h"
#include "server/channel.h"
#include "server/open_board.h"

namespace pcigrab::bridge {

struct StreamShape {
    uint32_t slots = 4;
    size_t slotBytes = 0;
    int32_t fieldsPerFrame = 2;
    int32_t bufferSlot = 0;
    uint64_t fieldUs = 20000; /* the field period of the input's standard */
    bool check = false;
};

class Stream {
  public:
    /* The ring made for shape; null with the reason. */
    static std::unique_ptr<Stream> create(OpenBoard &board, const StreamShape &shape, std::string *error);
    ~Stream();

    const SharedMemory &memory() const { return *memory_; }
    /* Starts the thread; the acquisition is running already. */
    void run(uint64_t fieldsAtStart);
    /* Starts the thread for a board without a field log (serviced_stream.cpp):
     * a ring acquisition of ringFrames frame numbers over boardSlots frames
     * of the board's buffer is running already; restart starts it again
     * (under the board's lock) once the interrupt service has ended it. */
    using Restart = std::function<bool(std::string *)>;
    void runServiced(int32_t boardSlots, int32_t ringFrames, Restart restart);
    /* Ends the thread (the caller must not hold the board's lock) and marks
     * the ring ended. */
    void end();
    pcigrab_client_stream_stats stats() const;
    /* Why the thread ended by itself (end PCIGRAB_CLIENT_STREAM_RUNNING and
     * no reason while it runs or when stopped). */
    struct Ending {
        int32_t end = PCIGRAB_CLIENT_STREAM_RUNNING;
        int32_t runMode = 0;
        uint32_t faults = 0;
        std::string reason;
    };
    Ending ending() const;
    std::string failure() const { return ending().reason; }

  private:
    Stream(OpenBoard &board, const StreamShape &shape) : board_(board), shape_(shape) {}
    void loop(uint64_t fieldsAtStart);
    bool awaitFreeSlot();
    void servicedLoop(int32_t boardSlots, int32_t ringFrames, const Restart &restart);
    bool takeServiced(int32_t frame, int32_t boardSlots, uint64_t sequence, uint64_t timeUs, std::string *error);
    /* whole (when given) says after the copy whether the frame stayed whole
     * while it was copied; a frame that did not is dropped. */
    void publish(const BufferFrame &f, uint64_t sequence, uint64_t timeUs, const std::function<bool()> &whole = {});
    bool step(uint64_t fieldsAtStart, uint64_t *frames, uint64_t *lastFrameAt, Ending *error);
    Ending silent(uint64_t now) const;
    Ending silentServiced(const ServiceProgress &p, uint64_t interrupts, int32_t ringFrames) const;
    RingHeader &header() const { return *reinterpret_cast<RingHeader *>(memory_->data()); }

    OpenBoard &board_;
    StreamShape shape_;
    std::unique_ptr<SharedMemory> memory_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    Ending ending_;
    mutable std::mutex failureMutex_;
    bool afterDrop_ = false;
};

} // namespace pcigrab::bridge

#endif
