/*
 * Plays the host side for the driver: imported calls land here, are logged with the virtual time
 * and then take effect. The clock moves by the cost of register accesses and tick reads and by the
 * length of sleeps, so waits pass without real delay. Register reads draw on scripted sources,
 * while writes are kept apart for inspection. A test resets the host, sets up sources and hooks,
 * runs the driver and then queries the log.
 */
#include "test_host.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iomanip>

#include "pcigrab/host.h"

namespace testhost {

namespace {

/* A driver loop that never ends shows up as an endless stream of calls. */
constexpr uint64_t kCallBudget = 200'000'000;
/* Only the first calls are kept in the log. */
constexpr size_t kLogLimit = 4'000'000;

} // namespace

std::ostream &operator<<(std::ostream &os, const RegWrite &w)
{
    // Hex, upper case and fill stay set on a stream, so they are saved here and put back below.
    // The width lasts for one item, hence a setw for each number: {0x40, 0x01FC84A4}.
    std::ios state(nullptr);
    state.copyfmt(os);
    os << "{0x" << std::hex << std::uppercase << std::setw(2) << std::setfill('0') << w.reg << ", 0x" << std::setw(8)
       << w.value << "}";
    os.copyfmt(state);
    return os;
}

TestHost &TestHost::get()
{
    static TestHost instance;
    return instance;
}

// The object is replaced in place, so references from get() stay valid. Memory the driver still
// holds is not freed; only its count starts over.
void TestHost::reset()
{
    *this = TestHost();
}

void TestHost::scriptStatusSequence(std::vector<uint32_t> values, uint32_t then)
{
    // With values {A, B}, indexes 0 and 1 give A and B, and index 2 onward gives `then`. An empty
    // list gives `then` from the start.
    scriptStatus([values = std::move(values), then](uint64_t, uint64_t index) {
        return index < values.size() ? values[index] : then;
    });
}

void TestHost::record(CallKind kind, uint16_t loc, uint16_t reg, uint32_t value)
{
    // Calls are counted even after the log is full, so the budget still catches an endless loop.
    if (++totalCalls_ > kCallBudget) {
        std::fprintf(stderr, "test host: more than %llu calls; the driver is stuck in a wait\n",
                     static_cast<unsigned long long>(kCallBudget));
        std::abort();
    }
    // Calls past the limit still take effect, but writes(), count() and readsOf() no longer see
    // them.
    if (calls_.size() < kLogLimit)
        calls_.push_back(Call{kind, nowUs_, loc, reg, value});
}

uint32_t TestHost::input(uint16_t loc, uint16_t reg)
{
    // The index counts reads of this register from 0, whatever the location.
    uint64_t index = readCounts_[reg]++;
    uint32_t value = 0;
    auto it = sources_.find(reg);
    if (it != sources_.end() && it->second)
        value = it->second(nowUs_, index);
    record(CallKind::Read, loc, reg, value);
    nowUs_ += accessCostUs_;
    // The value is already fixed here, so a change made by the hook shows on a later read.
    if (reg == 0x40 && onStatusRead_)
        onStatusRead_(index);
    return value;
}

void TestHost::output(uint16_t loc, uint16_t reg, uint32_t value)
{
    record(CallKind::Write, loc, reg, value);
    // Holds the last value written, for registerValue(); input() does not return it.
    registers_[reg] = value;
    nowUs_ += accessCostUs_;
    if (onWrite_)
        onWrite_(reg, value);
}

void TestHost::setIrq(uint16_t mode, TransferBlock *block)
{
    record(CallKind::SetIrq, 0, 0, mode);
    if (onSetIrq_)
        onSetIrq_(mode, block);
}

void TestHost::sleepMs(uint32_t ms)
{
    record(CallKind::Sleep, 0, 0, ms);
    nowUs_ += static_cast<uint64_t>(ms) * 1000;
}

uint32_t TestHost::readHostTick()
{
    // The tick is taken before its cost is added, so the caller sees the time at which it called.
    uint32_t tick = hostTick();
    record(CallKind::HostTick, 0, 0, tick);
    nowUs_ += tickCostUs_;
    return tick;
}

uint32_t TestHost::readSystemTick()
{
    uint32_t tick = systemTick();
    record(CallKind::SystemTick, 0, 0, tick);
    nowUs_ += tickCostUs_;
    return tick;
}

void *TestHost::alloc(uint32_t flags, uint32_t bytes)
{
    record(CallKind::Alloc, 0, 0, bytes);
    if (allocFails_)
        return nullptr;
    // A request for zero bytes still gets a real block, so null means failure alone.
    void *mem = std::malloc(bytes == 0 ? 1 : bytes);
    if (mem == nullptr)
        return nullptr;
    /* Without the zero-fill flag the block is garbage, as on Windows. */
    std::memset(mem, (flags & 0x40) ? 0x00 : 0xA5, bytes);
    ++liveAllocations_;
    return mem;
}

void *TestHost::free(void *mem)
{
    record(CallKind::Free, 0, 0, 0);
    // Freeing null is logged but leaves the live count unchanged.
    if (mem != nullptr) {
        --liveAllocations_;
        std::free(mem);
    }
    return nullptr;
}

void *TestHost::createMutex(const void *security, int32_t initialOwner, const char *name)
{
    record(CallKind::CreateMutex, 0, 0, 0);
    mutexRequests_.push_back({security, initialOwner, name});
    return reinterpret_cast<void *>(nextMutex_++);
}

int32_t TestHost::closeHandle(void *handle)
{
    record(CallKind::CloseHandle, 0, 0, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(handle)));
    return 1;
}

