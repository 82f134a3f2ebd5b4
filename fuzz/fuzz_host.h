/* The fuzz host: the driver's eleven imports on a virtual clock, with a
 * board whose status register and interrupt service the fuzzer chooses.
 *
 * Time is virtual and advances only through the host: every configuration
 * access costs accessUs, every tick read tickUs, ZizirUv its argument. The
 * status register follows an optional video timing, masked, forced and
 * sprinkled with noise, and may die at a chosen moment. The interrupt
 * service runs at every host call while it is armed, as a real interrupt
 * would arrive between two instructions of the driver.
 *
 * Whatever the host sees that a driver must never do (a register outside
 * the board's set, a wrong location, a second allocation, a free of a block
 * it did not get, a call that outlives its bound) ends the run with a
 * message on stderr and abort(), which libFuzzer records as a crash. */
#ifndef PCIGRAB_FUZZ_FUZZ_HOST_H
#define PCIGRAB_FUZZ_FUZZ_HOST_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pcigrab/records.h"

namespace fuzzhost {

[[noreturn]] void finding(const char *format, ...) __attribute__((format(printf, 1, 2)));

/* What the status register (0x40 as read) returns. */
struct StatusModel {
    bool timing = true; /* field bit in blanking, parity per field */
    uint32_t fieldUs = 20000;
    uint32_t blankUs = 1600;
    uint32_t orBits = 0;       /* forced on after the timing */
    uint32_t andBits = ~0u;    /* then kept */
    uint32_t noiseBits = 0;    /* then flipped at random */
    uint8_t busy = 0;          /* 0 as above, 1 set while the service runs, 2 always clear */
    uint64_t deadAtUs = ~0ull; /* from then on the register reads deadValue */
    uint32_t deadValue = 0;
    uint32_t reg44Bits = 0; /* register 0x44 as read */
    uint32_t reg44Noise = 0;
    uint32_t header04 = 0; /* PCI command word */
};

/* How the host's interrupt service behaves once SetIRQNum arms it. */
struct ServiceModel {
    enum class End : uint8_t { Never, AtArming, AfterDelay, CountFrames };
    End end = End::CountFrames;
    uint32_t delayUs = 40000; /* AfterDelay: run time; CountFrames: time per count */
    bool notifyA = true;      /* values written into the block at arming */
    bool notifyB = true;
    bool leaveNotify = false; /* leave both words as the block holds them */
    uint8_t glitchOneIn = 0;  /* 0: none; else one count in n pokes a wild value */
};

struct Config {
    uint32_t accessUs = 1;
    uint32_t tickUs = 1;
    uint32_t hostTickBase = 0;
    uint32_t systemTickBase = 0;
    uint32_t seed = 1;
    int failAlloc = 0; /* 1-based number of the GlobalAlloc that fails; 0 none */
    bool nullMutex = false;
    bool trace = false; /* tell stderr what the interrupt service does */
    StatusModel status;
    ServiceModel service;
};

/* The bound of the export now running, checked at every host call. */
struct CallGuard {
    const char *name = nullptr;
    uint64_t startUs = 0;
    uint64_t boundUs = 0;
    uint64_t calls = 0;
    uint64_t callCap = 0;
};

/* Host bookkeeping that the harness reads between calls. */
struct Counters {
    uint64_t reads = 0;
    uint64_t writes = 0;
    uint64_t allocs = 0;
    uint64_t failedAllocs = 0;
    uint64_t hostCalls = 0;
};

class Host {
  public:
    static Host &get();

    void reset(const Config &config, BoardInfo *board);
    /* Frees everything the host still holds (blocks the driver leaked). */
    void release();

    uint64_t nowUs() const { return nowUs_; }
    /* Host idle time between two exports: the interrupt service runs on. */
    void idle(uint64_t us);

    void beginCall(const char *name, uint64_t boundUs);
    void endCall();
    const CallGuard &guard() const { return guard_; }
    const Counters &counters() const { return counters_; }

    size_t liveBlocks() const { return blocks_.size(); }
    size_t liveHandles() const { return handles_.size(); }
    bool isLiveBlock(const void *p) const;
    bool serviceArmed() const { return armedBlock_ != nullptr; }
    /* The harness checks record bytes; tell it what the host itself wrote. */
    void onHostWrite(void (*f)(const void *addr, size_t bytes)) { onHostWrite_ = f; }
    /* The harness checks every block the driver arms the service with. */
    void onArm(void (*f)(uint16_t mode, const TransferBlock *block)) { onArm_ = f; }

    /* imports */
    uint32_t input(uint16_t loc, uint16_t reg);
    void output(uint16_t loc, uint16_t reg, uint32_t value);
    void setIrq(uint16_t mode, TransferBlock *block);
    void sleepMs(uint32_t ms);
    uint32_t readHostTick();
    uint32_t readSystemTick();
    void *alloc(uint32_t flags, uint32_t bytes);
    void *free(void *mem);
    void *createMutex(void *security, int32_t initialOwner, const char *name);
    int32_t closeHandle(void *handle);
    int32_t setRect(Rect *rect, int32_t l, int32_t t, int32_t r, int32_t b);

  private:
    void enter(const char *what);
    void advance(uint64_t us);
    void serviceRuns();
    void endAcquisition();
    void hostWrote(const void *addr, size_t bytes);
    uint32_t random();
    uint32_t status();
    uint16_t expectedLocation() const;

    Config config_;
    BoardInfo *board_ = nullptr;
    uint64_t nowUs_ = 0;
    uint32_t rng_ = 1;
    CallGuard guard_;
    Counters counters_;
    std::vector<void *> blocks_;
    std::vector<void *> handles_;
    uintptr_t nextHandle_ = 0x4000;
    TransferBlock *armedBlock_ = nullptr;
    uint16_t armedMode_ = 0;
    uint64_t armedAtUs_ = 0;
    uint64_t nextCountUs_ = 0;
    bool inService_ = false;
    void (*onHostWrite_)(const void *, size_t) = nullptr;
    void (*onArm_)(uint16_t, const TransferBlock *) = nullptr;
};

inline Host &host()
{
    return Host::get();
}

} // namespace fuzzhost

#endif
