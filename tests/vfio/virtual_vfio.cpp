/*
 * Stands in for the kernel's side of VFIO in memory, with a board model behind the device's
 * configuration space. Files, DMA mappings and the interrupt line are plain records guarded by
 * mutex_, and the chosen refusal makes one step of the open fail. Virtual time moves only with
 * register accesses and sleeps, which run the model up to the new time. When the model ends a
 * field it raises an interrupt, and the thread that ran it waits, with the mutex released, until
 * the host's service thread has unmasked the line.
 */
#include "virtual_vfio.h"

#include <linux/vfio.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "host/virtual_board.h"

namespace vfiotest {

using pcigrab::sim::BoardConfig;

namespace {

constexpr const char *kSysfs = "/sys/bus/pci/devices/0000:03:00.0";
constexpr const char *kGroup = "7";
// vfio-pci puts the region's index in the bits from 40 up. An offset of this plus 4 is therefore
// configuration register 4.
constexpr uint64_t kConfigOffset = uint64_t{VFIO_PCI_CONFIG_REGION_INDEX} << 40;
constexpr uint64_t kConfigSize = 256;
// Time passes with each access outside an interrupt, so a loop that polls a register without
// sleeping still reaches the end of a field.
constexpr uint32_t kAccessCostUs = 1;
// Real time, not virtual: the service runs on a real thread. Passing this bound sets stalled_
// instead of hanging the test.
constexpr auto kServiceBound = std::chrono::seconds(2);

} // namespace

// The model gets the inputs of a default BoardConfig, so a capture here can be compared byte for
// byte with one on the virtual host.
VirtualVfio::VirtualVfio(int32_t type, Refusal refusal)
    : refusal_(refusal), model_(type, kLocation, memory_, trace_, faults_, *this)
{
    model_.reset(0);
    const BoardConfig defaults;
    for (int i = 0; i < 4; ++i)
        model_.setInput(i, defaults.inputs[i], 0);
}

// Frees the blocks that were not given back through unmapMemory.
VirtualVfio::~VirtualVfio()
{
    for (auto &[memory, bytes] : memoryBlocks_)
        std::free(memory);
}

bool VirtualVfio::linkName(const std::string &path, std::string &name)
{
    if (path == std::string(kSysfs) + "/driver") {
        if (refusal_ == Refusal::NoDriver)
            return false;
        name = refusal_ == Refusal::BoundElsewhere ? "pci-stub" : "vfio-pci";
        return true;
    }
    if (path == std::string(kSysfs) + "/iommu_group" && refusal_ != Refusal::NoIommu) {
        name = kGroup;
        return true;
    }
    return false;
}

bool VirtualVfio::readText(const std::string &path, std::string &text)
{
    if (refusal_ == Refusal::NoDevice)
        return false;
    if (path == std::string(kSysfs) + "/vendor") {
        text = "0x0000";
        return true;
    }
    if (path == std::string(kSysfs) + "/irq") {
        text = "11";
        return true;
    }
    if (path == std::string("/sys/kernel/iommu_groups/") + kGroup + "/name" && refusal_ == Refusal::NoIommuMode) {
        text = "vfio-noiommu";
        return true;
    }
    return false;
}

// The caller holds mutex_. Numbers only go up, so a closed descriptor stays unknown and does not
// come to mean a newer file.
int VirtualVfio::newFile(Kind kind)
{
    const int fd = nextFd_++;
    files_[fd] = File{kind};
    return fd;
}

int VirtualVfio::open(const std::string &path)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (path == "/dev/vfio/vfio")
        return refusal_ == Refusal::NoVfioModule ? -ENOENT : newFile(Kind::Container);
    if (path != std::string("/dev/vfio/") + kGroup || refusal_ == Refusal::NoGroupFile)
        return -ENOENT;
    if (refusal_ == Refusal::NoPermission)
        return -EACCES;
    for (const auto &[fd, file] : files_)
        if (file.kind == Kind::Group)
            return -EBUSY; /* a group is open once */
    return refusal_ == Refusal::GroupOpenElsewhere ? -EBUSY : newFile(Kind::Group);
}

// The wake-up lets waitEither notice that a descriptor it waits on is gone.
void VirtualVfio::close(int fd)
{
    std::lock_guard<std::mutex> lock(mutex_);
    files_.erase(fd);
    changed_.notify_all();
}

