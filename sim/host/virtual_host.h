/* The virtual host: the stand-in for the host library that finds the
 * boards, reaches their configuration space, services their interrupts and
 * keeps time. It supplies the eleven imports of the driver (five host
 * operations and six Windows services) for every virtual board of the
 * process; a board is found by the PCI location of each call.
 *
 * One VirtualHost serves the whole process (instance()). It owns the host
 * memory that boards transfer into and keeps a registry of the live boards.
 *
 * A register access finds its board through the port of its location: one
 * per PCI location ever used, made once and never freed, holding the lock
 * of the board at that location and a plain pointer to it. The access takes
 * that lock, which is the board's own, and nothing else shared: boards on
 * different threads never wait for one another, and a board that goes away
 * clears its port under the same lock, so an access meets it whole or not
 * at all.
 *
 *   auto board = VirtualHost::instance().createBoard({.type = kBoard1030});
 *   auto driver = DriverLoader::load("libpcigrab.so");
 *   DriverContext *ctx = driver->InitImageBoard(&board->info());
 *   ...
 */
#ifndef PCIGRAB_SIM_VIRTUAL_HOST_H
#define PCIGRAB_SIM_VIRTUAL_HOST_H

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/host_memory.h"
#include "common/quick_lock.h"
#include "host/session.h"
#include "host/virtual_board.h"
#include "pcigrab/records.h"

namespace pcigrab::sim {

struct HostStats {
    uint64_t strayAccesses = 0; /* register accesses to a location without a board */
    uint64_t strayIrqCalls = 0; /* SetIRQNum with a block of no board */
    uint64_t liveAllocations = 0;
    uint64_t liveMutexes = 0;
    uint64_t badHandles = 0; /* CloseHandle or GlobalFree of something not handed out */
};

/* The way to the board at one PCI location; a cache line of its own, so
 * that boards on different threads never write the same line. */
struct alignas(64) BoardPort {
    QuickLock mutex;               /* the board's lock */
    VirtualBoard *board = nullptr; /* under mutex */
};

class VirtualHost {
  public:
    static constexpr size_t kLocations = 0x2000; /* bus << 5 | device */

    static VirtualHost &instance();

    VirtualHost(const VirtualHost &) = delete;
    VirtualHost &operator=(const VirtualHost &) = delete;

    HostMemory &memory() { return memory_; }

    /* A new board, its BoardInfo filled and its target memory allocated;
     * null when the location is taken or memory cannot be had. The board
     * lives as long as the last reference to it. */
    std::shared_ptr<VirtualBoard> createBoard(const BoardConfig &config = BoardConfig());
    std::shared_ptr<VirtualBoard> findBoard(uint16_t location) const;

    /* Host services. */
    void setAllocFails(bool fails) { allocFails_.store(fails); }
    HostStats stats() const;

    /* The eleven imports land here. */
    uint32_t pciInput(uint16_t loc, uint16_t reg);
    void pciOutput(uint16_t loc, uint16_t reg, uint32_t value);
    void setIrqNum(uint16_t mode, TransferBlock *block);
    void sleepMs(uint32_t ms);
    uint32_t hostTick();
    uint32_t systemTick();
    void *globalAlloc(uint32_t flags, uint32_t bytes);
    void *globalFree(void *mem);
    void *createMutex();
    int32_t closeHandle(void *handle);
    int32_t setRect(Rect *rect, int32_t left, int32_t top, int32_t right, int32_t bottom);

  private:
    friend class VirtualBoard;
    VirtualHost() = default;
    static VirtualHost *const instance_;
    uint16_t freeLocation() const;
    BoardPort &portOf(uint16_t location);
    uint32_t absentBoardAccess(TraceKind kind, uint16_t loc, uint16_t reg, uint32_t value);
    void unregisterBoard(uint16_t location, const VirtualBoard *board);
    std::shared_ptr<VirtualBoard> boardOfBlock(const TransferBlock *block) const;

    HostMemory memory_;
    mutable std::mutex boardsMutex_;
    struct Slot {
        const VirtualBoard *raw = nullptr; /* for comparisons without taking a reference */
        std::weak_ptr<VirtualBoard> board;
    };
    std::unordered_map<uint16_t, Slot> boards_;
    /* Made under boardsMutex_, then only read. */
    std::array<std::atomic<BoardPort *>, kLocations> ports_{};
    std::vector<std::shared_ptr<VirtualBoard>> liveBoards() const;

    std::atomic<bool> allocFails_{false};
    std::atomic<uint64_t> strayAccesses_{0};
    std::atomic<uint64_t> strayIrqCalls_{0};
    std::atomic<uint64_t> badHandles_{0};
    mutable std::mutex allocMutex_;
    std::map<const void *, size_t> allocations_;
    std::set<const void *> mutexes_;
};

#if defined(_WIN32)
/* Binds a loaded driver's imports of the six Windows services to the
 * virtual host's (its tick to the session's clock): the number of imports
 * bound, -1 when its import table cannot be written. */
int bindDriverServices(void *module);
/* The same for the pcigrab.dll the process has loaded, if any (a host
 * linked against it); done before every board is made. */
int bindLoadedDriverServices();
#endif

} // namespace pcigrab::sim

#endif
