/* Test pictures of the virtual board's video inputs.
 *
 * A picture is a pure function of (frame, field, x, y): x counts pixels from
 * the first active pixel of a line, y counts frame lines from the first
 * active line (the lines of field 0 are the even y, those of field 1 the odd
 * y). Coordinates outside the active picture are blanking and come out black.
 * The same arguments always give the same pixel, so a test can compute what
 * a capture must contain. */
#ifndef PCIGRAB_SIM_PATTERN_TEST_PATTERN_H
#define PCIGRAB_SIM_PATTERN_TEST_PATTERN_H

#include <cstddef>
#include <cstdint>

namespace pcigrab::sim {

enum class Picture : uint8_t {
    ColourBars, /* eight vertical bars: white, yellow, cyan, green, magenta, red, blue, black */
    GreyRamp, /* horizontal ramp from black to white across the active line */
    MovingBox, /* a white box on a dark grey ground, moving with the frame number */
    Black, /* an input without signal digitises black */
};

struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb &o) const { return r == o.r && g == o.g && b == o.b; }
};

/* Size of the active picture the pictures are drawn for. */
struct ActiveSize {
    int32_t pixels; /* 768 for the 625-line standard, 640 for 525 lines */
    int32_t lines; /* 576 or 480 */
};

/* The two level controls of the decoder as the board applies them: gain
 * scales around black, offset adds. Neutral values leave the picture as
 * drawn. */
struct Levels {
    uint8_t gain = 128; /* 128 is unity gain */
    int16_t offset = 0; /* added after gain, in 8-bit steps */
};

/* One pixel of a picture, before the level controls. */
Rgb samplePicture(Picture picture, ActiveSize size, uint32_t frame, uint32_t field, int32_t x, int32_t y);

/* The level controls applied to a pixel, each channel saturated to 0..255. */
Rgb applyLevels(Rgb pixel, Levels levels);

/* The pixel formats the board writes, and their bytes in memory:
 *  Grey8:  1 byte, luma Y = (77 R + 150 G + 29 B) >> 8
 *  Grey10: 2 bytes, little-endian 16-bit word holding 10-bit luma (Y8 << 2 | Y8 >> 6)
 *  Rgb24:  3 bytes B, G, R
 *  Rgb32:  4 bytes B, G, R, 0 */
enum class PixelLayout : uint8_t { Grey8, Grey10, Rgb24, Rgb32 };

constexpr size_t bytesPerPixel(PixelLayout layout)
{
    return layout == PixelLayout::Grey8 ? 1 : layout == PixelLayout::Grey10 ? 2 : layout == PixelLayout::Rgb24 ? 3 : 4;
}

uint8_t luma8(Rgb pixel);

/* Writes one pixel in a layout; dst has room for bytesPerPixel(layout). */
void packPixel(PixelLayout layout, Rgb pixel, uint8_t *dst);

/* Reads a packed pixel back (grey layouts give r = g = b = luma8). */
Rgb unpackPixel(PixelLayout layout, const uint8_t *src);

/* Renders `count` pixels of frame line y starting at x0, levels applied,
 * packed in `layout`, into dst (count * bytesPerPixel(layout) bytes). Gives
 * the same bytes as samplePicture + applyLevels + packPixel per pixel, but
 * fast enough for the DMA of whole fields. */
void renderLine(Picture picture, ActiveSize size, uint32_t frame, uint32_t field, int32_t y, int32_t x0, int32_t count,
                Levels levels, PixelLayout layout, uint8_t *dst);

} // namespace pcigrab::sim

#endif
