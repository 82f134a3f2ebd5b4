/* Not built yet: answers "not supported" until its operations land. */
#include "core/operations.h"

namespace pcigrab {

void ResetVideoSettings(DriverContext *) {}
void ResetCaptureSettings(DriverContext *) {}

} // namespace pcigrab
