/* Operations on the whole board: open and close, pixel formats,
 * defaults. */
#ifndef PCIGRAB_SETUP_BOARD_SETUP_H
#define PCIGRAB_SETUP_BOARD_SETUP_H

#include <cstdint>

#include "core/context.h"

namespace pcigrab {

/* open_close.cpp */
DriverContext *InitImageBoard(BoardInfo *board);
int32_t ExitImageBoard(DriverContext *ctx);

/* pixel_format.cpp */
int32_t SelectPixelFormat(DriverContext *ctx, int32_t code, int32_t target);
void ApplyDefaultPixelFormat(DriverContext *ctx, int32_t target);
int32_t SupportsColourFormats(const DriverContext *ctx);

/* defaults.cpp */
void ResetVideoSettings(DriverContext *ctx);
void ResetCaptureSettings(DriverContext *ctx);

} // namespace pcigrab

#endif
