/*
 * Copies a rectangle of captured pixels, row by row, into a tightly packed image of 8-bit grey,
 * 16-bit grey or three-byte colour, chosen by the bytes per pixel.
 */
#include "frame_image.h"

#include <cstring>

namespace pcigrab::cli {

Image frameImage(const uint8_t *first, int32_t pitch, int32_t width, int32_t height, uint8_t bytesPerPixel)
{
    Image image;
    // An empty rectangle or unsupported pixel size yields a default Image, and the source is never
    // read.
    if (width <= 0 || height <= 0 || bytesPerPixel < 1 || bytesPerPixel > 4)
        return image;
    image.width = width;
    image.height = height;
    image.kind = bytesPerPixel == 1 ? ImageKind::Grey8 : bytesPerPixel == 2 ? ImageKind::Grey16 : ImageKind::Rgb8;
    if (bytesPerPixel == 2)
        image.significantBits = 10;
    image.pixels.resize(image.rowBytes() * static_cast<size_t>(height));
    uint8_t *dst = image.pixels.data();
    for (int32_t y = 0; y < height; ++y) {
        // Widened before multiplying, so a large y times pitch cannot overflow 32 bits.
        const uint8_t *src = first + static_cast<ptrdiff_t>(y) * pitch;
        for (int32_t x = 0; x < width; ++x, src += bytesPerPixel) {
            switch (bytesPerPixel) {
            case 1:
                *dst++ = src[0];
                break;
            case 2: {
                // Low byte first: 0x34, 0x02 gives 0x234.
                uint16_t v = widen10(static_cast<uint16_t>(src[0] | src[1] << 8));
                std::memcpy(dst, &v, 2);
                dst += 2;
                break;
            }
            // Three or four bytes: reverses the first three; the stride skips a fourth.
            default:
                *dst++ = src[2];
                *dst++ = src[1];
                *dst++ = src[0];
                break;
            }
        }
    }
    return image;
}

} // namespace pcigrab::cli
