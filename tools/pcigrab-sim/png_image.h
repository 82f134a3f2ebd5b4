/* PNG encoding of captured frames.
 *
 * Grey8 and Rgb8 pictures go through stb's image writer. stb writes 8-bit
 * samples only, so Grey16 (the 10-bit format, kept as 16-bit grey so that no
 * bit is lost) has its own encoder: the same zlib stream of stb, wrapped in
 * the chunks of a 16-bit greyscale PNG. */
#ifndef PCIGRAB_TOOLS_PNG_IMAGE_H
#define PCIGRAB_TOOLS_PNG_IMAGE_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pcigrab::cli {

enum class ImageKind : uint8_t {
    Grey8,  /* 1 byte per pixel */
    Grey16, /* one uint16_t per pixel, in the machine's byte order */
    Rgb8,   /* 3 bytes per pixel: R, G, B */
};

struct Image {
    int32_t width = 0;
    int32_t height = 0;
    ImageKind kind = ImageKind::Grey8;
    std::vector<uint8_t> pixels; /* rows top to bottom, no padding */
    /* Grey16: the bits that carry the picture (10 for the 10-bit format),
     * written as an sBIT chunk; 0 or 16 writes none. */
    uint8_t significantBits = 0;

    static size_t bytesPerPixel(ImageKind kind)
    {
        return kind == ImageKind::Grey8 ? 1 : kind == ImageKind::Grey16 ? 2 : 3;
    }
    size_t rowBytes() const { return static_cast<size_t>(width) * bytesPerPixel(kind); }
};

/* The whole PNG file of an image; empty if the image is empty or stb fails. */
std::vector<uint8_t> encodePng(const Image &image);

/* CRC-32 of the PNG chunks (polynomial 0xEDB88320). */
uint32_t pngCrc32(const uint8_t *data, size_t size, uint32_t crc = 0);

} // namespace pcigrab::cli

#endif
