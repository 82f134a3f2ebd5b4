/* Not built yet: answers "not supported" until its operations land. */
#include "core/operations.h"

namespace pcigrab {

int32_t SelectPixelFormat(DriverContext *, int32_t, int32_t) { return -1; }
void ApplyDefaultPixelFormat(DriverContext *, int32_t) {}
int32_t SupportsColourFormats(const DriverContext *) { return 0; }

} // namespace pcigrab
