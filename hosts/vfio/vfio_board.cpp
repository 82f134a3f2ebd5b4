/*
 * Brings up one board and runs its interrupt service on a thread of its own. open checks the
 * arguments, opens the device, maps the targets and fills the BoardInfo, then enables the
 * interrupt and starts the thread; the destructor undoes this from whatever point was reached.
 * Register access from the driver and from the service ends in the same two config-space methods.
 * serviceMutex_ keeps arming, the acknowledge step and changes to the block list apart from a
 * service in progress.
 */
#include "hosts/vfio/vfio_board.h"

#include <cstring>

#include "hosts/vfio/board_types.h"

namespace pcigrab::hosts {

namespace {

constexpr uint32_t kMasterAbort = 0xFFFFFFFFu;
constexpr uint32_t kBusAlignment = 0x100000; /* 1 MiB */
constexpr uint16_t kBar0 = 0x10;
// The low four bits of a memory BAR are flags, not address.
constexpr uint32_t kBarAddressMask = ~0xFu;
constexpr int16_t kFrameTimePal = 40;

// 1769472 rounded to 1 MiB gives 2097152; an exact multiple stays as it is. a must not be 0.
uint64_t alignUp(uint64_t v, uint64_t a)
{
    return (v + a - 1) / a * a;
}

} // namespace

// service_ and port_ keep references into this object, so it must stay at one address. The
// service's constructor just stores its reference to info_, so info_ can be cleared afterwards;
// the zeros also mean no second region and no block list to slotAddress.
VfioBoard::VfioBoard(VfioSystem &system, std::unique_ptr<VfioDevice> device, bool familyA)
    : system_(system), device_(std::move(device)), service_(info_, familyA), port_(*this)
{
    std::memset(&info_, 0, sizeof info_);
    std::memset(&transfer_, 0, sizeof transfer_);
}

std::unique_ptr<VfioBoard> VfioBoard::open(VfioSystem &system, const std::string &pciAddress,
                                           const VfioBoardConfig &config, std::string &error)
{
    PciAddress address;
    if (!parsePciAddress(pciAddress, address)) {
        error = "\"" + pciAddress + "\" is not a PCI location: give it as sysfs names it, for example 0000:03:00.0";
        return nullptr;
    }
    const BoardTypeEntry *type = boardTypeEntry(config.type);
    if (type == nullptr) {
        error = "board type " + std::to_string(config.type) + " is not one of the family";
        return nullptr;
    }
    // These checks come before the device is opened, so a bad argument leaves the hardware
    // untouched.
    if (config.pitch <= 0 || config.lines <= 0 || config.bufferFrames <= 0 || config.screenFrames <= 0) {
        error = "the capture targets need a positive pitch, line count and frame count";
        return nullptr;
    }
    std::unique_ptr<VfioDevice> device = VfioDevice::open(system, address, error);
    if (device == nullptr)
        return nullptr;
    std::unique_ptr<VfioBoard> board(new VfioBoard(system, std::move(device), type->familyA));
    if (!board->fillInfo(config, error) || !board->startService(error))
        return nullptr; /* the destructor releases what was set up */
    return board;
}

bool VfioBoard::mapTarget(Target &target, size_t bytes, uint32_t busAddress, std::string &error)
{
    const size_t span = static_cast<size_t>(alignUp(bytes, kBusAlignment));
    target.memory = system_.mapMemory(span);
    if (target.memory == nullptr) {
        error = "PCI device " + device_->address().text() + ": no memory for " + std::to_string(span) +
                " bytes of capture target";
        return false;
    }
    // bytes is noted before the DMA mapping and busAddress after it. If mapDma fails,
    // releaseTarget then frees the memory but does not try to unmap a bus range that was not
    // mapped.
    target.bytes = span;
    if (!device_->mapDma(target.memory, busAddress, span, error))
        return false;
    target.busAddress = busAddress;
    return true;
}

void VfioBoard::releaseTarget(Target &target)
{
    // Bus address 0 stands for not mapped; fillInfo places targets at 1 MiB or higher, so no
    // mapped target has it. The DMA mapping goes before the memory, so the board cannot reach
    // pages already given back.
    if (target.busAddress != 0)
        device_->unmapDma(target.busAddress, target.bytes);
    if (target.memory != nullptr)
        system_.unmapMemory(target.memory, target.bytes);
    target = Target();
}

bool VfioBoard::fillInfo(const VfioBoardConfig &config, std::string &error)
{
    const uint64_t frame = static_cast<uint64_t>(config.pitch) * static_cast<uint64_t>(config.lines);
    const uint64_t bufferBytes = frame * static_cast<uint64_t>(config.bufferFrames);
    const uint64_t screenBytes = frame * static_cast<uint64_t>(config.screenFrames);
    // With the defaults a frame is 0x1B0000 bytes and first is 0x01000000. The sum for second is
    // 0x012B0000, rounded up to 0x01300000; the buffer's 2 MiB mapping ends at 0x01200000, which
    // leaves the 1 MiB gap.
    const uint64_t first = alignUp(config.firstBusAddress == 0 ? kBusAlignment : config.firstBusAddress, kBusAlignment);
    const uint64_t second = alignUp(first + bufferBytes + kBusAlignment, kBusAlignment);
    // An end at exactly 4 GiB is allowed, as the last byte is then at 0xFFFFFFFF.
    if (frame > INT32_MAX || second + alignUp(screenBytes, kBusAlignment) > (uint64_t{1} << 32)) {
        error = "the capture targets do not fit below 4 GiB of bus addresses";
        return false;
    }
    if (!mapTarget(buffer_, static_cast<size_t>(bufferBytes), static_cast<uint32_t>(first), error) ||
        !mapTarget(screen_, static_cast<size_t>(screenBytes), static_cast<uint32_t>(second), error))
        return false;

    const PciAddress &address = device_->address();
    uint32_t bar0 = 0;
    device_->configRead(kBar0, 4, bar0);
    BoardInfo &b = info_;
    b.signature = PCIGRAB_BOARD_SIGNATURE;
    b.boardType = config.type;
    b.pciLocation = address.location();
    b.memoryBase = bar0 & kBarAddressMask;
    b.irqNumber = static_cast<uint8_t>(device_->irqLine());
    b.frameTimeMs = kFrameTimePal;
    b.acqMode = 1;
    b.windowDirty = 1;
    b.activeTarget = 1;
    b.bufferTarget.baseAddress = buffer_.busAddress;
    b.bufferTarget.pitch = config.pitch;
    b.bufferTarget.lines = config.lines;
    b.screenTarget.baseAddress = screen_.busAddress;
    b.screenTarget.pitch = config.pitch;
    b.screenTarget.lines = config.lines;
    // Frame numbers below this count from the buffer's base in slotAddress; those from here on
    // need a block list, which layFrameRing makes.
    b.firstFrameIndex = config.bufferFrames;
    bufferFrames_ = config.bufferFrames;
    b.transfer = &transfer_;
    // This is the size of the frames alone, so an address in the mapping's padding does not count
    // as the screen target.
    service_.setScreenBytes(static_cast<uint32_t>(screenBytes));
    return true;
}

bool VfioBoard::startService(std::string &error)
{
    const int irq = system_.eventFd();
    const int stop = system_.eventFd();
    // Each descriptor gets its owner before the joint check below, so one that was made is not
    // lost when the other fails.
    if (irq >= 0)
        irqFd_ = SystemFd(system_, irq);
    if (stop >= 0)
        stopFd_ = SystemFd(system_, stop);
    if (irq < 0 || stop < 0) {
        error = "PCI device " + device_->address().text() + ": no eventfd for its interrupt";
        return false;
    }
    // An interrupt that arrives before the thread runs stays counted in the eventfd and is found
    // by its first wait. Starting the thread last means no failure here leaves one running.
    if (!device_->enableInterrupt(irqFd_.get(), error))
        return false;
    thread_ = std::thread([this] { serviceLoop(); });
    return true;
}

void VfioBoard::serviceLoop()
{
    for (;;) {
        const int which = system_.waitEither(irqFd_.get(), stopFd_.get(), -1);
        if (which != 0)
            return; /* stop, or the wait itself failed */
        ++interrupts_;
        {
            std::lock_guard<std::mutex> lock(serviceMutex_);
            service_.serviceInterrupt(port_);
            if (acknowledge_)
                acknowledge_(*device_);
        }
        // Done after the acknowledge step, because a level-triggered line that is still asserted
        // would interrupt again at once. The lock is already released, so setIrq need not wait for
        // this call.
        if (device_->unmaskInterrupt())
            ++unmasks_;
        else
            ++failedUnmasks_;
    }
}

VfioBoard::~VfioBoard()
{
    // There is no thread when setup failed before it started. Joining first ensures that nothing
    // uses the descriptors, targets or device released below.
    if (thread_.joinable()) {
        system_.signal(stopFd_.get());
        thread_.join();
    }
    device_->disableInterrupt();
    irqFd_.reset();
    stopFd_.reset();
    releaseTarget(screen_);
    releaseTarget(buffer_);
    // Comes after both releaseTarget calls, which unmap through the device.
    device_.reset();
}

uint32_t VfioBoard::readRegister(uint16_t reg)
{
    uint32_t value = 0;
    return device_->configRead(reg, 4, value) ? value : kMasterAbort;
}

// The service thread gets here through port_ with serviceMutex_ held, so this must not take that
// mutex: std::mutex is not recursive and the thread would block itself.
void VfioBoard::writeRegister(uint16_t reg, uint32_t value)
{
    device_->configWrite(reg, 4, value);
}

// The lock waits for a service in progress, so the block is not exchanged halfway through one.
void VfioBoard::setIrq(uint16_t mode, TransferBlock *block)
{
    std::lock_guard<std::mutex> lock(serviceMutex_);
    service_.arm(mode, block);
}

// The step runs with serviceMutex_ held, so it must not call setIrq, serviceStats, progress,
// layFrameRing or this method, which would deadlock. An empty function removes the step.
void VfioBoard::setAcknowledge(std::function<void(VfioDevice &)> acknowledge)
{
    std::lock_guard<std::mutex> lock(serviceMutex_);
    acknowledge_ = std::move(acknowledge);
}

// The counters are read one by one without the lock, so during a service interrupts can be ahead
// of the sum of the other two.
VfioBoardStats VfioBoard::stats() const
{
    VfioBoardStats s;
    s.interrupts = interrupts_.load();
    s.unmasks = unmasks_.load();
    s.failedUnmasks = failedUnmasks_.load();
    return s;
}

ServiceStats VfioBoard::serviceStats() const
{
    std::lock_guard<std::mutex> lock(serviceMutex_);
    return service_.stats();
}

ServiceProgress VfioBoard::progress() const
{
    // Under the lock the three values belong to the same point between two services.
    std::lock_guard<std::mutex> lock(serviceMutex_);
    ServiceProgress p;
    p.interrupts = service_.stats().interrupts;
    if (const TransferBlock *tb = info_.transfer) {
        p.currentFrame = tb->currentFrame;
        p.runMode = tb->runMode;
    }
    return p;
}

int32_t VfioBoard::layFrameRing(int32_t frames, std::string &error)
{
    if (frames <= bufferFrames_) {
        error = "a ring of " + std::to_string(frames) + " frames over a buffer of " + std::to_string(bufferFrames_);
        return 0;
    }
    const int64_t frameBytes = static_cast<int64_t>(info_.bufferTarget.pitch) * info_.bufferTarget.lines;
    std::lock_guard<std::mutex> lock(serviceMutex_);
    blocks_.assign(static_cast<size_t>(frames - bufferFrames_), BlockEntry{});
    for (size_t i = 0; i < blocks_.size(); ++i) {
        // With 4 buffer frames and frames = 10 there are 6 entries: entry 0 is frame 4 in slot 0,
        // and entry 5 is frame 9 in slot 1.
        const int64_t slot = (static_cast<int64_t>(i) + bufferFrames_) % bufferFrames_;
        blocks_[i].address = buffer_.busAddress + static_cast<uint32_t>(slot * frameBytes);
    }
    // With no second region, slotAddress goes from the buffer's own frames straight to entry frame
    // - firstFrameIndex. blockSize equals a full frame, so frames up to that size pass its size
    // test.
    info_.secondBase = 0;
    info_.secondRegionFrames = 0;
    info_.firstFrameIndex = bufferFrames_;
    info_.blockSize = static_cast<int32_t>(frameBytes);
    // assign may have moved the entries, so the pointer and the count are renewed under the same
    // lock.
    info_.blockList = blocks_.data();
    service_.setBlockCount(static_cast<int32_t>(blocks_.size()));
    return bufferFrames_;
}

} // namespace pcigrab::hosts
