/*
 * Walks one PCI device from its sysfs entry to an open VFIO device file, then runs configuration
 * access, DMA mappings and the INTx line over it. attach() checks sysfs first, then opens
 * container, group and device in that order, because each stage works on the descriptor taken by
 * the one before. Every descriptor goes into a SystemFd member as soon as it is open, and
 * groupAttached_, interruptOn_ and mappings_ note the rest, so the destructor can undo a setup
 * that stopped at any stage. Failures become a sentence in error, prefixed with the device's
 * address by fail().
 */
#include "hosts/vfio/vfio_device.h"

#include <linux/vfio.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace pcigrab::hosts {

namespace {

constexpr const char *kContainerPath = "/dev/vfio/vfio";
constexpr const char *kSetUp = " (see docs/real-boards.md)";

// VfioSystem returns errors as -EACCES and the like, while strerror() wants the positive number,
// so the sign is turned here. Pass only negative results.
std::string errnoText(int negativeErrno)
{
    return std::strerror(-negativeErrno);
}

bool permissionDenied(int r)
{
    return r == -EACCES || r == -EPERM;
}

} // namespace

SystemFd &SystemFd::operator=(SystemFd &&other) noexcept
{
    // Without this test a self-assignment would close the descriptor and then keep nothing.
    if (this != &other) {
        reset();
        system_ = other.system_;
        fd_ = other.fd_;
        // The source must forget the number, or its destructor would close the same descriptor a
        // second time, by when the number may belong to another file.
        other.fd_ = -1;
    }
    return *this;
}

void SystemFd::reset()
{
    if (fd_ >= 0 && system_ != nullptr)
        system_->close(fd_);
    // Makes reset() repeatable: ~VfioDevice() resets its three files by hand, and the member
    // destructors that follow find -1 and do nothing.
    fd_ = -1;
}

std::string VfioDevice::fail(const std::string &why) const
{
    return "PCI device " + address_.text() + ": " + why;
}

std::unique_ptr<VfioDevice> VfioDevice::open(VfioSystem &system, const PciAddress &address, std::string &error)
{
    // The constructor is private, so make_unique cannot reach it. The object exists before
    // attach() runs so that a half-finished setup has an owner.
    std::unique_ptr<VfioDevice> device(new VfioDevice(system, address));
    if (!device->attach(error))
        return nullptr; /* the destructor has let go of what was taken */
    return device;
}

bool VfioDevice::attach(std::string &error)
{
    const std::string sysfs = address_.sysfsPath();
    std::string text;
    // Only the presence of the file matters; the vendor number read into text is not looked at.
    if (!system_.readText(sysfs + "/vendor", text)) {
        error = fail("no such device (nothing at " + sysfs + ")");
        return false;
    }
    std::string group;
    // The link's last name is the group number, for example 12, which openGroup() turns into
    // /dev/vfio/12.
    if (!system_.linkName(sysfs + "/iommu_group", group)) {
        error = fail("no IOMMU group: the IOMMU is off or missing (boot with intel_iommu=on or "
                     "amd_iommu=on); without one the board's DMA could write anywhere in memory, so it is "
                     "not used" +
                     std::string(kSetUp));
        return false;
    }
    std::string driver;
    if (!system_.linkName(sysfs + "/driver", driver)) {
        error = fail("not bound to vfio-pci (it has no driver); bind it to vfio-pci first" + std::string(kSetUp));
        return false;
    }
    if (driver != "vfio-pci") {
        error = fail("bound to " + driver + ", not to vfio-pci; unbind it from " + driver + " and bind it to vfio-pci" +
                     kSetUp);
        return false;
    }
    // A group without a readable name file passes this check; only the exact no-IOMMU name is
    // refused.
    if (system_.readText("/sys/kernel/iommu_groups/" + group + "/name", text) && text == "vfio-noiommu") {
        error = fail("in VFIO's no-IOMMU mode, which gives no protection against the board's DMA; refused: "
                     "enable the IOMMU instead" +
                     std::string(kSetUp));
        return false;
    }
    // The number only serves irqLine() and the messages of enableInterrupt(), so a missing file is
    // no failure and leaves 0, meaning unknown.
    if (system_.readText(sysfs + "/irq", text))
        irqLine_ = static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 10));
    // The && stops at the first stage that fails, so error keeps that stage's message.
    return openContainer(error) && openGroup(group, error) && openDevice(error);
}

