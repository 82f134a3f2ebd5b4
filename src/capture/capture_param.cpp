/* Not built yet: answers "not supported" until its operations land. */
#include "capture/capture.h"

namespace pcigrab {

int32_t SetCaptureParam(DriverContext *, int32_t, int32_t) { return -1; }
int32_t SelectSyncSource(DriverContext *, int32_t) { return 0; }

} // namespace pcigrab
