/* Not built yet: answers "not supported" until its operations land. */
#include "signal/signal.h"

namespace pcigrab {

int32_t GetSignalParam(DriverContext *, int32_t) { return -1; }
int32_t WaitSignalEvent(DriverContext *, int32_t, uint32_t) { return -1; }

} // namespace pcigrab