int VirtualVfio::ioctl(int fd, unsigned long request, void *arg)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = files_.find(fd);
    if (it == files_.end())
        return -EBADF;
    return ioctlLocked(it->second, request, arg);
}

int VirtualVfio::ioctlLocked(File &file, unsigned long request, void *arg)
{
    // Some requests pass a plain number in the pointer argument. The value is meaningful only for
    // those; the others use arg as a pointer.
    const auto value = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(arg));
    switch (file.kind) {
    case Kind::Container:
        if (request == VFIO_GET_API_VERSION)
            return VFIO_API_VERSION;
        // Normally Type1 gives false == false, so 1, and no-IOMMU gives true == false, so 0. Under
        // NoType1 both answers turn round.
        if (request == VFIO_CHECK_EXTENSION)
            return (value == VFIO_NOIOMMU_IOMMU) == (refusal_ == Refusal::NoType1) ? 1 : 0;
        if (request == VFIO_SET_IOMMU)
            return value == VFIO_TYPE1v2_IOMMU || value == VFIO_TYPE1_IOMMU ? 0 : -EINVAL;
        if (request == VFIO_IOMMU_MAP_DMA) {
            const auto *map = static_cast<const vfio_iommu_type1_dma_map *>(arg);
            if (refusal_ == Refusal::MapFails)
                return -ENOMEM;
            auto *data = reinterpret_cast<uint8_t *>(static_cast<uintptr_t>(map->vaddr));
            // A range may end exactly at 4 GiB: 0xFFFFF000 + 0x1000 passes, one more page does
            // not. Registering the host's memory at its bus address lets the model reach it as a
            // DMA master would. The mapping is counted only once that has worked.
            if (map->iova + map->size > (uint64_t{1} << 32) ||
                memory_.registerExternalAt(static_cast<uint32_t>(map->iova), data, map->size, "vfio").busAddress == 0)
                return -EEXIST;
            mappings_[map->iova] = map->size;
            return 0;
        }
        if (request == VFIO_IOMMU_UNMAP_DMA) {
            const auto *unmap = static_cast<const vfio_iommu_type1_dma_unmap *>(arg);
            // Found by start address alone; the size in the request is not compared.
            if (mappings_.erase(unmap->iova) == 0)
                return -EINVAL;
            memory_.release(static_cast<uint32_t>(unmap->iova));
            return 0;
        }
        return -ENOTTY;
    case Kind::Group:
        if (request == VFIO_GROUP_GET_STATUS) {
            auto *status = static_cast<vfio_group_status *>(arg);
            status->flags = refusal_ == Refusal::GroupNotViable ? 0 : VFIO_GROUP_FLAGS_VIABLE;
            return 0;
        }
        if (request == VFIO_GROUP_SET_CONTAINER || request == VFIO_GROUP_UNSET_CONTAINER)
            return 0;
        if (request == VFIO_GROUP_GET_DEVICE_FD) {
            // The name must be the full form with the domain, as the kernel knows the device.
            if (std::strcmp(static_cast<const char *>(arg), kAddress) != 0)
                return -ENODEV;
            return refusal_ == Refusal::DeviceInUse ? -EBUSY : newFile(Kind::Device);
        }
        return -ENOTTY;
    case Kind::Device:
        return deviceIoctl(request, arg);
    case Kind::Event:
        return -ENOTTY;
    }
    return -ENOTTY;
}

