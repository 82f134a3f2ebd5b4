/* The ways a real board fails, each switched on for a window of virtual
 * time. */
#ifndef PCIGRAB_SIM_BOARD_FAULTS_H
#define PCIGRAB_SIM_BOARD_FAULTS_H

#include <cstdint>
#include <limits>

namespace pcigrab::sim {

constexpr uint64_t kForever = std::numeric_limits<uint64_t>::max();

/* Ways a real board fails; each can be switched on for a window of virtual
 * time (from the start, or from a chosen moment). */
enum class Fault : uint8_t {
    BusNoAck,        /* the decoder-bus device neither acknowledges nor stores */
    NoSignal,        /* no input carries a signal: the decoder loses lock, fields stop */
    HandshakeStuck,  /* a measurement raises its handshake bit and never completes */
    BusyStuck,       /* the busy bit reads 1 */
    IsrNeverEnds,    /* the host's interrupt service counts fields but never ends an acquisition */
    DmaOutside,      /* the DMA engine's addresses point outside host memory */
    StatusStuckLow,  /* the status register (0x40 as read) reads 0x00000000 */
    StatusStuckHigh, /* the status register reads 0xFFFFFFFF */
};
constexpr int kFaultCount = 8;

struct FaultWindow {
    uint64_t fromUs = kForever;
    uint64_t untilUs = kForever;
    bool activeAt(uint64_t t) const { return t >= fromUs && t < untilUs; }
};

} // namespace pcigrab::sim

#endif
