/* The board's registers by name, without building a string: what the
 * trace text writes for every access. */
#ifndef PCIGRAB_SIM_HOST_REGISTER_DECODING_H
#define PCIGRAB_SIM_HOST_REGISTER_DECODING_H

#include <cstdint>

namespace pcigrab::sim {

/* Name of a register of a board type ("ctl", "status", "window", ...). */
const char *registerNameOf(int32_t boardType, uint16_t reg, bool isRead);

} // namespace pcigrab::sim

#endif