int VirtualVfio::deviceIoctl(unsigned long request, void *arg)
{
    if (request == VFIO_DEVICE_GET_INFO) {
        auto *info = static_cast<vfio_device_info *>(arg);
        info->flags = VFIO_DEVICE_FLAGS_PCI;
        info->num_regions = VFIO_PCI_NUM_REGIONS;
        info->num_irqs = VFIO_PCI_NUM_IRQS;
        return 0;
    }
    if (request == VFIO_DEVICE_GET_REGION_INFO) {
        auto *region = static_cast<vfio_region_info *>(arg);
        if (region->index != VFIO_PCI_CONFIG_REGION_INDEX)
            return -EINVAL; /* the host needs nothing else */
        region->offset = kConfigOffset;
        region->size = kConfigSize;
        region->flags = VFIO_REGION_INFO_FLAG_READ | VFIO_REGION_INFO_FLAG_WRITE;
        return 0;
    }
    if (request == VFIO_DEVICE_GET_IRQ_INFO) {
        auto *irq = static_cast<vfio_irq_info *>(arg);
        irq->count = irq->index == VFIO_PCI_INTX_IRQ_INDEX ? 1 : 0;
        return 0;
    }
    if (request == VFIO_DEVICE_SET_IRQS) {
        const auto *set = static_cast<const vfio_irq_set *>(arg);
        if (set->index != VFIO_PCI_INTX_IRQ_INDEX)
            return -EINVAL;
        // Tested before the count, since an unmask carries no descriptor to route. The wake-up
        // releases a thread that waits for the service in interrupt() or serviceRaised().
        if (set->flags & VFIO_IRQ_SET_ACTION_UNMASK) {
            masked_ = false;
            changed_.notify_all();
            return 0;
        }
        // A count of 0 takes the route away.
        if (set->count == 0) {
            irqFd_ = -1;
            return 0;
        }
        if (refusal_ == Refusal::SharedIrq)
            return -EBUSY;
        int32_t fd = -1;
        // The descriptor follows the header as raw bytes, hence the copy. It must be an open event
        // file.
        std::memcpy(&fd, set->data, sizeof fd);
        if (files_.count(fd) == 0 || files_[fd].kind != Kind::Event)
            return -EINVAL;
        irqFd_ = fd;
        return 0;
    }
    return -ENOTTY;
}

/* The model's interrupt at the end of a field: the eventfd, then the line
 * masked, as vfio-pci does for INTx. The board goes on (latches its next
 * field) once the service has unmasked the line: a real board has its
 * vertical blanking for that, the model's next field starts at once. An
 * interrupt that comes while the line is masked is not seen. */
void VirtualVfio::interrupt(uint64_t t)
{
    if (irqFd_ < 0 || masked_ || loseInterrupts_)
        return;
    masked_ = true;
    ++files_[irqFd_].count;
    changed_.notify_all();
    // Waiting needs the lock of the access or sleep that runs the model. The service thread must
    // not wait either, as it would be waiting for its own unmask.
    if (held_ == nullptr || isServiceThread())
        return;
    // The wait releases mutex_, so the service thread can enter pread and pwrite while the model
    // is stopped in mid-run. The flag sends it past runTo, which must not be entered again, and
    // gives its accesses the time of the interrupt.
    inInterrupt_ = true;
    interruptUs_ = t;
    if (!changed_.wait_for(*held_, kServiceBound, [this] { return !masked_ || irqFd_ < 0; }))
        stalled_ = true;
    inInterrupt_ = false;
}

// Holds back other threads until a raised interrupt has been serviced, so they do not see the
// board between the interrupt and its acknowledge. The service thread passes, since its own
// accesses come while the line is still masked.
void VirtualVfio::serviceRaised(std::unique_lock<std::mutex> &lock)
{
    if (isServiceThread())
        return;
    if (!changed_.wait_for(lock, kServiceBound, [this] { return !masked_ || irqFd_ < 0; }))
        stalled_ = true;
}

long VirtualVfio::pread(int fd, void *data, size_t bytes, uint64_t offset)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (files_.count(fd) == 0 || files_[fd].kind != Kind::Device)
        return -EBADF;
    if (offset < kConfigOffset || offset + bytes > kConfigOffset + kConfigSize || bytes > 4)
        return -EINVAL;
    serviceRaised(lock);
    const auto reg = static_cast<uint16_t>(offset - kConfigOffset);
    uint32_t word = 0;
    if (inInterrupt_ && isServiceThread()) {
        word = model_.read(static_cast<uint16_t>(reg & ~3u), interruptUs_);
    } else {
        // held_ is set only while the model runs, so that interrupt() can release this lock.
        // Running to the present first ends the fields that are due, and the read then sees their
        // effect.
        held_ = &lock;
        model_.runTo(nowUs_);
        word = model_.read(static_cast<uint16_t>(reg & ~3u), nowUs_);
        held_ = nullptr;
        nowUs_ += kAccessCostUs;
    }
    // The model reads whole registers, so a narrow read is cut out of one: at offset 2 the word is
    // shifted right by 16 and its low bytes are copied.
    const uint32_t value = word >> (8 * (reg & 3));
    std::memcpy(data, &value, bytes);
    return static_cast<long>(bytes);
}

