/* Not built yet: answers "not supported" until its operations land. */
#include "capture/capture.h"

namespace pcigrab {

int32_t CaptureSingleFrom(DriverContext *, int32_t, int32_t) { return -1; }
int32_t TransferFrame(DriverContext *, int32_t, int32_t, int32_t) { return -1; }

} // namespace pcigrab