int32_t TestHost::setRect(Rect *rect, int32_t l, int32_t t, int32_t r, int32_t b)
{
    record(CallKind::SetRect, 0, 0, 0);
    if (rect == nullptr)
        return 0;
    *rect = Rect{l, t, r, b};
    return 1;
}

std::vector<RegWrite> TestHost::writes() const
{
    std::vector<RegWrite> out;
    for (const Call &c : calls_)
        if (c.kind == CallKind::Write)
            out.push_back(RegWrite{c.reg, c.value});
    return out;
}

std::vector<RegWrite> TestHost::writesTo(uint16_t reg) const
{
    std::vector<RegWrite> out;
    for (const Call &c : calls_)
        if (c.kind == CallKind::Write && c.reg == reg)
            out.push_back(RegWrite{c.reg, c.value});
    return out;
}

size_t TestHost::count(CallKind kind) const
{
    size_t n = 0;
    for (const Call &c : calls_)
        n += c.kind == kind;
    return n;
}

size_t TestHost::readsOf(uint16_t reg) const
{
    size_t n = 0;
    for (const Call &c : calls_)
        n += c.kind == CallKind::Read && c.reg == reg;
    return n;
}

uint32_t TestHost::registerValue(uint16_t reg) const
{
    auto it = registers_.find(reg);
    return it == registers_.end() ? 0 : it->second;
}

ReadSource videoTiming(uint32_t fieldUs, uint32_t blankUs, uint32_t extraBits)
{
    return [=](uint64_t now, uint64_t) {
        // fieldUs must not be zero. With fields of 20000 us and blanking of 1600, time 41000 is
        // field 2, 1000 us in: bit 5 is set and bit 0 clear. At 25000, field 1 is past its
        // blanking, so only bit 0 is added to extraBits.
        uint64_t field = now / fieldUs;
        uint32_t value = extraBits;
        if (now % fieldUs < blankUs)
            value |= 1u << 5;
        if (field & 1)
            value |= 1u << 0;
        return value;
    };
}

} // namespace testhost

/* The imports, all served by the one test host: on Linux all eleven; on
 * Windows the five host operations, exported by this host as razade.dll,
 * while the driver takes the six Windows services from the system. */
#define PCIGRAB_SHIM_HOST() testhost::host()
#include "pcigrab/import_shim.h"
