/*
 * Replays a set of counts as plain import calls, one loop per kind of call, so the time of the
 * calls can be set beside the driver's.
 */
#include "bare_calls.h"

#include "operations.h"

namespace bench {

namespace {

TransferBlock g_block;

} // namespace

void makeBareAccesses(const nullhost::Counts &c)
{
    for (uint64_t i = 0; i < c.writes; ++i)
        PCI_Output32(kPciLocation, 0x58, static_cast<uint32_t>(i));
    for (uint64_t i = 0; i < c.statusReads; ++i)
        PCI_Input32(kPciLocation, 0x40);
    // The status reads are part of c.reads, so this loop starts where they ended: with 5 reads, 2
    // of them status, 3 go here.
    for (uint64_t i = c.statusReads; i < c.reads; ++i)
        PCI_Input32(kPciLocation, 0x04);
}

void makeBareCalls(const nullhost::Counts &c)
{
    makeBareAccesses(c);
    for (uint64_t i = 0; i < c.hostTicks; ++i)
        RavIzadAdiriDu();
    for (uint64_t i = 0; i < c.systemTicks; ++i)
        GetTickCount();
    for (uint64_t i = 0; i < c.irqs; ++i)
        SetIRQNum(0, &g_block);
    for (uint64_t i = 0; i < c.sleeps; ++i)
        ZizirUv(0);
    for (uint64_t i = 0; i < c.allocs; ++i)
        GlobalFree(GlobalAlloc(0x40, 3310));
    for (uint64_t i = 0; i < c.mutexes; ++i)
        CloseHandle(CreateMutexA(nullptr, 0, nullptr));
    Rect r;
    for (uint64_t i = 0; i < c.rects; ++i)
        SetRect(&r, 0, 0, 768, 576);
}

} // namespace bench
