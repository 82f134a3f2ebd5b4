/* Not built yet: answers "not supported" until its operations land. */
#include "capture/capture.h"

namespace pcigrab {

int32_t GetCaptureStatus(DriverContext *) { return -1; }
int32_t StopCapture(DriverContext *) { return -1; }
void WaitFieldPolarity(DriverContext *, uint8_t) {}
void WaitFrameStart(DriverContext *) {}

} // namespace pcigrab
