#include "host/virtual_host.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace pcigrab::sim {

namespace {

constexpr uint32_t kZeroFill = 0x40;
constexpr uint8_t kGarbage = 0xA5; /* what an allocation without zero fill holds */
constexpr uint32_t kMasterAbort = 0xFFFFFFFFu;
constexpr uint32_t kConfigEnable = 0x80000000u;

void traceCall(Session &s, TraceKind kind, uint32_t value, uint32_t aux = 0, uint16_t loc = 0, uint16_t reg = 0)
{
    s.trace().record(TraceEntry{s.nowUs(), 0, value, aux, loc, reg, kind});
}

} // namespace

/* Made when the library is loaded, before any thread of the program can
 * ask for it, and never destroyed: boards may outlive static destruction. */
VirtualHost *const VirtualHost::instance_ = new VirtualHost();

VirtualHost &VirtualHost::instance()
{
    return *instance_;
}

uint16_t VirtualHost::freeLocation() const
{
    for (uint16_t bus = 1; bus < 256; ++bus)
        for (uint16_t device = 1; device < 32; ++device) {
            const uint16_t loc = static_cast<uint16_t>(bus << 5 | device);
            if (boards_.find(loc) == boards_.end())
                return loc;
        }
    return 0;
}

BoardPort &VirtualHost::portOf(uint16_t location)
{
    std::atomic<BoardPort *> &slot = ports_[location];
    BoardPort *port = slot.load(std::memory_order_acquire);
    if (port == nullptr) {
        port = new BoardPort(); /* kept for the life of the process, as the host is */
        slot.store(port, std::memory_order_release);
    }
    return *port;
}

std::shared_ptr<VirtualBoard> VirtualHost::createBoard(const BoardConfig &config)
{
#if defined(_WIN32)
    /* A host linked against pcigrab.dll: its services become ours before
     * it can open the board. */
    bindLoadedDriverServices();
#endif
    std::shared_ptr<Session> session = config.session ? config.session : Session::currentShared();
    uint16_t loc;
    BoardPort *port;
    {
        std::lock_guard<std::mutex> lock(boardsMutex_);
        loc = config.location & 0x1FFF;
        if (loc == 0)
            loc = freeLocation();
        if (loc == 0 || boards_.count(loc) != 0)
            return nullptr;
        boards_[loc] = Slot{}; /* reserved */
        port = &portOf(loc);
    }
    std::shared_ptr<VirtualBoard> board(new VirtualBoard(*this, config, loc, session, *port));
    if (!board->allocateTargets(config))
        return nullptr; /* the destructor gives the location back */
    board->fillInfo(config);
    {
        std::lock_guard<std::mutex> lock(boardsMutex_);
        boards_[loc] = Slot{board.get(), board};
    }
    {
        std::lock_guard<QuickLock> lock(port->mutex);
        port->board = board.get();
    }
    session->attach(board);
    return board;
}

void VirtualHost::unregisterBoard(uint16_t location, const VirtualBoard *board)
{
    BoardPort *port = ports_[location].load(std::memory_order_acquire);
    if (port != nullptr) {
        std::lock_guard<QuickLock> lock(port->mutex);
        if (port->board == board)
            port->board = nullptr;
    }
    std::lock_guard<std::mutex> lock(boardsMutex_);
    auto it = boards_.find(location);
    if (it == boards_.end())
        return;
    if (it->second.raw == nullptr || it->second.raw == board)
        boards_.erase(it);
}

std::shared_ptr<VirtualBoard> VirtualHost::findBoard(uint16_t location) const
{
    BoardPort *port = ports_[location & 0x1FFF].load(std::memory_order_acquire);
    if (port == nullptr)
        return nullptr;
    std::lock_guard<QuickLock> lock(port->mutex);
    /* Empty when the board's last reference has gone and it is on its way
     * out. */
    return port->board != nullptr ? port->board->weak_from_this().lock() : nullptr;
}

std::shared_ptr<VirtualBoard> VirtualHost::boardOfBlock(const TransferBlock *block) const
{
    /* The block names its board by the configuration address of its
     * status register; failing that, the board whose record points at it. */
    const uint32_t address = block->statusAddress;
    if ((address & kConfigEnable) && (address & 0xFF) == 0x40)
        if (auto board = findBoard(static_cast<uint16_t>((address >> 11) & 0x1FFF)))
            return board;
    for (auto &board : liveBoards())
        if (board->info().transfer == block)
            return board;
    return nullptr;
}

std::vector<std::shared_ptr<VirtualBoard>> VirtualHost::liveBoards() const
{
    std::vector<std::shared_ptr<VirtualBoard>> out;
    std::lock_guard<std::mutex> lock(boardsMutex_);
    for (const auto &[loc, slot] : boards_)
        if (auto b = slot.board.lock())
            out.push_back(std::move(b));
    return out;
}

HostStats VirtualHost::stats() const
{
    HostStats s;
    s.strayAccesses = strayAccesses_.load();
    s.strayIrqCalls = strayIrqCalls_.load();
    s.badHandles = badHandles_.load();
    std::lock_guard<std::mutex> lock(allocMutex_);
    s.liveAllocations = allocations_.size();
    s.liveMutexes = mutexes_.size();
    return s;
}

/* ---- host library operations ---- */

/* No device answers at the location: a read ends in a master abort and
 * gives all ones, a write goes nowhere. Counted for the process and for the
 * calling thread's session (by the location's 13 bits), and traced there. */
