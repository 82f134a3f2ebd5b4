/* A host whose imports return at once, for measuring the driver's own work
 * and counting its register traffic.
 *
 * Every import does the least a host can do and counts the call. The board
 * behind it answers at once as well:
 * - the status register's field bit (5) changes at every status read, the
 *   first read showing it clear, so each wait for a field level ends with the
 *   first or second read;
 * - the bus acknowledge (bit 4) and the busy bit (9) always read 0;
 * - both ticks come from one millisecond clock that moves on by one at every
 *   tick query, so a wait bounded by time ends after as many queries as it
 *   has milliseconds;
 * - SetIRQNum with a nonzero mode ends the acquisition on the spot, as an
 *   interrupt service whose transfer took no time. */
#ifndef PCIGRAB_BENCH_NULL_HOST_H
#define PCIGRAB_BENCH_NULL_HOST_H

#include <cstdint>

#include "pcigrab/host.h"

namespace nullhost {

/* Import calls by kind. */
struct Counts {
    uint64_t reads = 0;       /* PCI_Input32, every register */
    uint64_t statusReads = 0; /* of which register 0x40 */
    uint64_t writes = 0;      /* PCI_Output32 */
    uint64_t irqs = 0;        /* SetIRQNum */
    uint64_t sleeps = 0;      /* ZizirUv */
    uint64_t hostTicks = 0;   /* RavIzadAdiriDu */
    uint64_t systemTicks = 0; /* GetTickCount */
    uint64_t allocs = 0;      /* GlobalAlloc */
    uint64_t frees = 0;       /* GlobalFree */
    uint64_t mutexes = 0;     /* CreateMutexA */
    uint64_t closes = 0;      /* CloseHandle */
    uint64_t rects = 0;       /* SetRect */

    uint64_t accesses() const { return reads + writes; }
    uint64_t imports() const
    {
        return reads + writes + irqs + sleeps + hostTicks + systemTicks + allocs + frees + mutexes + closes + rects;
    }
};

PCIGRAB_HOST_API const Counts &counts();
PCIGRAB_HOST_API void clearCounts();
/* Back to power-on: counts cleared, status read index and clock at 0. */
PCIGRAB_HOST_API void reset();

constexpr uint32_t kFieldBit = 1u << 5;

} // namespace nullhost

#endif
