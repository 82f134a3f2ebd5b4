/* The host's interrupt service of one board, shared by every host: the
 * virtual host runs it at the end of each field of a virtual board, the
 * VFIO host on its service thread when a real board's interrupt arrives.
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
 * service: the board keeps running from the library's own start write.
 *
 * The service reaches the board through ServicedBoard: its register writes
 * and what the host wants to know of them. It takes no lock; its host runs
 * it under the board's own. */
#ifndef PCIGRAB_HOSTS_INTERRUPT_SERVICE_H
#define PCIGRAB_HOSTS_INTERRUPT_SERVICE_H

#include <cstddef>
#include <cstdint>

#include "pcigrab/records.h"

namespace pcigrab::hosts {

/* The board as its interrupt service sees it. */
class ServicedBoard {
  public:
    /* A configuration register write made by the service. */
    virtual void writeRegister(uint16_t reg, uint32_t value) = 0;
    /* A serviced field end, with the block's counters after it. */
    virtual void noteInterrupt(uint32_t frameCount, uint32_t currentFrame) = 0;
    /* The end of an acquisition after `fields` fields. */
    virtual void noteEnd(uint32_t fields) = 0;
    /* Whether the service may end an acquisition now. */
    virtual bool mayEnd() const = 0;

  protected:
    ~ServicedBoard() = default;
};

struct ServiceStats {
    bool armed = false;
    uint16_t mode = 0;
    uint64_t interrupts = 0; /* field ends serviced */
    uint64_t ended = 0;      /* acquisitions ended */
    uint64_t idle = 0;       /* interrupts with runMode already 0 */
};

class InterruptService {
  public:
    /* familyA: the board has one address register, rewritten per field. */
    InterruptService(const BoardInfo &info, bool familyA);

    /* Size of the screen target's memory, for telling a ring into the
     * screen target from one into the buffer regions. */
    void setScreenBytes(uint32_t bytes) { screenBytes_ = bytes; }
    /* Entries of the host's block list; frames past them have no block. */
    void setBlockCount(int32_t count) { blockCount_ = count; }
    void setNotifies(bool notifies) { notifies_ = notifies; }

    void arm(uint16_t mode, TransferBlock *block);
    void disarm();
    /* The block lies in freed memory from now on: forget it. */
    bool forgetBlockIn(const void *begin, size_t bytes);
    TransferBlock *block() const { return block_; }

    /* The board's interrupt at the end of a field. */
    void serviceInterrupt(ServicedBoard &board);

    const ServiceStats &stats() const { return stats_; }

  private:
    uint32_t slotAddress(int32_t frame) const;
    uint32_t frameStart(int32_t frame) const;
    void end(ServicedBoard &board, int16_t fields);

    const BoardInfo &info_;
    const bool familyA_;
    bool notifies_ = true;
    uint32_t screenBytes_ = 0;
    int32_t blockCount_ = 0;
    TransferBlock *block_ = nullptr;
    ServiceStats stats_;
    uint8_t fieldInFrame_ = 0;
    int32_t startFrame_ = 0;
    uint32_t address0_ = 0;
};

} // namespace pcigrab::hosts

#endif
