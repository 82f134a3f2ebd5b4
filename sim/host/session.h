/* A session: one virtual clock, the boards that run on it, and the trace of
 * everything that happened on it.
 *
 * Time is virtual and counted in microseconds. It moves only when the
 * driver (or a test) makes it move: every configuration access costs
 * accessCostUs (1 us by default), every tick read tickCostUs (1 us by
 * default, so that a loop that only watches the clock still gets
 * somewhere), ZizirUv advances it by its argument, and a test may run it
 * forward. Whenever it moves, every board of the session is brought up to
 * the new time: the fields that ended on the way are transferred and the
 * host's interrupt service runs for each of them, in order.
 *
 * Which session a call belongs to: a register access goes to the session of
 * the board it names. The calls that name no board (ZizirUv, both ticks,
 * the Windows services) go to the session of the calling thread: the one a
 * SessionScope has bound to it, else the process's default session. A
 * single-threaded program therefore has one clock for everything and is
 * fully deterministic. A program that drives boards from several threads
 * gives each thread a session of its own (bind it with SessionScope and
 * create that thread's boards in it): each thread then has its own clock,
 * deterministic on its own, and no board is ever run by another thread.
 * Threads may also share a session, each binding it: they then share one
 * clock that each of them moves (and whatever thread moves it runs every
 * board of the session), which is correct but depends on how the threads
 * interleave. */
#ifndef PCIGRAB_SIM_SESSION_H
#define PCIGRAB_SIM_SESSION_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "common/trace.h"

namespace pcigrab::sim {

class VirtualBoard;
class VirtualHost;

/* Aligned to a cache line: its clock is written at every access, by the
 * thread that drives its boards alone. */
class alignas(64) Session : public std::enable_shared_from_this<Session> {
  public:
    static std::shared_ptr<Session> create();
    /* The calling thread's session (bound by SessionScope, else the
     * default one). */
    static Session &current();
    static std::shared_ptr<Session> currentShared();
    static std::shared_ptr<Session> defaultSession();

    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    /* clock */
    uint64_t nowUs() const { return nowUs_.load(std::memory_order_acquire); }
    /* Moves the clock forward and runs every board of the session up to
     * the new time. */
    void advanceUs(uint64_t us);
    /* Moves the clock forward only; true when a board of the session has
     * something to do by the new time (syncBoards then runs it). */
    bool advanceClockUs(uint64_t us)
    {
        const uint64_t now = nowUs_.fetch_add(us, std::memory_order_acq_rel) + us;
        return now >= dueUs_.load(std::memory_order_acquire);
    }
    void runUntilUs(uint64_t t);
    void setAccessCostUs(uint32_t us) { accessCostUs_.store(us); }
    uint32_t accessCostUs() const { return accessCostUs_.load(); }
    void setTickCostUs(uint32_t us) { tickCostUs_.store(us); }
    uint32_t tickCostUs() const { return tickCostUs_.load(); }
    /* Tick values at time 0: the host tick (RavIzadAdiriDu) and the system
     * tick (GetTickCount) count milliseconds from these and wrap at 2^32,
     * so a base near 2^32 makes a test cross the wrap. */
    void setHostTickBase(uint32_t ms) { hostTickBase_.store(ms); }
    void setSystemTickBase(uint32_t ms) { systemTickBase_.store(ms); }
    uint32_t hostTick() const
    {
        return hostTickFrozen_.load() ? frozenHostTick_.load()
                                      : hostTickBase_.load() + static_cast<uint32_t>(nowUs() / 1000);
    }
    uint32_t systemTick() const
    {
        return systemTickFrozen_.load() ? frozenSystemTick_.load()
                                        : systemTickBase_.load() + static_cast<uint32_t>(nowUs() / 1000);
    }
    /* A broken host: from now on the tick keeps the value it has now. */
    void freezeHostTick()
    {
        frozenHostTick_.store(hostTick());
        hostTickFrozen_.store(true);
    }
    void freezeSystemTick()
    {
        frozenSystemTick_.store(systemTick());
        systemTickFrozen_.store(true);
    }

    /* On: a thread of the host's (the C interface's wall clock) runs the
     * clock along with real time, and a sleep of the driver waits in real
     * time as well. */
    void setFollowsWallClock(bool on) { followsWallClock_.store(on); }
    bool followsWallClock() const { return followsWallClock_.load(); }

    Trace &trace() { return trace_; }
    const Trace &trace() const { return trace_; }

    /* Configuration accesses of this session at a location without a
     * board, and the location of the last one. */
    void countAbsentAccess(uint16_t loc)
    {
        lastAbsentLocation_.store(loc, std::memory_order_relaxed);
        absentAccesses_.fetch_add(1, std::memory_order_relaxed);
    }
    uint64_t absentAccesses() const { return absentAccesses_.load(std::memory_order_relaxed); }
    uint16_t lastAbsentLocation() const { return lastAbsentLocation_.load(std::memory_order_relaxed); }

    /* The boards created in this session and still alive. */
    std::vector<std::shared_ptr<VirtualBoard>> boards() const;

    /* Brings every board up to the current time. */
    void syncBoards()
    {
        if (nowUs() >= dueUs_.load(std::memory_order_acquire))
            runDueBoards();
    }

  private:
    friend class VirtualBoard;
    friend class VirtualHost;
    Session() = default;
    void attach(const std::shared_ptr<VirtualBoard> &board);
    void detach(const VirtualBoard *board);
    /* A board of the session has something to do at time t. */
    void expectEventAt(uint64_t t)
    {
        uint64_t due = dueUs_.load(std::memory_order_seq_cst);
        while (t < due && !dueUs_.compare_exchange_weak(due, t, std::memory_order_seq_cst))
            ;
    }
    void runDueBoards();

    std::atomic<uint64_t> nowUs_{0};
    std::atomic<uint32_t> accessCostUs_{1};
    std::atomic<uint32_t> tickCostUs_{1};
    std::atomic<uint32_t> hostTickBase_{0};
    std::atomic<uint32_t> systemTickBase_{0};
    std::atomic<bool> hostTickFrozen_{false};
    std::atomic<bool> systemTickFrozen_{false};
    std::atomic<uint32_t> frozenHostTick_{0};
    std::atomic<uint32_t> frozenSystemTick_{0};
    /* No board of the session has anything to do before this time, so
     * that moving the clock is a comparison until then. */
    std::atomic<uint64_t> dueUs_{~uint64_t{0}};
    std::atomic<bool> followsWallClock_{false};
    std::atomic<uint64_t> absentAccesses_{0};
    std::atomic<uint16_t> lastAbsentLocation_{0};
    Trace trace_;
    mutable std::mutex boardsMutex_;
    struct Slot {
        const VirtualBoard *raw; /* for comparisons without taking a reference */
        std::weak_ptr<VirtualBoard> board;
    };
    std::vector<Slot> boards_;
};

/* Binds a session to the calling thread for the life of the scope. */
class SessionScope {
  public:
    explicit SessionScope(std::shared_ptr<Session> session);
    ~SessionScope();
    SessionScope(const SessionScope &) = delete;
    SessionScope &operator=(const SessionScope &) = delete;

  private:
    std::shared_ptr<Session> session_;
    Session *previous_;
    std::shared_ptr<Session> previousShared_;
};

} // namespace pcigrab::sim

#endif
