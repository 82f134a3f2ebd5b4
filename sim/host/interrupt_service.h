/* The host's interrupt service of one board, as the host library runs it.
 *
 * SetIRQNum arms it with the board's TransferBlock (mode 1 or 64) and sets
 * notifyA and notifyB, or disarms it (mode 0). While armed, it runs at the
 * end of every field that the board transfers with its interrupt enabled:
 *  - frameCount counts the fields;
 *  - family A boards have one address register: the service gives it the
 *    address of the next field, address0 + fieldOffset for the second field
 *    of a two-field frame (interlaced = 1) and address0 again after it;
 *  - ring acquisitions (runMode 64): at the end of each frame currentFrame
 *    goes one up, stopping at frameTarget; while it is below frameTarget
 *    the next frame's start address goes into the address register
 *    (0x40 + addressRegOffset), found from the host's own buffer regions as
 *    the library finds them, at the same offset inside the frame as
 *    address0; once it has reached frameTarget the acquisition has ended;
 *  - other acquisitions end when frameCount reaches frameTarget (or
 *    fieldsPerGrab, when that is larger): a family A continuous acquisition
 *    (boardClass 3) never ends by itself;
 *  - at the end it sets runMode to 0 and writes startValue to the control
 *    register (0x40 + controlRegOffset).
 * An interrupt that finds runMode already 0 does nothing. runValue,
 * reg44Value, unitCode, irqNumber and statusAddress are not needed by this
 * service: the board keeps running from the library's own start write. */
#ifndef PCIGRAB_SIM_INTERRUPT_SERVICE_H
#define PCIGRAB_SIM_INTERRUPT_SERVICE_H

#include <array>
#include <cstddef>
#include <cstdint>

#include "board/faults.h"
#include "pcigrab/records.h"

namespace pcigrab::sim {

/* What the interrupt service did, for the tests and the tool. */
struct IsrStats {
    bool armed = false;
    uint16_t mode = 0;
    uint64_t interrupts = 0; /* field ends serviced */
    uint64_t ended = 0;      /* acquisitions ended */
    uint64_t idle = 0;       /* interrupts with runMode already 0 */
};

class BoardModel;

class InterruptService {
  public:
    /* screenBytes: size of the screen target's memory, for telling a ring
     * into the screen target from one into the buffer regions. */
    InterruptService(const BoardInfo &info, bool familyA, const std::array<FaultWindow, kFaultCount> &faults);

    void setScreenBytes(uint32_t bytes) { screenBytes_ = bytes; }
    /* Entries of the host's block list; frames past them have no block. */
    void setBlockCount(int32_t count) { blockCount_ = count; }
    void setNotifies(bool notifies) { notifies_ = notifies; }

    void arm(uint16_t mode, TransferBlock *block);
    void disarm();
    /* The block lies in freed memory from now on: forget it. */
    bool forgetBlockIn(const void *begin, size_t bytes);
    TransferBlock *block() const { return block_; }

    /* The board's interrupt at the end of a field at time t. */
    void serviceInterrupt(BoardModel &board, uint64_t t);

    const IsrStats &stats() const { return stats_; }

  private:
    uint32_t slotAddress(int32_t frame) const;
    uint32_t frameStart(int32_t frame) const;
    void end(BoardModel &board, uint64_t t, int16_t fields);

    const BoardInfo &info_;
    const bool familyA_;
    const std::array<FaultWindow, kFaultCount> &faults_;
    bool notifies_ = true;
    uint32_t screenBytes_ = 0;
    int32_t blockCount_ = 0;
    TransferBlock *block_ = nullptr;
    IsrStats stats_;
    uint8_t fieldInFrame_ = 0;
    int32_t startFrame_ = 0;
    uint32_t address0_ = 0;
};

} // namespace pcigrab::sim

#endif
