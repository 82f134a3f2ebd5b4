/* Signal queries and waits. */
#ifndef PCIGRAB_SIGNAL_SIGNAL_H
#define PCIGRAB_SIGNAL_SIGNAL_H

#include <cstdint>

#include "core/context.h"

namespace pcigrab {

int32_t GetSignalParam(DriverContext *ctx, int32_t code);
int32_t WaitSignalEvent(DriverContext *ctx, int32_t code, uint32_t timeoutMs);

} // namespace pcigrab

#endif
