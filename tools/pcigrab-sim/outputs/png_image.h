/* PNG files of captured frames.
 *
 * A frame is encoded straight from the memory the board wrote, one row at
 * a time into a row buffer (libspng, zlib level 1, every row filtered
 * "sub"), so that a picture costs one pass over its pixels and no image of
 * its own:
 *
 *   1 byte per pixel   8-bit grey         -> 8-bit grey PNG
 *   2 bytes per pixel  10-bit grey in the low bits of a little-endian word
 *                                          -> 16-bit grey PNG with an sBIT
 *                                             of 10, the 10 bits widened by
 *                                             bit replication
 *   3 bytes per pixel  B, G, R            -> RGB PNG
 *   4 bytes per pixel  B, G, R, unused    -> RGB PNG */
#ifndef PCIGRAB_TOOLS_PNG_IMAGE_H
#define PCIGRAB_TOOLS_PNG_IMAGE_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

namespace pcigrab::cli {

/* The destination rectangle of a target as the board left it. */
struct FrameView {
    const uint8_t *first = nullptr; /* the rectangle's first pixel */
    int32_t pitch = 0;              /* bytes from a line to the next */
    int32_t width = 0;
    int32_t height = 0;
    uint8_t bytesPerPixel = 1; /* 1 to 4, as above */

    bool empty() const { return first == nullptr || width <= 0 || height <= 0; }
    const uint8_t *line(int32_t y) const { return first + static_cast<ptrdiff_t>(y) * pitch; }
};

/* 10-bit sample to 16 bits: v << 6 | v >> 4, so 0 stays 0 and 1023 gives
 * 65535. */
constexpr uint16_t widen10(uint16_t v)
{
    v &= 0x3FF;
    return static_cast<uint16_t>(v << 6 | v >> 4);
}

/* How a 16-bit sample goes into a row: in the machine's order (libspng
 * takes them so) or big-endian, as the file holds them. */
enum class SampleOrder { Machine, BigEndian };

/* One row of the PNG, before filtering, from line y of the frame. */
inline void buildPngRow(const FrameView &f, int32_t y, uint8_t *row, SampleOrder order)
{
    const uint8_t *src = f.line(y);
    const int32_t w = f.width;
    switch (f.bytesPerPixel) {
    case 1:
        std::memcpy(row, src, static_cast<size_t>(w));
        break;
    case 2:
        for (int32_t x = 0; x < w; ++x, src += 2, row += 2) {
            const uint16_t v = widen10(static_cast<uint16_t>(src[0] | src[1] << 8));
            if (order == SampleOrder::Machine) {
                std::memcpy(row, &v, 2);
            } else {
                row[0] = static_cast<uint8_t>(v >> 8);
                row[1] = static_cast<uint8_t>(v);
            }
        }
        break;
    default:
        for (int32_t x = 0; x < w; ++x, src += f.bytesPerPixel, row += 3) {
            row[0] = src[2];
            row[1] = src[1];
            row[2] = src[0];
        }
        break;
    }
}

/* Receives the PNG file piece by piece; throws to stop the encoder. */
using PngSink = std::function<void(const void *data, size_t size)>;

/* Encodes the frame into sink; false if the frame is empty or its layout
 * is not 1 to 4 bytes. */
bool writePng(const FrameView &frame, const PngSink &sink);
/* The whole file in memory. */
std::vector<uint8_t> encodePng(const FrameView &frame);

/* The kind of PNG a frame becomes, for messages. */
const char *pngKindName(uint8_t bytesPerPixel);

} // namespace pcigrab::cli

#endif
