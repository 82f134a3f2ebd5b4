/* The faults of the virtual board by the names the command line and the
 * live bench take (--fault NAME, the bench's fault switches). */
#ifndef PCIGRAB_TOOLS_FAULT_NAMES_H
#define PCIGRAB_TOOLS_FAULT_NAMES_H

#include "board/faults.h"

namespace pcigrab::cli {

struct FaultName {
    const char *name;
    sim::Fault fault;
};

inline constexpr FaultName kFaultNames[] = {
    {"bus-no-ack", sim::Fault::BusNoAck},
    {"no-signal", sim::Fault::NoSignal},
    {"handshake-stuck", sim::Fault::HandshakeStuck},
    {"busy-stuck", sim::Fault::BusyStuck},
    {"isr-never-ends", sim::Fault::IsrNeverEnds},
    {"dma-outside", sim::Fault::DmaOutside},
    {"status-stuck-low", sim::Fault::StatusStuckLow},
    {"status-stuck-high", sim::Fault::StatusStuckHigh},
};
static_assert(sizeof kFaultNames / sizeof kFaultNames[0] == sim::kFaultCount, "every fault of the board has a name");

} // namespace pcigrab::cli

#endif
