/* One virtual board with what the host keeps for it: its BoardInfo, the
 * memory of its capture targets, and the host's interrupt service.
 *
 * Made by VirtualHost::createBoard. Every method may be called from any
 * thread; the board has a lock of its own, the one of its location's port
 * (virtual_host.h), so that a register access takes it without looking
 * the board up anywhere else. A board runs on the clock of the
 * session it was created in (see session.h). */
#ifndef PCIGRAB_SIM_VIRTUAL_BOARD_H
#define PCIGRAB_SIM_VIRTUAL_BOARD_H

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "board/board_model.h"
#include "board/faults.h"
#include "board/transfer_records.h"
#include "board/video_input.h"
#include "common/host_memory.h"
#include "common/quick_lock.h"
#include "host/interrupt_service.h"
#include "host/session.h"
#include "pcigrab/records.h"

namespace pcigrab::sim {

/* What the host knows about a board before it fills the BoardInfo. Zero
 * means "choose": a free PCI location, IRQ 11, a memory base of its own,
 * pitch = 4 bytes x the active pixels, lines = the active lines. */
struct BoardConfig {
    int32_t type = kBoard1030;
    uint16_t location = 0;
    uint8_t irq = 0;
    uint32_t memoryBase = 0;
    /* Inputs 0-3; their standard sets frameTimeMs (that of input 0). */
    std::array<InputConfig, 4> inputs = {InputConfig{Picture::ColourBars}, InputConfig{Picture::GreyRamp},
                                         InputConfig{Picture::MovingBox}, InputConfig{Picture::ColourBars}};
    /* The buffer target: frames in the main region, then optionally a
     * second region and frames in separate blocks of a block list. */
    int32_t bufferFrames = 2;
    int32_t secondRegionFrames = 0;
    int32_t blockFrames = 0;
    int32_t pitch = 0;
    int16_t lines = 0;
    /* The screen target: frames of display memory. */
    int32_t screenFrames = 1;
    uint16_t slotCode = 0;
    /* The host supplies the TransferBlock (BoardInfo.transfer) itself. */
    bool hostTransferBlock = false;
    /* SetIRQNum sets notifyA and notifyB (a host that does not leaves the
     * board's interrupt disabled). */
    bool hostNotifies = true;
    /* The session to run on; null: the calling thread's. */
    std::shared_ptr<Session> session;
};

class VirtualHost;
struct BoardPort;

class VirtualBoard : public std::enable_shared_from_this<VirtualBoard>, private InterruptLine {
  public:
    ~VirtualBoard();
    VirtualBoard(const VirtualBoard &) = delete;
    VirtualBoard &operator=(const VirtualBoard &) = delete;

    int32_t type() const { return type_; }
    uint16_t location() const { return location_; }
    const BoardLayout &layout() const { return layoutFor(type_); }
    Session &session() const { return *session_; }
    std::shared_ptr<Session> sharedSession() const { return session_; }

    /* The host's record of the board, filled as the host fills it. It
     * belongs to the host and stays at this address for the board's life. */
    BoardInfo &info() { return *info_; }
    const BoardInfo &info() const { return *info_; }
    /* The host's own TransferBlock, when the config asked for one. */
    TransferBlock *hostTransferBlock() { return hostTransfer_.get(); }

    /* Target memory. Frame slots of the buffer are numbered as the library
     * numbers them: main region, then the second region, then the blocks. */
    int32_t frameBytes() const;
    int32_t bufferFrameCount() const;
    uint8_t *bufferFrame(int32_t n);
    uint32_t bufferFrameAddress(int32_t n) const;
    uint8_t *screenFrame(int32_t n = 0);
    std::vector<MemoryRegion> regions() const;
    /* The buffer's main region onto memory of the host's, as an IOMMU
     * moves a mapping: its bus addresses stay, and from the next field on
     * the DMA writes into data (at least the region's bytes), past the
     * caches (another process's core reads it). Null: its own memory again.
     * False when data is too small. */
    bool mapBuffer(uint8_t *data, size_t bytes);
    size_t mainBytes() const { return main_.bytes; }

    /* Inputs and faults. A fault time before now counts from now. */
    void setInput(int index, const InputConfig &config);
    InputConfig input(int index) const;
    int selectedInput() const;
    void setFault(Fault fault, uint64_t fromUs = 0, uint64_t untilUs = kForever);
    void clearFault(Fault fault);
    bool faultActive(Fault fault) const;

