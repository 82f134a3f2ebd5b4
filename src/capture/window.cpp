/* Not built yet: answers "not supported" until its operations land. */
#include "capture/capture.h"

namespace pcigrab {

int32_t SetTargetRect(DriverContext *, int32_t, const Rect *) { return -1; }
int32_t ProgramWindow(DriverContext *, int32_t) { return 1; }

} // namespace pcigrab
