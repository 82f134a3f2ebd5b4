/* Test pictures of the virtual board's video inputs.
 *
 * A picture is a pure function of (frame, field, x, y): x counts pixels from
 * the first active pixel of a line, y counts frame lines from the first
 * active line (the lines of field 0 are the even y, those of field 1 the odd
 * y). Coordinates outside the active picture are blanking and come out black.
 * The same arguments always give the same pixel, so a test can compute what
 * a capture must contain.
 *
 * The pictures are drawn so that a capture that is wrong in any of its
 * coordinates shows wrong pixels. Inside the active picture every picture
 * but Black carries a position code: each of R, G and B gets
 *
 *     c = (x + x / 16 + x / 256 + s) mod 16          (0..15)
 *
 * added, where s is a value of the line: its low bit is the parity of y, its
 * bits 1 to 3 are hashed from (frame, field & 1, y). Adding the same c to the
 * three channels adds exactly c to the luma, so the grey formats keep it.
 * What it shows:
 *  - a window one or a few pixels off horizontally: c differs at every pixel;
 *    a shift by a multiple of 16 changes the x / 16 term and still shows;
 *  - a window one line off, or the two fields swapped: the low bit of every
 *    pixel flips (c mod 2 is the parity of x + x / 16 + x / 256 + y);
 *  - a shift by an even number of lines, or another frame: s differs on most
 *    lines (7 in 8), and the moving box is elsewhere.
 * The code is faint (16 of 256 steps) and never pushes a channel past 255.
 *
 * The library keeps no state: the pictures are pure functions, and the one
 * cache there is (RenderCache) belongs to its caller. */
#ifndef PCIGRAB_SIM_PATTERN_TEST_PATTERN_H
#define PCIGRAB_SIM_PATTERN_TEST_PATTERN_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pcigrab::sim {

enum class Picture : uint8_t {
    /* Eight vertical bars: white, yellow, cyan, green, magenta, red, blue,
     * black. A channel that is on is 192, off is 16 (plus the code). Bar i
     * (1..7) begins at x = i * pixels / 8 + 2 i + 1, so every bar edge lies
     * on an odd x and the bars are not all of one width. */
    ColourBars,
    /* Horizontal ramp from black to white across the active line: grey
     * x * 241 / pixels (0 at the left, 240 at the right), plus the code. */
    GreyRamp,
    /* A white box (224) on a dark grey ground (48), both with the code. The
     * box is pixels / 8 by lines / 8; its top left corner moves 7 pixels
     * right and 3 lines down per frame and wraps so that the box always lies
     * inside the active picture (see movingBoxPlace). */
    MovingBox,
    /* An input without signal digitises black: 0 everywhere, no code. */
    Black,
};

struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb &o) const { return r == o.r && g == o.g && b == o.b; }
};

/* Size of the active picture the pictures are drawn for. */
struct ActiveSize {
    int32_t pixels; /* 768 for the 625-line standard, 640 for 525 lines */
    int32_t lines;  /* 576 or 480 */
};

/* The two level controls of the decoder as the board applies them: gain
 * scales around black, offset adds. Neutral values leave the picture as
 * drawn. Per channel: v' = clamp(((v * gain + 64) >> 7) + offset, 0, 255). */
struct Levels {
    uint8_t gain = 128; /* 128 is unity gain */
    int16_t offset = 0; /* added after gain, in 8-bit steps */
};

/* Where the box of MovingBox stands in a frame: its top left corner
 * ((7 frame) mod (pixels - width + 1), (3 frame) mod (lines - height + 1)),
 * width pixels / 8 and height lines / 8 (at least 1). */
struct BoxPlace {
    int32_t x, y, width, height;
};
BoxPlace movingBoxPlace(ActiveSize size, uint32_t frame);

/* One pixel of a picture, before the level controls. field is the field the
 * line was scanned in, normally y & 1; only its bit 0 counts. */
Rgb samplePicture(Picture picture, ActiveSize size, uint32_t frame, uint32_t field, int32_t x, int32_t y);

/* The level controls applied to a pixel, each channel saturated to 0..255. */
Rgb applyLevels(Rgb pixel, Levels levels);

/* The pixel formats the board writes, and their bytes in memory:
 *  Grey8:  1 byte, luma Y = (77 R + 150 G + 29 B) >> 8
 *  Grey10: 2 bytes, little-endian 16-bit word holding 10-bit luma (Y8 << 2 | Y8 >> 6),
 *          so the word's bits 10 to 15 are 0 and 0..255 maps onto 0..1023
 *  Rgb24:  3 bytes B, G, R
 *  Rgb32:  4 bytes B, G, R, 0 (a little-endian word 0x00RRGGBB) */
enum class PixelLayout : uint8_t { Grey8, Grey10, Rgb24, Rgb32 };

