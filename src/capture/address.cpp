/* Not built yet: answers "not supported" until its operations land. */
#include "capture/capture.h"

namespace pcigrab {

void ProgramTargetAddress(DriverContext *, TargetBlock *, int32_t) {}

} // namespace pcigrab