    /* The host's interrupt service. */
    void setHostNotifies(bool notifies);
    IsrStats isr() const;

    /* Board state. */
    void reset();
    uint32_t registerValue(uint16_t reg) const; /* as last written */
    uint32_t peekStatus() const;                /* status now, without a read */
    LutTable lut() const;
    std::array<uint8_t, 256> busDeviceRegisters() const;
    uint32_t busDeviceStores() const;
    std::array<uint8_t, 4> threeWireSettings() const;
    uint32_t threeWireWords() const;
    uint16_t lastThreeWireWord() const;
    Levels levels() const;
    OutputPicture outputPicture() const;
    std::vector<FieldTransfer> transfers() const;
    /* Calls visit(log, logged, rewrites) with the board's lock held, the
     * log not copied (see BoardModel::transfersLogged). */
    template <typename Visit> void visitTransfers(Visit &&visit) const
    {
        std::lock_guard<QuickLock> lock(mutex_);
        visit(model_.transfers(), model_.transfersLogged(), model_.transferLogRewrites());
    }
    void clearTransfers();
    /* Zeroes bytes at data (a frame slot at bus address busAddress) and
     * forgets the fields that started there. */
    void clearSlot(uint8_t *data, uint32_t busAddress, size_t bytes);
    DmaStats dmaStats() const;
    bool acquiring() const;
    uint16_t measuredValue() const;
    /* Timing of the selected input. */
    StandardTiming timing() const;
    uint64_t fieldStartUs(int64_t n) const;
    int64_t fieldIndexAt(uint64_t t) const;

    /* Entries of the virtual host. */
    uint32_t hostRead(uint16_t reg);
    void hostWrite(uint16_t reg, uint32_t value);
    /* The same with the board's lock held by the caller. */
    uint32_t hostReadLocked(uint16_t reg);
    void hostWriteLocked(uint16_t reg, uint32_t value);
    void hostSetIrq(uint16_t mode, TransferBlock *block);
    /* Memory at [begin, begin + bytes) is being freed. */
    void hostFreeing(const void *begin, size_t bytes);
    bool hasEventBy(uint64_t t) const { return nextEventUs() <= t; }
    uint64_t nextEventUs() const { return nextEventUs_.load(std::memory_order_seq_cst); }
    void runTo(uint64_t t);

  private:
    friend class VirtualHost;
    VirtualBoard(VirtualHost &host, const BoardConfig &config, uint16_t location, std::shared_ptr<Session> session,
                 BoardPort &port);
    bool allocateTargets(const BoardConfig &config);
    void fillInfo(const BoardConfig &config);
    void interrupt(uint64_t t) override;
    void publishNextEvent()
    {
        const uint64_t next = model_.nextEventUs();
        if (next == publishedUs_)
            return;
        publishedUs_ = next;
        nextEventUs_.store(next, std::memory_order_seq_cst);
        session_->expectEventAt(next);
    }
    uint32_t stuckStatus(uint32_t status, uint64_t t) const;
    void noteStatusFaults();
    static constexpr uint16_t kStatusRegister = 0x40;

    VirtualHost &host_;
    const int32_t type_;
    const uint16_t location_;
    std::shared_ptr<Session> session_;
    std::unique_ptr<BoardInfo> info_;
    std::unique_ptr<TransferBlock> hostTransfer_;
    std::array<FaultWindow, kFaultCount> faults_{};
    bool statusFaults_ = false; /* a window of a stuck status register is set */
    MemoryRegion main_, second_, screen_;
    uint8_t *ownMain_ = nullptr; /* main_'s own memory, while mapped elsewhere */
    std::vector<MemoryRegion> blocks_;
    std::vector<BlockEntry> blockList_;
    int32_t mainFrames_ = 0;
    int32_t screenFrames_ = 0;

    QuickLock &mutex_; /* the port's */
    BoardModel model_;
    InterruptService isr_;
    std::atomic<uint64_t> nextEventUs_{kForever};
    uint64_t publishedUs_ = kForever; /* under the lock: nextEventUs_ as last stored */
};

} // namespace pcigrab::sim

#endif
