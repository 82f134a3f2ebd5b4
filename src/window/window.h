/* The acquisition window: the rectangle of each target and the window
 * registers built from it. Capture and video timing both reprogram it. */
#ifndef PCIGRAB_WINDOW_WINDOW_H
#define PCIGRAB_WINDOW_WINDOW_H

#include <cstdint>

#include "core/board_traits.h"
#include "core/context.h"

namespace pcigrab {

int32_t SetTargetRect(DriverContext *ctx, int32_t target, const Rect *rect);
int32_t ProgramWindow(DriverContext *ctx, const BoardTraits &traits, int32_t target);
inline int32_t ProgramWindow(DriverContext *ctx, int32_t target)
{
    return ProgramWindow(ctx, traitsOf(ctx), target);
}

} // namespace pcigrab

#endif
