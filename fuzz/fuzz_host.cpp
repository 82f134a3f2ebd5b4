/*
 * Simulates the host a PCI grabber driver runs on: registers, interrupt service, sleeps, ticks,
 * memory and mutex handles, all on one virtual microsecond clock. Each simulated import starts in
 * enter(), which checks the running call against its bound and lets the interrupt service catch up
 * before the import does its work. Time moves only through advance(), so the service acts at the
 * next import or idle(), not in the background. A broken rule ends in finding(), which aborts.
 * reset() must install a board first, since the location and transfer block checks read through
 * it.
 */
#include "fuzz_host.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pcigrab/host.h"

namespace fuzzhost {

namespace {

constexpr uint32_t kContextBytes = 3310;
constexpr uint32_t kZeroFill = 0x40;
constexpr uint32_t kFieldBit = 1u << 5;
constexpr uint32_t kParityBit = 1u << 0;
constexpr uint32_t kBusyBit = 1u << 9;
constexpr uint16_t kModeDisarm = 0;
constexpr uint16_t kModeSingle = 1;
constexpr uint16_t kModeRing = 64;

// input() answers any register besides 0x40 and 0x44 with header04, so an offset added here also
// needs a branch there.
bool readableRegister(uint16_t reg)
{
    return reg == 0x04 || reg == 0x40 || reg == 0x44;
}

bool writableRegister(uint16_t reg)
{
    switch (reg) {
    case 0x04:
    case 0x0C:
    case 0x10:
    case 0x40:
    case 0x44:
    case 0x48:
    case 0x4C:
    case 0x50:
    case 0x54:
    case 0x58:
        return true;
    default:
        return false;
    }
}

bool knownSleep(uint32_t ms)
{
    return ms == 1 || ms == 2 || ms == 20 || ms == 30;
}

// The volatile access forces a real load each time, so the compiler cannot reuse a value from
// before the driver or a hook changed the block.
template <typename T> T loadVolatile(const T &field)
{
    return *static_cast<const volatile T *>(&field);
}

template <typename T> void storeVolatile(T &field, T value)
{
    *static_cast<volatile T *>(&field) = value;
}

} // namespace

// Never returns, and callers depend on that: free() and closeHandle() go on to erase an iterator
// that would otherwise be end().
void finding(const char *format, ...)
{
    std::fputs("pcigrab fuzz finding: ", stderr);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    std::abort();
}

Host &Host::get()
{
    static Host instance;
    return instance;
}

void Host::reset(const Config &config, BoardInfo *board)
{
    // Must come first: it frees the previous run's blocks and also clears board_, which is set
    // again below.
    release();
    config_ = config;
    // A zero cost would let a polling loop spin without the clock moving. fieldUs is also a
    // divisor in status(), and delayUs is the step that moves nextCountUs_ forward.
    if (config_.accessUs == 0)
        config_.accessUs = 1;
    if (config_.tickUs == 0)
        config_.tickUs = 1;
    if (config_.status.fieldUs == 0)
        config_.status.fieldUs = 1;
    if (config_.service.delayUs == 0)
        config_.service.delayUs = 1;
    board_ = board;
    nowUs_ = 0;
    // The xorshift in random() would stay at zero forever from a zero state. Setting the low bit
    // means seeds 6 and 7 give the same sequence.
    rng_ = config.seed | 1;
    guard_ = CallGuard{};
    counters_ = Counters{};
    nextHandle_ = 0x4000;
    armedBlock_ = nullptr;
    armedMode_ = 0;
    inService_ = false;
    // Both hooks are dropped here, so they have to be installed after reset().
    onHostWrite_ = nullptr;
    onArm_ = nullptr;
}

void Host::release()
{
    for (void *p : blocks_)
        std::free(p);
    blocks_.clear();
    handles_.clear();
    armedBlock_ = nullptr;
    board_ = nullptr;
}

// Passes time outside any import, so it neither counts as a host call nor checks the guard.
void Host::idle(uint64_t us)
{
    advance(us);
    serviceRuns();
}

// Only the name pointer is kept, so the string must live until endCall(). With a bound of 5000 us
// the call cap is 105000.
void Host::beginCall(const char *name, uint64_t boundUs)
{
    guard_.name = name;
    guard_.startUs = nowUs_;
    guard_.boundUs = boundUs;
    guard_.calls = 0;
    /* Every host call but the few bookkeeping ones costs at least 1 us, so
     * a call that keeps within its time makes at most about that many. */
    guard_.callCap = boundUs + 100000;
}

void Host::endCall()
{
    guard_.name = nullptr;
}

bool Host::isLiveBlock(const void *p) const
{
    return std::find(blocks_.begin(), blocks_.end(), p) != blocks_.end();
}

// Compares the time already spent, before the current import adds its own cost. Spending exactly
// boundUs is still accepted.
void Host::enter(const char *what)
{
    ++counters_.hostCalls;
    if (guard_.name != nullptr) {
        ++guard_.calls;
        uint64_t spent = nowUs_ - guard_.startUs;
        if (spent > guard_.boundUs)
            finding("%s is still running after %llu us of virtual time, past its bound of %llu us (at %s)", guard_.name,
                    static_cast<unsigned long long>(spent), static_cast<unsigned long long>(guard_.boundUs), what);
        if (guard_.calls > guard_.callCap)
            finding("%s made %llu host calls without returning (at %s)", guard_.name,
                    static_cast<unsigned long long>(guard_.calls), what);
    }
    serviceRuns();
}

void Host::advance(uint64_t us)
{
    nowUs_ += us;
}

// Every draw shifts all later ones, so adding or reordering calls changes what a given seed
// replays.
uint32_t Host::random()
{
    uint32_t x = rng_;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    rng_ = x;
    return x;
}

// Sign-extends a 13-bit value to 16 bits: 0x1005 has bit 12 set and becomes 0xF005, while 0x0FFF
// stays as it is.
uint16_t Host::expectedLocation() const
{
    uint16_t loc = board_->pciLocation & 0x1FFF;
    if (loc & 0x1000)
        loc |= 0xE000;
    return loc;
}

void Host::hostWrote(const void *addr, size_t bytes)
{
    if (onHostWrite_ != nullptr)
        onHostWrite_(addr, bytes);
}

// Needs an armed block. The host is disarmed before runMode is written, so the write hook already
// sees no acquisition armed.
void Host::endAcquisition()
{
    TransferBlock *tb = armedBlock_;
    if (config_.trace)
        std::fprintf(stderr, "    service ends the acquisition at %llu us\n", static_cast<unsigned long long>(nowUs_));
    armedBlock_ = nullptr;
    storeVolatile(tb->runMode, static_cast<int16_t>(0));
    hostWrote(&tb->runMode, sizeof tb->runMode);
}

/* The interrupt service: one count per delayUs while armed; in ring mode
 * the current frame steps towards frameTarget, a single acquisition ends
 * when the count reaches it. */
void Host::serviceRuns()
{
    // inService_ stops a write hook that calls back into an import from starting the service again
    // inside itself.
    if (armedBlock_ == nullptr || inService_)
        return;
    inService_ = true;
    const ServiceModel &s = config_.service;
    if (s.end == ServiceModel::End::AfterDelay) {
        if (nowUs_ - armedAtUs_ >= s.delayUs)
            endAcquisition();
        inService_ = false;
        return;
    }
    if (s.end == ServiceModel::End::AtArming) {
        inService_ = false;
        return;
    }
    // Catches up on all counts due since the last run: armed at 0 with delayUs 1000, a 20 ms sleep
    // yields 20 counts at the next import. Counts beyond the cap stay due, because nextCountUs_
    // moves only for those handled.
    for (int counts = 0; armedBlock_ != nullptr && nowUs_ >= nextCountUs_ && counts < 100000; ++counts) {
        TransferBlock *tb = armedBlock_;
        nextCountUs_ += s.delayUs;
        // Adding as unsigned avoids signed overflow, so 32767 wraps to -32768.
        int16_t count = static_cast<int16_t>(static_cast<uint16_t>(loadVolatile(tb->frameCount)) + 1u);
        storeVolatile(tb->frameCount, count);
        hostWrote(&tb->frameCount, sizeof tb->frameCount);
        bool done = false;
        if (armedMode_ == kModeRing) {
            int32_t current = loadVolatile(tb->currentFrame);
            // Only equality ends a ring. From frame 0 with target 3, three counts step the frame
            // and the fourth finishes; a frame already past the target keeps climbing.
            if (current == loadVolatile(tb->frameTarget)) {
                done = true;
            } else {
                storeVolatile(tb->currentFrame, static_cast<int32_t>(static_cast<uint32_t>(current) + 1u));
                hostWrote(&tb->currentFrame, sizeof tb->currentFrame);
            }
        } else {
            done = count >= loadVolatile(tb->frameTarget);
        }
        // Runs after done is decided, so a wild value affects later counts but not this one. With
        // glitchOneIn at 0 no random number is drawn.
        if (s.glitchOneIn != 0 && random() % s.glitchOneIn == 0) {
            uint32_t wild = random();
            if (wild & 1) {
                storeVolatile(tb->frameCount, static_cast<int16_t>(wild >> 16));
                hostWrote(&tb->frameCount, sizeof tb->frameCount);
            } else {
                static const int32_t kWild[] = {INT32_MAX, INT32_MIN, -1, 0, INT32_MAX - 1};
                // Bit 1 picks between a fully random frame and a table of edge values; a wild of
                // 4, for instance, selects entry 1, INT32_MIN.
                int32_t v = (wild & 2) ? static_cast<int32_t>(random()) : kWild[(wild >> 2) % 5];
                storeVolatile(tb->currentFrame, v);
                hostWrote(&tb->currentFrame, sizeof tb->currentFrame);
            }
            if (config_.trace)
                std::fprintf(stderr, "    service leaves frameCount %d, currentFrame %d\n", tb->frameCount,
                             tb->currentFrame);
        }
        // With End::Never the counting goes on past the target; in ring mode frameCount keeps
        // growing while currentFrame rests at the target.
        if (done && s.end != ServiceModel::End::Never)
            endAcquisition();
    }
    inService_ = false;
}

// Later steps override earlier ones: andBits can clear what orBits set, noise flips the result,
// and the busy model has the last word. A dead board skips them all. With fieldUs 20000 and
// blankUs 1500, time 41000 is 1000 us into field 2, so the field bit is set and parity is clear.
uint32_t Host::status()
{
    const StatusModel &m = config_.status;
    if (nowUs_ >= m.deadAtUs)
        return m.deadValue;
    uint32_t v = 0;
    if (m.timing) {
        uint64_t field = nowUs_ / m.fieldUs;
        if (nowUs_ % m.fieldUs < m.blankUs)
            v |= kFieldBit;
        if (field & 1)
            v |= kParityBit;
    }
    v |= m.orBits;
    v &= m.andBits;
    if (m.noiseBits != 0)
        v ^= random() & m.noiseBits;
    if (m.busy == 1) {
        // Also reads runMode, so the board turns idle as soon as the driver clears that field,
        // even while still armed.
        bool running = armedBlock_ != nullptr && loadVolatile(armedBlock_->runMode) != 0;
        v = running ? (v | kBusyBit) : (v & ~kBusyBit);
    } else if (m.busy == 2) {
        v &= ~kBusyBit;
    }
    return v;
}

uint32_t Host::input(uint16_t loc, uint16_t reg)
{
    enter("PCI_Input32");
    if (loc != expectedLocation())
        finding("PCI_Input32 with location 0x%04X, the board is at 0x%04X", loc, expectedLocation());
    if (!readableRegister(reg))
        finding("PCI_Input32 of register 0x%02X", reg);
    ++counters_.reads;
    uint32_t value = 0;
    if (reg == 0x40)
        value = status();
    else if (reg == 0x44)
        value = config_.status.reg44Bits ^ (random() & config_.status.reg44Noise);
    else
        value = config_.status.header04;
    advance(config_.accessUs);
    return value;
}

// The written value is ignored; only the location and the register are checked.
void Host::output(uint16_t loc, uint16_t reg, uint32_t)
{
    enter("PCI_Output32");
    if (loc != expectedLocation())
        finding("PCI_Output32 with location 0x%04X, the board is at 0x%04X", loc, expectedLocation());
    if (!writableRegister(reg))
        finding("PCI_Output32 to register 0x%02X", reg);
    ++counters_.writes;
    advance(config_.accessUs);
}

void Host::setIrq(uint16_t mode, TransferBlock *block)
{
    enter("SetIRQNum");
    if (block == nullptr || block != board_->transfer)
        finding("SetIRQNum with block %p, the board's transfer block is %p", static_cast<void *>(block),
                static_cast<void *>(board_->transfer));
    if (mode != kModeDisarm && mode != kModeSingle && mode != kModeRing)
        finding("SetIRQNum with mode %u", mode);
    if (mode == kModeDisarm) {
        armedBlock_ = nullptr;
        return;
    }
    // The hook runs before the block is armed, so it can still change the block before the service
    // touches it.
    if (onArm_ != nullptr && block != nullptr)
        onArm_(mode, block);
    const ServiceModel &s = config_.service;
    armedBlock_ = block;
    armedMode_ = mode;
    armedAtUs_ = nowUs_;
    nextCountUs_ = nowUs_ + s.delayUs;
    if (!s.leaveNotify) {
        storeVolatile(block->notifyA, s.notifyA ? 1 : 0);
        storeVolatile(block->notifyB, s.notifyB ? 1 : 0);
        // One report covers both fields, which relies on notifyB directly following notifyA in the
        // block.
        hostWrote(&block->notifyA, sizeof block->notifyA + sizeof block->notifyB);
    }
    // The acquisition is over before SetIRQNum returns, so the driver finds runMode already 0.
    if (s.end == ServiceModel::End::AtArming)
        endAcquisition();
}

void Host::sleepMs(uint32_t ms)
{
    enter("ZizirUv");
    if (!knownSleep(ms))
        finding("ZizirUv(%u): the driver sleeps 1, 2, 20 or 30 ms", ms);
    advance(static_cast<uint64_t>(ms) * 1000);
}

uint32_t Host::readHostTick()
{
    enter("RavIzadAdiriDu");
    // The sum wraps at 32 bits, so a base near the top exercises tick rollover: base 0xFFFFFFFE at
    // 3000 us reads 1.
    uint32_t tick = config_.hostTickBase + static_cast<uint32_t>(nowUs_ / 1000);
    advance(config_.tickUs);
    return tick;
}

uint32_t Host::readSystemTick()
{
    enter("GetTickCount");
    uint32_t tick = config_.systemTickBase + static_cast<uint32_t>(nowUs_ / 1000);
    advance(config_.tickUs);
    return tick;
}

void *Host::alloc(uint32_t flags, uint32_t bytes)
{
    enter("GlobalAlloc");
    ++counters_.allocs;
    if (bytes != kContextBytes || (flags & kZeroFill) == 0)
        finding("GlobalAlloc(0x%X, %u): the driver allocates only its zero-filled %u-byte context", flags, bytes,
                kContextBytes);
    // failAlloc is one-based and fails a single request: with 2, the first and third allocations
    // still succeed.
    if (config_.failAlloc != 0 && counters_.allocs == static_cast<uint64_t>(config_.failAlloc)) {
        ++counters_.failedAllocs;
        return nullptr;
    }
    void *mem = std::calloc(1, bytes);
    if (mem == nullptr)
        finding("host out of memory");
    blocks_.push_back(mem);
    return mem;
}

void *Host::free(void *mem)
{
    enter("GlobalFree");
    auto it = std::find(blocks_.begin(), blocks_.end(), mem);
    if (it == blocks_.end())
        finding("GlobalFree(%p) of a block the driver did not get from GlobalAlloc", mem);
    /* A closed context takes its own transfer block with it; the host's
     * service must not run on freed memory. */
    const char *lo = static_cast<const char *>(mem);
    // The transfer block may lie anywhere inside the context, so the whole address range is tested
    // rather than just its start.
    const char *armed = reinterpret_cast<const char *>(armedBlock_);
    if (armed != nullptr && armed >= lo && armed < lo + kContextBytes)
        armedBlock_ = nullptr;
    blocks_.erase(it);
    std::free(mem);
    return nullptr;
}

void *Host::createMutex(void *security, int32_t initialOwner, const char *name)
{
    enter("CreateMutexA");
    if (security != nullptr || initialOwner != 0 || name != nullptr)
        finding("CreateMutexA(%p, %d, %p): the driver's mutex is unnamed and not owned", security, initialOwner,
                static_cast<const void *>(name));
    if (config_.nullMutex)
        return nullptr;
    // The handle is a bare number that points to nothing; counting up keeps handles distinct
    // within a run.
    void *h = reinterpret_cast<void *>(nextHandle_++);
    handles_.push_back(h);
    return h;
}

// Closing null just returns 0, but closing the same handle twice is a finding, as the first close
// removes it from the list.
int32_t Host::closeHandle(void *handle)
{
    enter("CloseHandle");
    if (handle == nullptr)
        return 0;
    auto it = std::find(handles_.begin(), handles_.end(), handle);
    if (it == handles_.end())
        finding("CloseHandle(%p) of a handle the driver does not hold", handle);
    handles_.erase(it);
    return 1;
}

int32_t Host::setRect(Rect *rect, int32_t l, int32_t t, int32_t r, int32_t b)
{
    enter("SetRect");
    if (rect == nullptr)
        finding("SetRect with a null rectangle");
    *rect = Rect{l, t, r, b};
    return 1;
}

} // namespace fuzzhost

/* The imports, each served by the one fuzz host. */
#define PCIGRAB_SHIM_HOST() fuzzhost::host()
#include "pcigrab/import_shim.h"
