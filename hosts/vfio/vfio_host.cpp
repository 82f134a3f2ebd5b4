/*
 * Keeps the register of boards open in this process, keyed by PCI location, and passes the
 * driver's register accesses and interrupt setup to the right one. mutex_ guards the map, the
 * chosen system and the stray counter. Lookups hand out a shared_ptr, and register accesses and
 * setIrq() run on it after the lock is released, so a board closed meanwhile lives until that call
 * is done.
 */
#include "hosts/vfio/vfio_host.h"

namespace pcigrab::hosts {

VfioHost &VfioHost::instance()
{
    static VfioHost host;
    return host;
}

bool VfioHost::useSystem(VfioSystem &system)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!boards_.empty())
        return false;
    system_ = &system;
    return true;
}

VfioSystem &VfioHost::system()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return system_ != nullptr ? *system_ : kernelSystem();
}

BoardInfo *VfioHost::open(const std::string &pciAddress, const VfioBoardConfig &config, std::string &error)
{
    PciAddress address;
    // Catches a second open before the device is touched. The result can be out of date by the
    // time the board is registered, so emplace() below decides.
    if (parsePciAddress(pciAddress, address) && board(address.location()) != nullptr) {
        error = "PCI device " + address.text() + ": already open in this program";
        return nullptr;
    }
    // Runs without the lock: system() and board() take mutex_ themselves, and it is not recursive.
    std::shared_ptr<VfioBoard> board = VfioBoard::open(system(), pciAddress, config, error);
    if (board == nullptr)
        return nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    /* A board of another domain or function at the same bus and device
     * would share the driver's location. */
    if (!boards_.emplace(board->location(), board).second) {
        // emplace() has left the earlier entry alone; the board just opened is let go on return.
        error = "PCI device " + board->device().address().text() +
                ": another open board has the same bus and device number";
        return nullptr;
    }
    return &board->info();
}

bool VfioHost::close(const BoardInfo *info)
{
    // Declared outside the locked block so that a board released here is torn down after mutex_ is
    // free.
    std::shared_ptr<VfioBoard> closing;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The record's address is only compared, not read, so null or an unknown pointer simply
        // finds nothing.
        for (auto it = boards_.begin(); it != boards_.end(); ++it)
            if (&it->second->info() == info) {
                closing = std::move(it->second);
                boards_.erase(it);
                break;
            }
    }
    return closing != nullptr; /* released here, or by the last call still using it */
}

std::shared_ptr<VfioBoard> VfioHost::board(uint16_t location) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Keeps 13 bits, 8 of bus and 5 of device, so higher bits in a caller's location do not
    // matter.
    auto it = boards_.find(static_cast<uint16_t>(location & kLocationMask));
    return it != boards_.end() ? it->second : nullptr;
}

std::shared_ptr<VfioBoard> VfioHost::boardOf(const BoardInfo *info) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto &[loc, board] : boards_)
        if (&board->info() == info)
            return board;
    return nullptr;
}

size_t VfioHost::openBoards() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return boards_.size();
}

uint32_t VfioHost::pciInput(uint16_t loc, uint16_t reg)
{
    if (auto b = board(loc))
        return b->readRegister(reg);
    std::lock_guard<std::mutex> lock(mutex_);
    ++strays_;
    // All ones is also what a PCI read gives when no device answers.
    return 0xFFFFFFFFu;
}

void VfioHost::pciOutput(uint16_t loc, uint16_t reg, uint32_t value)
{
    if (auto b = board(loc)) {
        b->writeRegister(reg, value);
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    ++strays_;
}

/* The block names its board by the configuration address of its status
 * register; failing that, it is the one the board's record points at. */
void VfioHost::setIrqNum(uint16_t mode, TransferBlock *block)
{
    constexpr uint32_t kConfigEnable = 0x80000000u;
    constexpr uint32_t kStatusRegister = 0x40;
    constexpr int kConfigDeviceShift = 11;
    std::shared_ptr<VfioBoard> owner;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (block != nullptr && (block->statusAddress & kConfigEnable) &&
            (block->statusAddress & 0xFF) == kStatusRegister) {
            // The shift drops register and function: 0x80011840 has the enable bit and register
            // 0x40, and gives location 0x23, bus 1 device 3.
            auto it = boards_.find(static_cast<uint16_t>((block->statusAddress >> kConfigDeviceShift) & kLocationMask));
            if (it != boards_.end())
                owner = it->second;
        }
        // Does its work only when the address named no open board; the first board that owns the
        // block wins. A null block ends as a stray.
        for (const auto &[loc, board] : boards_)
            if (owner == nullptr && block != nullptr && board->ownsBlock(block))
                owner = board;
        if (owner == nullptr) {
            ++strays_;
            return;
        }
    }
    owner->setIrq(mode, block);
}

void VfioHost::sleepMs(uint32_t ms)
{
    // system() gives its lock back before the sleep starts, so other threads are not held up.
    system().sleepMs(ms);
}

uint32_t VfioHost::tickMs()
{
    return system().tickMs();
}

uint64_t VfioHost::strayCalls() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return strays_;
}

} // namespace pcigrab::hosts
