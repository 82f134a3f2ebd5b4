/* One real board on the VFIO host: the device, the BoardInfo the driver is
 * given, the capture targets mapped for the board's DMA, and the service
 * thread that runs the interrupt service when the board's interrupt comes.
 *
 * Capture targets: the buffer and the screen target are host memory, each
 * mapped with the IOMMU at a bus address chosen below 4 GiB (from
 * firstBusAddress on, 1 MiB aligned, a 1 MiB gap between them), and those
 * bus addresses are the ones in the BoardInfo.
 *
 * The service thread waits on the board's interrupt eventfd. For every
 * interrupt it runs the interrupt service under the board's service lock,
 * then the acknowledge step, if one is set, then unmasks the line, which
 * vfio-pci masked when the interrupt came. Closing stops the thread first,
 * then releases the line, the mappings, the memory and the device. */
#ifndef PCIGRAB_HOSTS_VFIO_BOARD_H
#define PCIGRAB_HOSTS_VFIO_BOARD_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hosts/shared/interrupt_service.h"
#include "hosts/vfio/vfio_device.h"
#include "pcigrab/records.h"

namespace pcigrab::hosts {

struct VfioBoardConfig {
    int32_t type = 0;
    int32_t pitch = 768 * 4;  /* bytes per line of both targets */
    int16_t lines = 576;      /* lines per frame */
    int32_t bufferFrames = 1; /* frames of the buffer target */
    int32_t screenFrames = 1; /* frames of the screen target */
    uint32_t firstBusAddress = 0x01000000;
};

/* Where the interrupt service stands, taken under its lock: what a host
 * without a field log learns of an acquisition. */
struct ServiceProgress {
    uint64_t interrupts = 0;  /* field ends the service ran for */
    int32_t currentFrame = 0; /* TransferBlock.currentFrame */
    int16_t runMode = 0;      /* TransferBlock.runMode */
};

struct VfioBoardStats {
    uint64_t interrupts = 0; /* interrupts that reached the service thread */
    uint64_t unmasks = 0;    /* line unmasked after service */
    uint64_t failedUnmasks = 0;
};

class VfioBoard {
  public:
    /* The board at a PCI location ("0000:03:00.0"), set up whole or not at
     * all; null and a message in error when not. */
    static std::unique_ptr<VfioBoard> open(VfioSystem &system, const std::string &pciAddress,
                                           const VfioBoardConfig &config, std::string &error);
    ~VfioBoard();
    VfioBoard(const VfioBoard &) = delete;
    VfioBoard &operator=(const VfioBoard &) = delete;

    BoardInfo &info() { return info_; }
    VfioDevice &device() { return *device_; }
    uint16_t location() const { return info_.pciLocation; }

    /* The host operations of this board. A register that does not answer
     * reads as all ones, as a master abort does. */
    uint32_t readRegister(uint16_t reg);
    void writeRegister(uint16_t reg, uint32_t value);
    void setIrq(uint16_t mode, TransferBlock *block);
    bool ownsBlock(const TransferBlock *block) const { return block == &transfer_; }

    /* CPU addresses of the targets' memory. */
    uint8_t *bufferMemory() const { return static_cast<uint8_t *>(buffer_.memory); }
    uint8_t *screenMemory() const { return static_cast<uint8_t *>(screen_.memory); }
    size_t bufferBytes() const { return buffer_.bytes; }
    size_t screenBytes() const { return screen_.bytes; }

    /* A step run after the service and before the unmask, on the service
     * thread: what clears the board's interrupt, where the board needs it. */
    void setAcknowledge(std::function<void(VfioDevice &)> acknowledge);

    VfioBoardStats stats() const;
    ServiceStats serviceStats() const;
    ServiceProgress progress() const;

    /* Frame numbers 0 to frames - 1 of the buffer target laid round its own
     * frames: the frames past them get a block list whose entry for frame n
     * is the buffer's frame n modulo its frame count, so that a ring
     * acquisition of that many frames cycles through the buffer. Only
     * while no acquisition runs. The buffer's frame count, or 0 (and a
     * message) when frames is not above it. */
    int32_t layFrameRing(int32_t frames, std::string &error);

  private:
    struct Target {
        void *memory = nullptr;
        size_t bytes = 0;
        uint32_t busAddress = 0;
    };
    /* The device as the interrupt service writes it. */
    class ServicePort final : public ServicedBoard {
      public:
        explicit ServicePort(VfioBoard &board) : board_(board) {}
        void writeRegister(uint16_t reg, uint32_t value) override { board_.writeRegister(reg, value); }
        void noteInterrupt(uint32_t, uint32_t) override {}
        void noteEnd(uint32_t) override {}
        bool mayEnd() const override { return true; }

      private:
        VfioBoard &board_;
    };

    VfioBoard(VfioSystem &system, std::unique_ptr<VfioDevice> device, bool familyA);
    bool mapTarget(Target &target, size_t bytes, uint32_t busAddress, std::string &error);
    void releaseTarget(Target &target);
    bool fillInfo(const VfioBoardConfig &config, std::string &error);
    bool startService(std::string &error);
    void serviceLoop();

    VfioSystem &system_;
    std::unique_ptr<VfioDevice> device_;
    BoardInfo info_;
    TransferBlock transfer_;
    Target buffer_;
    Target screen_;
    int32_t bufferFrames_ = 1;
    std::vector<BlockEntry> blocks_;

    mutable std::mutex serviceMutex_;
    InterruptService service_;
    ServicePort port_;
    std::function<void(VfioDevice &)> acknowledge_;
    SystemFd irqFd_;
    SystemFd stopFd_;
    std::thread thread_;
    std::atomic<uint64_t> interrupts_{0};
    std::atomic<uint64_t> unmasks_{0};
    std::atomic<uint64_t> failedUnmasks_{0};
};

} // namespace pcigrab::hosts

#endif