long VirtualVfio::pwrite(int fd, const void *data, size_t bytes, uint64_t offset)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (files_.count(fd) == 0 || files_[fd].kind != Kind::Device)
        return -EBADF;
    if (offset < kConfigOffset || offset + bytes > kConfigOffset + kConfigSize || bytes != 4 || offset % 4 != 0)
        return -EINVAL; /* the host writes whole registers */
    serviceRaised(lock);
    uint32_t value = 0;
    std::memcpy(&value, data, 4);
    const auto reg = static_cast<uint16_t>(offset - kConfigOffset);
    if (inInterrupt_ && isServiceThread()) {
        model_.write(reg, value, interruptUs_, true); /* inside the field boundary, as an ISR */
        return 4;
    }
    held_ = &lock;
    model_.runTo(nowUs_);
    model_.write(reg, value, nowUs_, isServiceThread());
    held_ = nullptr;
    nowUs_ += kAccessCostUs;
    return 4;
}

int VirtualVfio::eventFd()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return newFile(Kind::Event);
}

void VirtualVfio::signal(int fd)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (files_.count(fd) != 0)
        ++files_[fd].count;
    changed_.notify_all();
}

int VirtualVfio::waitEither(int first, int second, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // A closed descriptor counts as fired, so a waiter does not sleep on after its file is gone.
    auto fired = [&](int fd) { return files_.count(fd) == 0 || files_[fd].count > 0; };
    auto either = [&] { return fired(first) || fired(second); };
    if (timeoutMs < 0)
        changed_.wait(lock, either);
    else if (!changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), either))
        return -1;
    // The first descriptor wins when both have fired. Its count drops to 0, so several signals
    // give one wake-up, and the thread that takes it is from then on the service thread. A timeout
    // gives -1.
    if (files_.count(first) != 0 && files_[first].count > 0) {
        files_[first].count = 0;
        serviceThread_ = std::this_thread::get_id();
        return 0;
    }
    if (files_.count(second) != 0)
        files_[second].count = 0;
    return 1;
}

void *VirtualVfio::mapMemory(size_t bytes)
{
    // Page-aligned, with the size rounded up to whole pages as aligned_alloc wants a multiple of
    // the alignment: 5000 bytes become 8192.
    void *memory = std::aligned_alloc(4096, (bytes + 4095) / 4096 * 4096);
    if (memory == nullptr)
        return nullptr;
    std::memset(memory, 0, bytes);
    std::lock_guard<std::mutex> lock(mutex_);
    memoryBlocks_[memory] = bytes;
    return memory;
}

void VirtualVfio::unmapMemory(void *memory, size_t)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Only a block handed out by mapMemory and not yet returned is freed, so a repeated call does
    // nothing.
    if (memoryBlocks_.erase(memory) != 0)
        std::free(memory);
}

uint32_t VirtualVfio::tickMs()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Whole milliseconds of virtual time, rounded down: 1999 us gives 1.
    return static_cast<uint32_t>(nowUs_ / 1000);
}

void VirtualVfio::loseInterrupts(bool lose)
{
    std::lock_guard<std::mutex> lock(mutex_);
    loseInterrupts_ = lose;
}

void VirtualVfio::gateSleeps(std::function<void()> gate)
{
    std::lock_guard<std::mutex> lock(mutex_);
    sleepGate_ = std::move(gate);
}

void VirtualVfio::sleepMs(uint32_t ms)
{
    std::function<void()> gate;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Copied under the lock but called without it, because a gate that uses this object would
        // otherwise lock mutex_ twice.
        gate = sleepGate_;
    }
    if (gate)
        gate();
    std::unique_lock<std::mutex> lock(mutex_);
    serviceRaised(lock);
    // The clock jumps to the end of the sleep first; the model then works through the fields in
    // between, and each interrupt carries its own earlier time.
    nowUs_ += uint64_t{ms} * 1000;
    held_ = &lock;
    model_.runTo(nowUs_);
    held_ = nullptr;
}

uint64_t VirtualVfio::nowUs()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return nowUs_;
}

size_t VirtualVfio::openFiles()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return files_.size();
}

size_t VirtualVfio::dmaMappings()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return mappings_.size();
}

size_t VirtualVfio::liveMemory()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return memoryBlocks_.size();
}

bool VirtualVfio::stalled()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return stalled_;
}

bool VirtualVfio::interruptRouted()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return irqFd_ >= 0;
}

} // namespace vfiotest