bool VfioDevice::openContainer(std::string &error)
{
    const int fd = system_.open(kContainerPath);
    if (fd < 0) {
        error = fd == -ENOENT          ? fail("no " + std::string(kContainerPath) + ": load the vfio-pci module")
                : permissionDenied(fd) ? fail("no permission to open " + std::string(kContainerPath) + kSetUp)
                                       : fail("cannot open " + std::string(kContainerPath) + ": " + errnoText(fd));
        return false;
    }
    // container_ owns the descriptor from here on; the plain fd below is only a shorthand for it.
    container_ = SystemFd(system_, fd);
    const int version = system_.ioctl(fd, VFIO_GET_API_VERSION, nullptr);
    if (version != VFIO_API_VERSION) {
        error = fail("the kernel's VFIO interface is version " + std::to_string(version) + ", not " +
                     std::to_string(VFIO_API_VERSION));
        return false;
    }
    // Version 2 of type1 is preferred and the older one is the fallback. The choice is only
    // remembered here, since VFIO_SET_IOMMU needs a group in the container first. The type travels
    // as the argument's value, not as a pointer to it.
    for (const uint32_t type : {static_cast<uint32_t>(VFIO_TYPE1v2_IOMMU), static_cast<uint32_t>(VFIO_TYPE1_IOMMU)})
        if (system_.ioctl(fd, VFIO_CHECK_EXTENSION, reinterpret_cast<void *>(static_cast<uintptr_t>(type))) > 0) {
            iommuType_ = type;
            return true;
        }
    // Both outcomes refuse the device; this last query only decides which message explains why.
    error =
        system_.ioctl(fd, VFIO_CHECK_EXTENSION, reinterpret_cast<void *>(static_cast<uintptr_t>(VFIO_NOIOMMU_IOMMU))) >
                0
            ? fail("VFIO offers only its no-IOMMU mode, which gives no protection against the board's DMA; "
                   "refused: enable the IOMMU instead" +
                   std::string(kSetUp))
            : fail("VFIO has no type1 IOMMU: enable the IOMMU (intel_iommu=on or amd_iommu=on)" + std::string(kSetUp));
    return false;
}

bool VfioDevice::openGroup(const std::string &group, std::string &error)
{
    const std::string path = "/dev/vfio/" + group;
    const int fd = system_.open(path);
    if (fd < 0) {
        error = fd == -ENOENT          ? fail("no group file " + path + ": is the device bound to vfio-pci?")
                : fd == -EBUSY         ? fail("in use: its IOMMU group " + group + " is open in another program")
                : permissionDenied(fd) ? fail("no permission to open " + path +
                                              ": give your user that file (a udev rule) or run "
                                              "as root" +
                                              kSetUp)
                                       : fail("cannot open " + path + ": " + errnoText(fd));
        return false;
    }
    group_ = SystemFd(system_, fd);
    vfio_group_status status{};
    status.argsz = sizeof status;
    const int r = system_.ioctl(fd, VFIO_GROUP_GET_STATUS, &status);
    // A group is viable only when none of its devices is held by a driver that could conflict with
    // user-space use, so one neighbour on its normal driver is enough to end up here.
    if (r < 0 || !(status.flags & VFIO_GROUP_FLAGS_VIABLE)) {
        error = fail("its IOMMU group " + group + " is not usable: every device in /sys/kernel/iommu_groups/" + group +
                     "/devices must be bound to vfio-pci or have no driver (a PCIe-to-PCI bridge puts every "
                     "board behind it in one group)" +
                     kSetUp);
        return false;
    }
    // The kernel reads the container's descriptor through a pointer, so it needs a variable of
    // exactly 32 bits.
    int32_t container = container_.get();
    const int attached = system_.ioctl(fd, VFIO_GROUP_SET_CONTAINER, &container);
    if (attached < 0) {
        error = fail("cannot give group " + group + " a container: " + errnoText(attached));
        return false;
    }
    // Set before the IOMMU call, so that the destructor takes the group out of the container even
    // when that call fails.
    groupAttached_ = true;
    // Works only with a group already in the container, and must come before openDevice(): the
    // group gives out no device descriptor until its container has an IOMMU.
    const int set =
        system_.ioctl(container_.get(), VFIO_SET_IOMMU, reinterpret_cast<void *>(static_cast<uintptr_t>(iommuType_)));
    if (set < 0) {
        error = fail("cannot set up the IOMMU for group " + group + ": " + errnoText(set));
        return false;
    }
    return true;
}

