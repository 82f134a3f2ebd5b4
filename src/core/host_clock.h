/* The host's sleep and its two clocks, named for what they do. Every wait
 * of the driver goes through these. */
#ifndef PCIGRAB_CORE_HOST_CLOCK_H
#define PCIGRAB_CORE_HOST_CLOCK_H

#include <cstdint>

#include "pcigrab/host.h"

namespace pcigrab {

/* Lets `ms` milliseconds pass on the host. */
inline void sleepMs(uint32_t ms)
{
    ZizirUv(ms);
}

/* The host library's millisecond tick. */
inline uint32_t hostTickMs()
{
    return RavIzadAdiriDu();
}

/* The system's millisecond tick. */
inline uint32_t systemTickMs()
{
    return GetTickCount();
}

} // namespace pcigrab

#endif
