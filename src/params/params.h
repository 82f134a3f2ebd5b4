/* The parameter codes of the video input and of capture. Code 0 puts the
 * whole board back to its defaults, so these stand above the board's
 * operations. */
#ifndef PCIGRAB_PARAMS_PARAMS_H
#define PCIGRAB_PARAMS_PARAMS_H

#include <cstdint>

#include "core/context.h"

namespace pcigrab {

/* video_param.cpp */
int32_t SetVideoParam(DriverContext *ctx, int32_t code, int32_t value);

/* capture_param.cpp */
int32_t SetCaptureParam(DriverContext *ctx, int32_t code, int32_t value);

} // namespace pcigrab

#endif
