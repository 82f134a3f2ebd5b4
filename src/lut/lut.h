/* The output look-up table of types 1040 and 1060. */
#ifndef PCIGRAB_LUT_LUT_H
#define PCIGRAB_LUT_LUT_H

#include <cstdint>

#include "core/context.h"

namespace pcigrab {

int32_t FillOutLUT(DriverContext *ctx, uint8_t *buffer, int32_t start, int32_t count);
int32_t LoadIdentityLut(DriverContext *ctx);
void WaitLutWindow(DriverContext *ctx);

} // namespace pcigrab

#endif
