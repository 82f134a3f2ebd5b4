/* Not built yet: answers "not supported" until its operations land. */
#include "lut/lut.h"

namespace pcigrab {

int32_t FillOutLUT(DriverContext *, uint8_t *, int32_t, int32_t) { return -1; }
int32_t LoadIdentityLut(DriverContext *) { return -1; }
void WaitLutWindow(DriverContext *) {}

} // namespace pcigrab