bool VfioDevice::openDevice(std::string &error)
{
    std::string name = address_.text();
    // The request takes the device's name as a C string through a non-const pointer, hence the
    // local copy.
    const int fd = system_.ioctl(group_.get(), VFIO_GROUP_GET_DEVICE_FD, &name[0]);
    if (fd < 0) {
        error = fd == -EBUSY ? fail("in use: another program has the device open")
                             : fail("cannot open the device: " + errnoText(fd));
        return false;
    }
    device_ = SystemFd(system_, fd);
    vfio_device_info info{};
    info.argsz = sizeof info;
    // The counts must be greater than the indexes used below: the configuration region has index
    // 7, so at least 8 regions are needed.
    if (system_.ioctl(fd, VFIO_DEVICE_GET_INFO, &info) < 0 || !(info.flags & VFIO_DEVICE_FLAGS_PCI) ||
        info.num_regions <= VFIO_PCI_CONFIG_REGION_INDEX || info.num_irqs <= VFIO_PCI_INTX_IRQ_INDEX) {
        error = fail("VFIO does not give it as a PCI device");
        return false;
    }
    vfio_region_info region{};
    region.argsz = sizeof region;
    region.index = VFIO_PCI_CONFIG_REGION_INDEX;
    // 0x100 is the 256 bytes of conventional PCI configuration space; a larger region is accepted
    // and configSize_ keeps its real size.
    if (system_.ioctl(fd, VFIO_DEVICE_GET_REGION_INFO, &region) < 0 || region.size < 0x100 ||
        !(region.flags & VFIO_REGION_INFO_FLAG_READ) || !(region.flags & VFIO_REGION_INFO_FLAG_WRITE)) {
        error = fail("VFIO gives no configuration space to read and write");
        return false;
    }
    // The region's place within the device file. configRead() and configWrite() add the register
    // offset to it.
    configOffset_ = region.offset;
    configSize_ = region.size;
    vfio_irq_info irq{};
    irq.argsz = sizeof irq;
    irq.index = VFIO_PCI_INTX_IRQ_INDEX;
    if (system_.ioctl(fd, VFIO_DEVICE_GET_IRQ_INFO, &irq) < 0 || irq.count < 1) {
        error = fail("no interrupt line (INTx): the board's interrupt pin is not connected");
        return false;
    }
    return true;
}

VfioDevice::~VfioDevice()
{
    // Comes first because it needs the device file still open.
    disableInterrupt();
    // Newest first, while the container is still open. The loop ends because unmapDma() drops the
    // entry even when the kernel call fails.
    while (!mappings_.empty())
        unmapDma(mappings_.back().busAddress, mappings_.back().bytes);
    // The device file has to be closed before the group is detached, as the kernel keeps a group
    // in its container while one of its devices is open.
    device_.reset();
    if (groupAttached_) {
        int32_t container = container_.get();
        system_.ioctl(group_.get(), VFIO_GROUP_UNSET_CONTAINER, &container);
    }
    group_.reset();
    container_.reset();
}

bool VfioDevice::configRead(uint16_t offset, int width, uint32_t &value)
{
    // Accesses must be naturally aligned and end within the region: in 256 bytes, width 4 at 0xFC
    // fits, at 0xFE it is misaligned, and at 0x100 it is past the end. On failure value is left
    // untouched.
    if ((width != 1 && width != 2 && width != 4) || offset % width != 0 ||
        static_cast<uint64_t>(offset) + static_cast<uint64_t>(width) > configSize_)
        return false;
    uint8_t bytes[4] = {};
    // A short read counts as a failure, just like a negative errno.
    if (system_.pread(device_.get(), bytes, static_cast<size_t>(width), configOffset_ + offset) != width)
        return false;
    value = 0;
    // Starts from the highest byte: bytes 86 80 at width 2 give 0x80, then 0x8086.
    for (int i = width - 1; i >= 0; --i)
        value = value << 8 | bytes[i]; /* configuration space is little-endian */
    return true;
}

bool VfioDevice::configWrite(uint16_t offset, int width, uint32_t value)
{
    if ((width != 1 && width != 2 && width != 4) || offset % width != 0 ||
        static_cast<uint64_t>(offset) + static_cast<uint64_t>(width) > configSize_)
        return false;
    uint8_t bytes[4];
    // Lowest byte first: 0x1234 at width 2 is sent as 34 12. Bits of value above the width are
    // dropped.
    for (int i = 0; i < width; ++i)
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    return system_.pwrite(device_.get(), bytes, static_cast<size_t>(width), configOffset_ + offset) == width;
}