uint32_t VirtualHost::absentBoardAccess(TraceKind kind, uint16_t loc, uint16_t reg, uint32_t value)
{
    ++strayAccesses_;
    Session &s = Session::current();
    s.countAbsentAccess(static_cast<uint16_t>(loc & 0x1FFF));
    traceCall(s, kind, value, 0, loc, reg);
    s.advanceUs(s.accessCostUs());
    return kMasterAbort;
}

/* The board answers under its lock; the clock moves on after, and the
 * other boards of the session run only when one of them has something due. */
uint32_t VirtualHost::pciInput(uint16_t loc, uint16_t reg)
{
    if (BoardPort *port = ports_[loc & 0x1FFF].load(std::memory_order_acquire)) {
        port->mutex.lock();
        if (VirtualBoard *board = port->board) {
            const uint32_t value = board->hostReadLocked(reg);
            Session &s = board->session();
            if (!s.advanceClockUs(s.accessCostUs())) {
                port->mutex.unlock();
                return value;
            }
            const std::shared_ptr<Session> keep = board->sharedSession();
            port->mutex.unlock();
            keep->syncBoards();
            return value;
        }
        port->mutex.unlock();
    }
    return absentBoardAccess(TraceKind::StrayRead, loc, reg, kMasterAbort);
}

void VirtualHost::pciOutput(uint16_t loc, uint16_t reg, uint32_t value)
{
    if (BoardPort *port = ports_[loc & 0x1FFF].load(std::memory_order_acquire)) {
        port->mutex.lock();
        if (VirtualBoard *board = port->board) {
            board->hostWriteLocked(reg, value);
            Session &s = board->session();
            if (!s.advanceClockUs(s.accessCostUs())) {
                port->mutex.unlock();
                return;
            }
            const std::shared_ptr<Session> keep = board->sharedSession();
            port->mutex.unlock();
            keep->syncBoards();
            return;
        }
        port->mutex.unlock();
    }
    absentBoardAccess(TraceKind::StrayWrite, loc, reg, value);
}

void VirtualHost::setIrqNum(uint16_t mode, TransferBlock *block)
{
    std::shared_ptr<VirtualBoard> board = block != nullptr ? boardOfBlock(block) : nullptr;
    if (board == nullptr) {
        ++strayIrqCalls_;
        traceCall(Session::current(), TraceKind::SetIrq, mode);
        return;
    }
    board->hostSetIrq(mode, block);
}

void VirtualHost::sleepMs(uint32_t ms)
{
    Session &s = Session::current();
    traceCall(s, TraceKind::Sleep, ms);
    if (s.followsWallClock()) {
        /* The clock follows real time: the sleep is a real one, and the
         * clock is at least ms further on after it. */
        const uint64_t until = s.nowUs() + static_cast<uint64_t>(ms) * 1000;
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        s.runUntilUs(until);
        return;
    }
    s.advanceUs(static_cast<uint64_t>(ms) * 1000);
}

uint32_t VirtualHost::hostTick()
{
    Session &s = Session::current();
    const uint32_t tick = s.hostTick();
    traceCall(s, TraceKind::HostTick, tick);
    s.advanceUs(s.tickCostUs());
    return tick;
}

uint32_t VirtualHost::systemTick()
{
    Session &s = Session::current();
    const uint32_t tick = s.systemTick();
    traceCall(s, TraceKind::SystemTick, tick);
    s.advanceUs(s.tickCostUs());
    return tick;
}

/* ---- Windows services ---- */

void *VirtualHost::globalAlloc(uint32_t flags, uint32_t bytes)
{
    traceCall(Session::current(), TraceKind::Alloc, bytes, flags);
    if (allocFails_.load())
        return nullptr;
    void *mem = std::malloc(bytes == 0 ? 1 : bytes);
    if (mem == nullptr)
        return nullptr;
    std::memset(mem, (flags & kZeroFill) ? 0 : kGarbage, bytes == 0 ? 1 : bytes);
    std::lock_guard<std::mutex> lock(allocMutex_);
    allocations_[mem] = bytes;
    return mem;
}

void *VirtualHost::globalFree(void *mem)
{
    traceCall(Session::current(), TraceKind::Free, 0);
    if (mem == nullptr)
        return nullptr;
    size_t bytes;
    {
        std::lock_guard<std::mutex> lock(allocMutex_);
        auto it = allocations_.find(mem);
        if (it == allocations_.end()) {
            ++badHandles_;
            return mem; /* as the system answers a handle it does not know */
        }
        bytes = it->second;
        allocations_.erase(it);
    }
    /* A transfer block inside the freed memory must not be serviced again. */
    std::vector<std::shared_ptr<VirtualBoard>> boards = liveBoards();
    for (const auto &b : boards)
        b->hostFreeing(mem, bytes);
    boards.clear();
    std::free(mem);
    return nullptr;
}

void *VirtualHost::createMutex()
{
    traceCall(Session::current(), TraceKind::CreateMutex, 0);
    auto *object = new uint32_t(0);
    std::lock_guard<std::mutex> lock(allocMutex_);
    mutexes_.insert(object);
    return object;
}

int32_t VirtualHost::closeHandle(void *handle)
{
    traceCall(Session::current(), TraceKind::CloseHandle, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(handle)));
    std::lock_guard<std::mutex> lock(allocMutex_);
    auto it = mutexes_.find(handle);
    if (it == mutexes_.end()) {
        ++badHandles_;
        return 0;
    }
    mutexes_.erase(it);
    delete static_cast<uint32_t *>(handle);
    return 1;
}

int32_t VirtualHost::setRect(Rect *rect, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    traceCall(Session::current(), TraceKind::SetRect, 0);
    if (rect == nullptr)
        return 0;
    *rect = Rect{left, top, right, bottom};
    return 1;
}

} // namespace pcigrab::sim
