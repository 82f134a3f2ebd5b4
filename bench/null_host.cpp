/* The eleven imports of the driver, each returning at once. */
#include "null_host.h"

#include <cstdlib>

namespace nullhost {

namespace {

Counts g_counts;
uint64_t g_statusIndex = 0;
uint32_t g_clockMs = 0;

} // namespace

// The reference is to the live counters, so a caller that needs a snapshot copies them before the
// next import call.
const Counts &counts()
{
    return g_counts;
}

void clearCounts()
{
    // The status index and the clock run on, so a counted call meets the field phase its warm-up
    // left.
    g_counts = Counts{};
}

void reset()
{
    clearCounts();
    g_statusIndex = 0;
    g_clockMs = 0;
}

} // namespace nullhost

using nullhost::g_clockMs;
using nullhost::g_counts;
using nullhost::g_statusIndex;

extern "C" {

uint32_t PCI_Input32(uint16_t, uint16_t reg)
{
    ++g_counts.reads;
    if (reg != 0x40)
        return 0;
    ++g_counts.statusReads;
    // Index 0 gives 0, index 1 gives 0x20, index 2 gives 0 again; reads of other registers leave
    // the index alone.
    return (g_statusIndex++ & 1) ? nullhost::kFieldBit : 0;
}

int32_t PCI_Output32(uint16_t, uint16_t, uint32_t)
{
    ++g_counts.writes;
    return 0;
}

int32_t SetIRQNum(uint16_t mode, TransferBlock *block)
{
    ++g_counts.irqs;
    // Volatile keeps the store from being optimised away; mode 0 leaves runMode as it was.
    if (mode != 0 && block != nullptr)
        *static_cast<volatile int16_t *>(&block->runMode) = 0;
    return 0;
}

void ZizirUv(uint32_t)
{
    ++g_counts.sleeps;
}

uint32_t RavIzadAdiriDu(void)
{
    ++g_counts.hostTicks;
    // Incremented first, so the first query after a reset returns 1.
    return ++g_clockMs;
}

uint32_t GetTickCount(void)
{
    ++g_counts.systemTicks;
    return ++g_clockMs;
}

void *GlobalAlloc(uint32_t, uint32_t bytes)
{
    ++g_counts.allocs;
    // Zeroed whatever the flags say, and from calloc because GlobalFree hands it to free.
    return std::calloc(1, bytes);
}

void *GlobalFree(void *mem)
{
    ++g_counts.frees;
    std::free(mem);
    return nullptr;
}

void *CreateMutexA(void *, int32_t, const char *)
{
    ++g_counts.mutexes;
    // Non-null, so it reads as success; CloseHandle ignores the value.
    return reinterpret_cast<void *>(static_cast<uintptr_t>(0x1000));
}

int32_t CloseHandle(void *)
{
    ++g_counts.closes;
    return 1;
}

int32_t SetRect(Rect *rect, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    ++g_counts.rects;
    rect->left = left;
    rect->top = top;
    rect->right = right;
    rect->bottom = bottom;
    return 1;
}

} // extern "C"
