/* Not built yet: answers "not supported" until its operations land. */
#include "video/video.h"

namespace pcigrab {

int32_t SetVideoParam(DriverContext *, int32_t, int32_t) { return -1; }

} // namespace pcigrab
