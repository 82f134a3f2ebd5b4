/* One PCI device held through VFIO: its group in a container of its own
 * with the type1 IOMMU, and the device file. What a host for a board needs
 * of it: configuration space at any width, DMA mappings at bus addresses of
 * its choice, and the INTx line as an eventfd that vfio-pci masks on every
 * interrupt until it is unmasked.
 *
 * open() says in words why a device cannot be had, and holds nothing then;
 * the destructor releases everything in reverse order. */
#ifndef PCIGRAB_HOSTS_VFIO_DEVICE_H
#define PCIGRAB_HOSTS_VFIO_DEVICE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hosts/vfio/pci_address.h"
#include "hosts/vfio/vfio_system.h"

namespace pcigrab::hosts {

/* A file of the system, closed with the object. */
class SystemFd {
  public:
    SystemFd() = default;
    SystemFd(VfioSystem &system, int fd) : system_(&system), fd_(fd) {}
    SystemFd(SystemFd &&other) noexcept : system_(other.system_), fd_(other.fd_) { other.fd_ = -1; }
    SystemFd &operator=(SystemFd &&other) noexcept;
    SystemFd(const SystemFd &) = delete;
    SystemFd &operator=(const SystemFd &) = delete;
    ~SystemFd() { reset(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    void reset();

  private:
    VfioSystem *system_ = nullptr;
    int fd_ = -1;
};

class VfioDevice {
  public:
    static std::unique_ptr<VfioDevice> open(VfioSystem &system, const PciAddress &address, std::string &error);
    ~VfioDevice();
    VfioDevice(const VfioDevice &) = delete;
    VfioDevice &operator=(const VfioDevice &) = delete;

    /* Configuration space at width 1, 2 or 4 bytes; false when the access
     * does not fit the region or the system refuses it. */
    bool configRead(uint16_t offset, int width, uint32_t &value);
    bool configWrite(uint16_t offset, int width, uint32_t value);

    /* The board reaches [busAddress, busAddress + bytes) as that memory,
     * for reading and writing. */
    bool mapDma(void *memory, uint32_t busAddress, size_t bytes, std::string &error);
    void unmapDma(uint32_t busAddress, size_t bytes);

    /* INTx to the eventfd; the line stays masked after each interrupt
     * until unmaskInterrupt(). */
    bool enableInterrupt(int eventFd, std::string &error);
    bool unmaskInterrupt();
    void disableInterrupt();

    const PciAddress &address() const { return address_; }
    VfioSystem &system() { return system_; }
    /* The device file, for a region of a test's own (a BAR). */
    int deviceFd() const { return device_.get(); }
    /* The interrupt line as sysfs gives it, 0 when unknown. */
    uint32_t irqLine() const { return irqLine_; }

  private:
    VfioDevice(VfioSystem &system, const PciAddress &address) : system_(system), address_(address) {}
    bool attach(std::string &error);
    bool openContainer(std::string &error);
    bool openGroup(const std::string &group, std::string &error);
    bool openDevice(std::string &error);
    std::string fail(const std::string &why) const;

    VfioSystem &system_;
    const PciAddress address_;
    SystemFd container_;
    SystemFd group_;
    SystemFd device_;
    bool groupAttached_ = false;
    uint32_t iommuType_ = 0;
    uint64_t configOffset_ = 0;
    uint64_t configSize_ = 0;
    uint32_t irqLine_ = 0;
    bool interruptOn_ = false;
    struct Mapping {
        uint32_t busAddress;
        size_t bytes;
    };
    std::vector<Mapping> mappings_;
};

} // namespace pcigrab::hosts

#endif
