/* A captured frame as the board left it in memory, turned into an image:
 * the destination rectangle of the target, in the target's pixel layout.
 *
 *   1 byte per pixel   8-bit grey         -> 8-bit grey PNG
 *   2 bytes per pixel  10-bit grey in the low bits of a little-endian word
 *                                          -> 16-bit grey PNG, the 10 bits
 *                                             widened by bit replication
 *   3 bytes per pixel  B, G, R            -> RGB PNG
 *   4 bytes per pixel  B, G, R, unused    -> RGB PNG */
#ifndef PCIGRAB_TOOLS_FRAME_IMAGE_H
#define PCIGRAB_TOOLS_FRAME_IMAGE_H

#include <cstdint>

#include "png_image.h"

namespace pcigrab::cli {

/* 10-bit sample to 16 bits: v << 6 | v >> 4, so 0 stays 0 and 1023 gives
 * 65535. */
constexpr uint16_t widen10(uint16_t v)
{
    v &= 0x3FF;
    return static_cast<uint16_t>(v << 6 | v >> 4);
}

/* Pixels of width x height starting at `first`, lines `pitch` bytes apart.
 * Returns an empty image for a layout other than 1 to 4 bytes. */
Image frameImage(const uint8_t *first, int32_t pitch, int32_t width, int32_t height, uint8_t bytesPerPixel);

} // namespace pcigrab::cli

#endif
