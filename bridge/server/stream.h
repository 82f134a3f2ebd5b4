/* A continuous acquisition into a ring of frames in shared memory.
 *
 * The board captures continuously into one slot of its buffer; the
 * stream's thread runs the board's clock in steps shorter than a field.
 * With the virtual clock the memory behind that buffer is a slot of the
 * ring itself, moved to a free slot after each frame (direct_stream.cpp),
 * and time waits for the client, so no frame is dropped. With the
 * real-time clock virtual time follows the wall clock, the board writes
 * into its own buffer, and after the step that completes a frame the
 * frame is copied into a free slot of the ring (a frame that finds no free
 * slot is dropped and counted). A real board's stream follows its
 * interrupt service (serviced_stream.cpp). Every step holds the board's
 * lock. */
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
    /* Frames past the client's slots for a direct stream: the bridge's
     * scratch frame, for a frame that finds every slot taken, and room for
     * the rest of the buffer's main region behind the last place. */
    uint32_t spare = 0;
};

class Stream {
  public:
    /* The ring made for shape; null with the reason. */
    static std::unique_ptr<Stream> create(OpenBoard &board, const StreamShape &shape, std::string *error);
    ~Stream();

    const SharedMemory &memory() const { return *memory_; }
    /* The board's DMA lands in the ring (runDirect). */
    bool direct() const { return direct_; }
    /* Starts the thread; the acquisition is running already. */
    void run(uint64_t fieldsAtStart);
    /* Starts the thread for a board without a field log (serviced_stream.cpp):
     * a ring acquisition of ringFrames frame numbers over boardSlots frames
     * of the board's buffer is running already; restart starts it again
     * (under the board's lock) once the interrupt service has ended it. */
    using Restart = std::function<bool(std::string *)>;
    void runServiced(int32_t boardSlots, int32_t ringFrames, Restart restart);
    /* Starts the thread of a stream whose DMA lands in the ring itself
     * (direct_stream.cpp): the continuous acquisition runs already, with
     * the board's buffer moved onto slot 0 (mapTo). */
    void runDirect(uint64_t fieldsAtStart);
    /* The memory the board's buffer is moved onto: slot `slot` (the
     * scratch frame past the client's slots: shape.slots), and from it on
     * the rest of the frames of the buffer's main region. */
    uint8_t *slotData(uint32_t slot) const { return memory_->data() + ringDataOffset() + slot * shape_.slotBytes; }
    size_t mapBytes(uint32_t slot) const { return memory_->size() - ringDataOffset() - slot * shape_.slotBytes; }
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
    /* Steps of the board's virtual clock: a millisecond short of a field,
     * so that no step completes two fields. */
    static constexpr uint64_t kVirtualStepMarginUs = 1000;
    /* A board that completes no frame in this much of its time has stopped. */
    static constexpr uint64_t kSilentUs = 2'000'000;
    static constexpr uint32_t kWaitSliceMs = 50;

    Stream(OpenBoard &board, const StreamShape &shape) : board_(board), shape_(shape) {}
    void loop(uint64_t fieldsAtStart);
    bool awaitFreeSlot();
    void servicedLoop(int32_t boardSlots, int32_t ringFrames, const Restart &restart);
    bool takeServiced(int32_t frame, int32_t boardSlots, uint64_t sequence, uint64_t timeUs, std::string *error);
    /* whole (when given) says after the copy whether the frame stayed whole
     * while it was copied; a frame that did not is dropped. */
    void publish(const BufferFrame &f, uint64_t sequence, uint64_t timeUs, const std::function<bool()> &whole = {});
    static void copyFrame(uint8_t *dst, const BufferFrame &f);
    void ready(SlotHeader *slot, const BufferFrame &f, uint64_t sequence, uint64_t timeUs);
    struct DirectState;
    int32_t claimFreeSlot();
    void directLoop(uint64_t fieldsAtStart);
    enum class DirectStep { Went, Wait, Ended, Failed };
    DirectStep directStep(DirectState &d, Ending *error);
    DirectStep takeDirect(DirectState &d, uint64_t now, Ending *error);
    bool mapTo(DirectState &d, uint32_t slot, Ending *error);
    DirectStep copyScratch(DirectState &d, Ending *error);
    void endThread(const Ending &error);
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
    bool direct_ = false;
};

} // namespace pcigrab::bridge

#endif