// Enters the memory in the container's IOMMU at busAddress. The kernel pins the pages for as long
// as the mapping lasts, so they count against the locked-memory limit, and the caller must keep
// the memory until unmapDma(). Address and size must suit the IOMMU's page size.
bool VfioDevice::mapDma(void *memory, uint32_t busAddress, size_t bytes, std::string &error)
{
    vfio_iommu_type1_dma_map map{};
    map.argsz = sizeof map;
    map.flags = VFIO_DMA_MAP_FLAG_READ | VFIO_DMA_MAP_FLAG_WRITE;
    map.vaddr = reinterpret_cast<uintptr_t>(memory);
    map.iova = busAddress;
    map.size = bytes;
    const int r = system_.ioctl(container_.get(), VFIO_IOMMU_MAP_DMA, &map);
    if (r < 0) {
        error = fail("cannot map " + std::to_string(bytes) + " bytes for DMA: " + errnoText(r) +
                     (r == -ENOMEM ? " (the locked-memory limit, ulimit -l, may be too small)" : ""));
        return false;
    }
    // Noted only after success, so the destructor undoes just the mappings that exist.
    mappings_.push_back({busAddress, bytes});
    return true;
}

void VfioDevice::unmapDma(uint32_t busAddress, size_t bytes)
{
    vfio_iommu_type1_dma_unmap unmap{};
    unmap.argsz = sizeof unmap;
    unmap.iova = busAddress;
    unmap.size = bytes;
    system_.ioctl(container_.get(), VFIO_IOMMU_UNMAP_DMA, &unmap);
    // Entries are matched by bus address alone. The loop must stop after erase(), which
    // invalidates the iterator.
    for (auto it = mappings_.begin(); it != mappings_.end(); ++it)
        if (it->busAddress == busAddress) {
            mappings_.erase(it);
            break;
        }
}

namespace {

/* VFIO_DEVICE_SET_IRQS with one eventfd after its header. */
struct alignas(vfio_irq_set) IrqSetWithFd {
    // vfio_irq_set ends in an array without a size, so its sizeof covers the 20-byte header only;
    // the descriptor brings it to 24.
    uint8_t bytes[sizeof(vfio_irq_set) + sizeof(int32_t)];
};

} // namespace

// The eventfd stays the caller's: it is handed to the kernel here but not closed by this class.
bool VfioDevice::enableInterrupt(int eventFd, std::string &error)
{
    IrqSetWithFd set{};
    vfio_irq_set head{};
    head.argsz = sizeof set.bytes;
    head.flags = VFIO_IRQ_SET_DATA_EVENTFD | VFIO_IRQ_SET_ACTION_TRIGGER;
    head.index = VFIO_PCI_INTX_IRQ_INDEX;
    head.count = 1;
    const int32_t fd = eventFd;
    // Header and descriptor are copied in as bytes, the descriptor directly behind the header,
    // where the kernel looks for the data.
    std::memcpy(set.bytes, &head, sizeof head);
    std::memcpy(set.bytes + sizeof head, &fd, sizeof fd);
    const int r = system_.ioctl(device_.get(), VFIO_DEVICE_SET_IRQS, set.bytes);
    if (r < 0) {
        const std::string line = irqLine_ != 0 ? "IRQ " + std::to_string(irqLine_) : "its interrupt line";
        error = r == -EBUSY ? fail(line +
                                   " is shared with another device, and a board that cannot mask its "
                                   "own interrupt needs its line to itself: move it to another slot or "
                                   "unbind the other device" +
                                   kSetUp)
                            : fail("cannot route " + line + " to an eventfd: " + errnoText(r));
        return false;
    }
    interruptOn_ = true;
    return true;
}

bool VfioDevice::unmaskInterrupt()
{
    // With start left at 0 and a count of 1, this acts on the device's single INTx line and
    // carries no data.
    vfio_irq_set set{};
    set.argsz = sizeof set;
    set.flags = VFIO_IRQ_SET_DATA_NONE | VFIO_IRQ_SET_ACTION_UNMASK;
    set.index = VFIO_PCI_INTX_IRQ_INDEX;
    set.count = 1;
    return system_.ioctl(device_.get(), VFIO_DEVICE_SET_IRQS, &set) >= 0;
}

void VfioDevice::disableInterrupt()
{
    // Allows repeated calls, and keeps the destructor from issuing the request when attach()
    // failed before there was a device file.
    if (!interruptOn_)
        return;
    vfio_irq_set set{};
    set.argsz = sizeof set;
    set.flags = VFIO_IRQ_SET_DATA_NONE | VFIO_IRQ_SET_ACTION_TRIGGER;
    set.index = VFIO_PCI_INTX_IRQ_INDEX;
    // A count of 0 with no data and the trigger action tells VFIO to shut the whole interrupt
    // index down, which also ends its use of the eventfd.
    set.count = 0;
    system_.ioctl(device_.get(), VFIO_DEVICE_SET_IRQS, &set);
    interruptOn_ = false;
}

} // namespace pcigrab::hosts
