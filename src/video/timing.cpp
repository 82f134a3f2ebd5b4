/* Not built yet: answers "not supported" until its operations land. */
#include "video/video.h"

namespace pcigrab {

int32_t SetScanOffset(DriverContext *, int32_t) { return 0; }
void UpdateActiveSize(DriverContext *) {}
int32_t ProgramLineLength(DriverContext *, int32_t) { return 1; }
int32_t ApplyRangeCode(DriverContext *, int32_t) { return -1; }
int32_t SelectVideoInput(DriverContext *, int32_t) { return 0; }

} // namespace pcigrab
