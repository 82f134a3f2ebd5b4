/* The read ceiling of the waits timed on a tick.
 *
 * The poll calibration watches the host tick and the decoder-bus
 * acknowledge wait the system tick. A host whose tick has stopped is
 * broken, but the driver must not hang with it, so each of these waits also
 * ends after a count of status reads: as many as a millisecond could hold
 * at one read every 50 ns, for every millisecond of the wait and one more.
 * A configuration-space read across the PCI bus takes about a microsecond
 * and the virtual board charges one, so a working host stays some twenty
 * times below the ceiling and never sees it. */
#ifndef PCIGRAB_CORE_TICK_STALL_H
#define PCIGRAB_CORE_TICK_STALL_H

#include <cstdint>

namespace pcigrab {

constexpr uint64_t kReadCeilingPerMs = 20000;

/* The reads after which a wait of `ms` on a tick gives up. */
constexpr uint64_t readCeiling(uint32_t ms)
{
    return (static_cast<uint64_t>(ms) + 1) * kReadCeilingPerMs;
}

} // namespace pcigrab

#endif
