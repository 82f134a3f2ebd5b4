/* Not built yet: answers "not supported" until its operations land. */
#include "capture/capture.h"

namespace pcigrab {

int32_t CaptureSingleTo(DriverContext *, int32_t, int32_t) { return -1; }
void PrepareTransferBlock(DriverContext *, int32_t) {}

} // namespace pcigrab
