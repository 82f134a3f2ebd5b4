/* The unit-test host: it supplies the driver's eleven imports, records every
 * call with the virtual time at which it came, and lets a test script what
 * the board answers.
 *
 * Time is virtual: every configuration access costs accessCostUs (1 us by
 * default), ZizirUv advances the clock by its argument, and both ticks are
 * read from the clock. Nothing waits in real time; a driver loop that never
 * ends exhausts the call budget and aborts the test with a message. */
#ifndef PCIGRAB_TESTS_TEST_HOST_H
#define PCIGRAB_TESTS_TEST_HOST_H

#include <cstdint>
#include <functional>
#include <map>
#include <ostream>
#include <vector>

#include "pcigrab/records.h"

#if defined(_WIN32)
/* <windows.h> maps CreateMutex to CreateMutexA; here the name is a kind of
 * call. The driver calls CreateMutexA by its own name. */
#include "pcigrab/host.h"
#undef CreateMutex
#endif

namespace testhost {

enum class CallKind {
    Read,
    Write,
    SetIrq,
    Sleep,
    HostTick,
    SystemTick,
    Alloc,
    Free,
    CreateMutex,
    CloseHandle,
    SetRect,
};

struct Call {
    CallKind kind;
    uint64_t timeUs; /* virtual time at the call */
    uint16_t loc;
    uint16_t reg;
    uint32_t value; /* written or read value, sleep ms, irq mode, tick */
};

/* One register write, for expected-traffic tables. */
struct RegWrite {
    uint16_t reg;
    uint32_t value;
    bool operator==(const RegWrite &o) const { return reg == o.reg && value == o.value; }
};
std::ostream &operator<<(std::ostream &os, const RegWrite &w);

/* The arguments of one CreateMutexA call. */
struct MutexRequest {
    const void *security;
    int32_t initialOwner;
    const char *name;
};

/* Answers a read: given the virtual time and how many reads of this
 * register came before, the value the board returns. */
using ReadSource = std::function<uint32_t(uint64_t nowUs, uint64_t readIndex)>;

class TestHost {
  public:
    static TestHost &get();

    /* Back to power-on: empty log, clock at 0, no scripts, tick bases 0. */
    void reset();

    /* clock */
    uint64_t nowUs() const { return nowUs_; }
    void advanceUs(uint64_t us) { nowUs_ += us; }
    void setAccessCostUs(uint32_t us) { accessCostUs_ = us; }
    /* Cost of a tick read (0 by default), so that a loop that only watches
     * the clock still sees it move. */
    void setTickCostUs(uint32_t us) { tickCostUs_ = us; }
    void setHostTickBase(uint32_t ms) { hostTickBase_ = ms; }
    void setSystemTickBase(uint32_t ms) { systemTickBase_ = ms; }
    uint32_t hostTick() const
    {
        return hostTickFrozen_ ? frozenHostTick_ : hostTickBase_ + static_cast<uint32_t>(nowUs_ / 1000);
    }
    uint32_t systemTick() const
    {
        return systemTickFrozen_ ? frozenSystemTick_ : systemTickBase_ + static_cast<uint32_t>(nowUs_ / 1000);
    }
    /* A broken host: from now on the tick keeps the value it has now. */
    void freezeHostTick()
    {
        frozenHostTick_ = hostTick();
        hostTickFrozen_ = true;
    }
    void freezeSystemTick()
    {
        frozenSystemTick_ = systemTick();
        systemTickFrozen_ = true;
    }

    /* scripting */
    void scriptStatus(ReadSource source) { sources_[0x40] = std::move(source); }
    void scriptRead(uint16_t reg, ReadSource source) { sources_[reg] = std::move(source); }
    /* Status reads return the values in turn, then `then` for ever. */
    void scriptStatusSequence(std::vector<uint32_t> values, uint32_t then);
    /* The host's interrupt service: runs inside SetIRQNum. */
    void onSetIrq(std::function<void(uint16_t mode, TransferBlock *block)> f) { onSetIrq_ = std::move(f); }
    /* Runs after every recorded register write. */
    void onWrite(std::function<void(uint16_t reg, uint32_t value)> f) { onWrite_ = std::move(f); }
    /* Runs after every status read (for example to end an acquisition). */
    void onStatusRead(std::function<void(uint64_t readIndex)> f) { onStatusRead_ = std::move(f); }
    void setAllocFails(bool fails) { allocFails_ = fails; }

    /* log */
    const std::vector<Call> &calls() const { return calls_; }
    void clearCalls() { calls_.clear(); }
    std::vector<RegWrite> writes() const;
    std::vector<RegWrite> writesTo(uint16_t reg) const;
    size_t count(CallKind kind) const;
    size_t readsOf(uint16_t reg) const;
    /* Value last written to a register, as the board holds it (0 if none). */
    uint32_t registerValue(uint16_t reg) const;
    size_t liveAllocations() const { return liveAllocations_; }
    const std::vector<MutexRequest> &mutexRequests() const { return mutexRequests_; }
    uint64_t totalCalls() const { return totalCalls_; }

    /* entry points used by the imports */
    uint32_t input(uint16_t loc, uint16_t reg);
    void output(uint16_t loc, uint16_t reg, uint32_t value);
    void setIrq(uint16_t mode, TransferBlock *block);
    void sleepMs(uint32_t ms);
    uint32_t readHostTick();
    uint32_t readSystemTick();
    void *alloc(uint32_t flags, uint32_t bytes);
    void *free(void *mem); /* null, as GlobalFree answers a free */
    void *createMutex(const void *security, int32_t initialOwner, const char *name);
    int32_t closeHandle(void *handle);
    int32_t setRect(Rect *rect, int32_t l, int32_t t, int32_t r, int32_t b);

  private:
    void record(CallKind kind, uint16_t loc, uint16_t reg, uint32_t value);

    uint64_t nowUs_ = 0;
    uint32_t accessCostUs_ = 1;
    uint32_t tickCostUs_ = 0;
    uint32_t hostTickBase_ = 0;
    uint32_t systemTickBase_ = 0;
    bool hostTickFrozen_ = false;
    bool systemTickFrozen_ = false;
    uint32_t frozenHostTick_ = 0;
    uint32_t frozenSystemTick_ = 0;
    std::map<uint16_t, ReadSource> sources_;
    std::map<uint16_t, uint64_t> readCounts_;
    std::map<uint16_t, uint32_t> registers_;
    std::function<void(uint16_t, TransferBlock *)> onSetIrq_;
    std::function<void(uint16_t, uint32_t)> onWrite_;
    std::function<void(uint64_t)> onStatusRead_;
    bool allocFails_ = false;
    std::vector<Call> calls_;
    std::vector<MutexRequest> mutexRequests_;
    uint64_t totalCalls_ = 0;
    size_t liveAllocations_ = 0;
    uintptr_t nextMutex_ = 0x1000;
};

inline TestHost &host()
{
    return TestHost::get();
}

/* A status source that follows video timing: fields of fieldUs, the field
 * bit (5) set during the first blankUs of each field, the parity bit (0)
 * alternating per field, plus constant extra bits. */
ReadSource videoTiming(uint32_t fieldUs = 20000, uint32_t blankUs = 1600, uint32_t extraBits = 0);

} // namespace testhost

#endif