constexpr size_t bytesPerPixel(PixelLayout layout)
{
    return layout == PixelLayout::Grey8 ? 1 : layout == PixelLayout::Grey10 ? 2 : layout == PixelLayout::Rgb24 ? 3 : 4;
}

uint8_t luma8(Rgb pixel);

/* Writes one pixel in a layout; dst has room for bytesPerPixel(layout). */
void packPixel(PixelLayout layout, Rgb pixel, uint8_t *dst);

/* Reads a packed pixel back (grey layouts give r = g = b = luma8; Grey10
 * takes the word's bits 2 to 9). */
Rgb unpackPixel(PixelLayout layout, const uint8_t *src);

/* Renders `count` pixels of frame line y starting at x0, levels applied,
 * packed in `layout`, into dst (count * bytesPerPixel(layout) bytes). Gives
 * the same bytes as samplePicture + applyLevels + packPixel per pixel. x0 and
 * y may lie partly or wholly outside the active picture (blanking). This form
 * works each line out afresh (a few milliseconds for a 768 x 576 frame); the
 * DMA of whole fields wants a FieldWindow over a RenderCache (below). */
void renderLine(Picture picture, ActiveSize size, uint32_t frame, uint32_t field, int32_t y, int32_t x0, int32_t count,
                Levels levels, PixelLayout layout, uint8_t *dst);

/* The packed lines of one picture at one size, set of levels and layout:
 * for each of the 16 line values s, the whole active line of the ground, and
 * of the box for MovingBox. With it renderLine is a copy or three per line,
 * about as fast as memcpy. The cache fills itself on first use and again
 * whenever picture, size, levels or layout differ from the last call;
 * frame, field and line need no refill. One cache per caller (or per input);
 * it is not for use by two threads at once. */
class RenderCache {
  public:
    RenderCache() = default;

  private:
    friend class FieldWindow;
    bool holds(Picture picture, ActiveSize size, Levels levels, PixelLayout layout) const;
    void fill(Picture picture, ActiveSize size, Levels levels, PixelLayout layout);

    bool filled_ = false;
    Picture picture_ = Picture::Black;
    ActiveSize size_{0, 0};
    Levels levels_{};
    PixelLayout layout_ = PixelLayout::Grey8;
    uint8_t blank_[4] = {};       /* a blanking pixel, levels applied, packed */
    size_t lineBytes_ = 0;        /* one packed active line */
    std::vector<uint8_t> ground_; /* 16 lines, by s */
    std::vector<uint8_t> box_;    /* 16 lines of box colour, by s (MovingBox only) */
};

/* renderLine through a cache: the same bytes, at the speed of a copy. */
void renderLine(RenderCache &cache, Picture picture, ActiveSize size, uint32_t frame, uint32_t field, int32_t y,
                int32_t x0, int32_t count, Levels levels, PixelLayout layout, uint8_t *dst);

/* A window of the lines of one field, made once for all its lines: count
 * pixels from x0 of any frame line y, the same bytes as renderLine(cache,
 * picture, size, frame, field, y, x0, count, levels, layout, dst). All that
 * does not depend on y is worked out when it is made (the cache filled, the
 * split into blanking and active pixels, where the box lies, the frame's
 * part of the line value), so a line is a copy from the cache and little
 * else. It reads the cache's lines: use it only while the cache is not
 * refilled (no renderLine through it with another picture, size, levels or
 * layout). */
class FieldWindow {
  public:
    FieldWindow(RenderCache &cache, Picture picture, ActiveSize size, uint32_t frame, uint32_t field, int32_t x0,
                int32_t count, Levels levels, PixelLayout layout);

    /* Frame line y of the window into dst (count * bytesPerPixel(layout)
     * bytes). */
    void render(int32_t y, uint8_t *dst) const;

  private:
    size_t bpp_;
    size_t count_;                    /* pixels of a line */
    int32_t lines_ = 0;               /* frame lines of the active picture; 0 when all is blanking */
    uint8_t blank_[4] = {};           /* a blanking pixel, packed */
    size_t before_ = 0;               /* blanking pixels before the active part */
    size_t after_ = 0;                /* and after it */
    size_t activeBytes_ = 0;          /* bytes of the active part */
    size_t lineBytes_ = 0;            /* from one line value's cached line to the next */
    const uint8_t *ground_ = nullptr; /* the active part in the cached line of value 0 */
    const uint8_t *box_ = nullptr;    /* the box's part in the cached box line of value 0 */
    size_t boxAt_ = 0;                /* bytes from the active part's start to the box */
    size_t boxBytes_ = 0;             /* 0 when the window misses the box */
    int32_t boxTop_ = 0, boxEnd_ = 0; /* frame lines [boxTop_, boxEnd_) hold the box */
    uint32_t frameHash_ = 0;          /* the frame's and field's part of the line value */
};

} // namespace pcigrab::sim

#endif
