/*
 * Draws the synthetic test pictures and packs them into the board's pixel formats, one pixel at a
 * time or a line at a time. samplePicture is the plain form; the line forms cut an active line
 * into runs of flat colour or ramp and look up the coded pixels in small tables. The line number
 * and frame reach the position code just through a line value of 0..15, so RenderCache can hold
 * sixteen variants of a line and FieldWindow copies the one it needs. The paths must give
 * identical bytes, so a change to a ground, the code or the box has to be made in both groundAt
 * and groundRuns or renderRamp.
 */
#include "pictures/test_pattern.h"

#include <algorithm>
#include <cstring>

namespace pcigrab::sim {

namespace {

// It must stay a power of two, because positionCode reduces with a mask of kCodeValues - 1.
constexpr int kCodeValues = 16; /* the position code c and the line value s run over 0..15 */

constexpr uint8_t kBarOn = 192;
constexpr uint8_t kBarOff = 16;
constexpr int32_t kRampSteps = 241; /* grey 0..240, so that grey + code stays within 255 */
constexpr uint8_t kGround = 48;
constexpr uint8_t kBox = 224;
constexpr uint32_t kBoxStepX = 7; /* pixels per frame */
constexpr uint32_t kBoxStepY = 3; /* lines per frame */

/* R, G, B on or off for the eight bars, left to right. */
constexpr bool kBars[8][3] = {
    {true, true, true},  {true, true, false},  {false, true, true},  {false, true, false},
    {true, false, true}, {true, false, false}, {false, false, true}, {false, false, false},
};

// withCode adds without clamping, so a sum above 255 would wrap round to a dark value. The largest
// sums are 224 + 15 = 239 for the box, 192 + 15 = 207 for a bar and 240 + 15 = 255 for the ramp,
// which leaves no room for a brighter ramp.
static_assert(kBox + kCodeValues - 1 <= 255 && kBarOn + kCodeValues - 1 <= 255 &&
                  kRampSteps - 1 + kCodeValues - 1 <= 255,
              "the position code never saturates a channel");

// Spreads the input over all 32 bits by xor-shifts and odd multipliers. Each step can be undone,
// so different inputs give different results; 0 stays 0. Unsigned overflow in the products is
// intended.
uint32_t mix(uint32_t h)
{
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    return h;
}

/* The line value s: the parity of y in bit 0, a hash of (frame, field, y)
 * in bits 1 to 3. The part of frame and field is the same for every line
 * of a field. */
uint32_t frameHash(uint32_t frame, uint32_t field)
{
    return mix(frame) + (field & 1u) * 0x7F4A7C15u;
}

uint32_t lineValueOf(uint32_t frameHash, int32_t y)
{
    const uint32_t line = static_cast<uint32_t>(y);
    const uint32_t h = mix(frameHash + line * 0x9E3779B1u);
    return (h & 0xEu) | (line & 1u);
}

uint32_t lineValue(uint32_t frame, uint32_t field, int32_t y)
{
    return lineValueOf(frameHash(frame, field), y);
}

/* The position code c of pixel x (0 <= x) on a line with value s. */
uint8_t positionCode(int32_t x, uint32_t s)
{
    const uint32_t u = static_cast<uint32_t>(x);
    // With s = 3, x = 20 gives 20 + 1 + 0 + 3 = 24, code 8, while x = 36 gives 36 + 2 + 0 + 3 =
    // 41, code 9: the x / 16 term keeps pixels 16 apart from looking alike.
    return static_cast<uint8_t>((u + (u >> 4) + (u >> 8) + s) & (kCodeValues - 1));
}

// Also false for any picture of zero width or height, which keeps samplePicture away from the
// division by size.pixels in groundAt.
bool inside(ActiveSize size, int32_t x, int32_t y)
{
    return x >= 0 && y >= 0 && x < size.pixels && y < size.lines;
}

int32_t barStart(ActiveSize size, int bar)
{
    if (bar == 0) {
        return 0;
    }
    // At 768 pixels bar 1 starts at 96 + 2 + 1 = 99 and bar 7 at 672 + 14 + 1 = 687. In a very
    // narrow picture the added term pushes later bars past the right edge; the clamp then leaves
    // them empty instead of outside the line.
    const int64_t start = int64_t{bar} * size.pixels / 8 + 2 * bar + 1;
    return static_cast<int32_t>(std::min<int64_t>(start, size.pixels));
}

Rgb grey(uint8_t v)
{
    return Rgb{v, v, v};
}

Rgb barColour(int bar)
{
    const bool *on = kBars[bar];
    return Rgb{on[0] ? kBarOn : kBarOff, on[1] ? kBarOn : kBarOff, on[2] ? kBarOn : kBarOff};
}

/* The ground of a picture at active pixel x, before the code. */
Rgb groundAt(Picture picture, ActiveSize size, int32_t x)
{
    switch (picture) {
    case Picture::ColourBars: {
        int bar = 7;
        // Searches from the right for the last bar that has begun: at 768 pixels x = 98 is still
        // bar 0 and x = 99 is bar 1. Bars clamped to the right edge are passed over, since x is
        // less than size.pixels.
        while (bar > 0 && x < barStart(size, bar)) {
            --bar;
        }
        return barColour(bar);
    }
    case Picture::GreyRamp:
        // The product is formed in 64 bits and rounds down: x = 384 of 768 gives 120. x below
        // size.pixels keeps the result at 240 or less.
        return grey(static_cast<uint8_t>(int64_t{x} * kRampSteps / size.pixels));
    case Picture::MovingBox:
        return grey(kGround);
    case Picture::Black:
        break;
    }
    return grey(0);
}

Rgb withCode(Rgb base, uint8_t c)
{
    return Rgb{static_cast<uint8_t>(base.r + c), static_cast<uint8_t>(base.g + c), static_cast<uint8_t>(base.b + c)};
}

bool inBox(const BoxPlace &box, int32_t x, int32_t y)
{
    return x >= box.x && x < box.x + box.width && y >= box.y && y < box.y + box.height;
}

uint8_t level(uint8_t v, Levels levels)
{
    // Adding 64, half of 128, rounds to nearest. At gain 192 a value of 100 gives 19264 >> 7 =
    // 150. The clamp comes after the offset, so a value driven above 255 by the gain can be
    // brought back into range by a negative offset.
    const int32_t scaled = (int32_t{v} * levels.gain + 64) >> 7;
    return static_cast<uint8_t>(std::clamp(scaled + levels.offset, 0, 255));
}

/* Fills n pixels with one packed pixel by doubling copies. */
void fillPixels(uint8_t *dst, const uint8_t *pixel, size_t bpp, size_t n)
{
    // Without this return the first memcpy below would write a pixel into an empty range.
    if (n == 0) {
        return;
    }
    if (bpp == 1) {
        std::memset(dst, pixel[0], n);
        return;
    }
    const size_t total = n * bpp;
    std::memcpy(dst, pixel, bpp);
    size_t done = bpp;
    while (done < total) {
        // Copies what is already filled, so source and target never overlap. Five 3-byte pixels
        // grow from 3 to 6 to 12 bytes, then the last 3 are copied.
        const size_t chunk = std::min(done, total - done);
        std::memcpy(dst + done, dst, chunk);
        done += chunk;
    }
}

/* The part of a line [x0, x0 + count) that lies in the active picture, as
 * counts of pixels before, inside and after it. */
struct Span {
    // The three add up to the requested count, or to 0 when that is negative, so a caller that
    // writes them in turn fills the window exactly.
    size_t before, active, after;
    int32_t first; /* first active x when active > 0 */
};

// Clamps both ends of the window to the picture, in 64 bits so that x0 + count cannot overflow. At
// 768 pixels, x0 = -4 with count 780 gives 4, 768 and 4. A window wholly to the left counts as
// before, one wholly to the right as after: x0 = 800 with count 10 gives 0, 0 and 10.
Span splitLine(ActiveSize size, int32_t x0, int32_t count)
{
    const int64_t begin = x0;
    const int64_t end = begin + std::max(count, 0);
    const int64_t activeBegin = std::clamp<int64_t>(begin, 0, std::max(size.pixels, 0));
    const int64_t activeEnd = std::clamp<int64_t>(end, activeBegin, std::max<int64_t>(size.pixels, activeBegin));
    Span span{};
    span.before = static_cast<size_t>(std::clamp<int64_t>(activeBegin - begin, 0, end - begin));
    span.active = static_cast<size_t>(std::max<int64_t>(activeEnd - activeBegin, 0));
    span.after = static_cast<size_t>(end - begin) - span.before - span.active;
    span.first = static_cast<int32_t>(activeBegin);
    return span;
}

bool activeLine(Picture picture, ActiveSize size, int32_t y)
{
    // The test of size.pixels matters for the ramp, which divides by it.
    return picture != Picture::Black && y >= 0 && y < size.lines && size.pixels > 0;
}

/* (frame * step) mod range, in 32 bits where they suffice (the DMA asks
 * for the box on every line). */
int32_t wrappedStep(uint32_t frame, uint32_t step, uint32_t range)
{
    // Reducing frame first does not change the remainder and keeps the product in 32 bits for
    // steps up to 16; the box uses 7 and 3. Frame 100 with range 673 gives 700 mod 673 = 27.
    if (range <= (1u << 28)) {
        return static_cast<int32_t>(frame % range * step % range);
    }
    return static_cast<int32_t>(uint64_t{frame} * step % range);
}

/* An active line as runs of one ground colour (a bar, the box, the dark
 * ground) or of the ramp, left to right; each ends where the next begins. */
struct Run {
    // Exclusive. A run whose end is not beyond the end of the run before it is empty, and
    // renderRuns skips it.
    int32_t end;
    Rgb base;
    bool ramp;
};
// Set by the eight colour bars; the arrays passed to groundRuns must have this many entries.
constexpr int kMaxRuns = 8;

// Fills runs and returns how many are in use. A null box asks for the plain ground, as on lines
// the box does not touch and when the cache stores ground and box separately.
int groundRuns(Picture picture, ActiveSize size, const BoxPlace *box, Run *runs)
{
    switch (picture) {
    case Picture::ColourBars:
        for (int bar = 0; bar < 8; ++bar) {
            runs[bar] = Run{bar == 7 ? size.pixels : barStart(size, bar + 1), barColour(bar), false};
        }
        return 8;
    case Picture::GreyRamp:
        runs[0] = Run{size.pixels, grey(0), true};
        return 1;
    case Picture::MovingBox:
        if (box == nullptr) {
            runs[0] = Run{size.pixels, grey(kGround), false};
            return 1;
        }
        // With the box at the left edge this run is empty, and with the box at the right edge the
        // third one is.
        runs[0] = Run{box->x, grey(kGround), false};
        runs[1] = Run{box->x + box->width, grey(kBox), false};
        runs[2] = Run{size.pixels, grey(kGround), false};
        return 3;
    case Picture::Black:
        break;
    }
    runs[0] = Run{size.pixels, grey(0), false};
    return 1;
}

/* The grey of the ramp at x, without 64-bit division for any sane width. */
uint8_t rampAt(ActiveSize size, int32_t x)
{
    // Here x * 241 stays below about 1.02 billion, well inside 32 bits.
    if (size.pixels <= (1 << 22)) {
        return static_cast<uint8_t>(static_cast<uint32_t>(x) * kRampSteps / static_cast<uint32_t>(size.pixels));
    }
    return static_cast<uint8_t>(int64_t{x} * kRampSteps / size.pixels);
}

/* Pixels [x, end) taken from a table of packed pixels, entry picked per
 * pixel; the copy has a fixed size so that it compiles to a move. */
template <size_t Bpp, typename Pick>
void copyPicked(int32_t x, int32_t end, const uint8_t (*table)[4], uint8_t *dst, Pick pick)
{
    // Calls pick once for each pixel, in rising order of x. The ramp depends on this, because its
    // pick carries state from one pixel to the next.
    for (; x < end; ++x, dst += Bpp) {
        std::memcpy(dst, table[pick(x)], Bpp);
    }
}

template <typename Pick>
void copyPicked(PixelLayout layout, int32_t x, int32_t end, const uint8_t (*table)[4], uint8_t *dst, Pick pick)
{
    // Chooses the pixel size once per run, so the inner loop has no branch on the layout.
    switch (bytesPerPixel(layout)) {
    case 1:
        return copyPicked<1>(x, end, table, dst, pick);
    case 2:
        return copyPicked<2>(x, end, table, dst, pick);
    case 3:
        return copyPicked<3>(x, end, table, dst, pick);
    default:
        return copyPicked<4>(x, end, table, dst, pick);
    }
}

/* The ramp over [x, end): its grey stepped without division, and on a long
 * stretch each packed grey taken from a table made once. */
void renderRamp(int32_t x, int32_t end, uint32_t s, ActiveSize size, Levels levels, PixelLayout layout, uint8_t *dst)
{
    const size_t bpp = bytesPerPixel(layout);
    const uint32_t pixels = static_cast<uint32_t>(size.pixels);
    // For such widths the 32-bit products below could overflow, so each grey is worked out on its
    // own.
    if (pixels > (1u << 22)) {
        for (; x < end; ++x, dst += bpp) {
            const uint8_t v = static_cast<uint8_t>(rampAt(size, x) + positionCode(x, s));
            packPixel(layout, applyLevels(grey(v), levels), dst);
        }
        return;
    }
    // step and rest are the quotient and remainder of x * 241 / pixels. At 768 pixels, x = 100
    // starts with step 31 and rest 292; two pixels on, rest reaches 774, so step becomes 32 and
    // rest 6.
    uint32_t step = static_cast<uint32_t>(x) * kRampSteps / pixels;
    uint32_t rest = static_cast<uint32_t>(x) * kRampSteps % pixels;
    // Returns the coded grey of the current pixel and then moves the quotient and remainder on to
    // the next. Calling it twice for one pixel, or out of order, would shift the rest of the ramp.
    auto codedGrey = [&](int32_t at) {
        const uint8_t v = static_cast<uint8_t>(step + positionCode(at, s));
        rest += kRampSteps;
        // A loop and not a single test, because a picture narrower than 241 pixels climbs several
        // greys per pixel: at 100 pixels wide each step passes the width at least twice.
        while (rest >= pixels) {
            rest -= pixels;
            ++step;
        }
        return v;
    };
    // The table costs 256 packings, so it is built when the stretch has at least as many pixels to
    // draw. The index is the grey with its code, at most 255.
    if (end - x >= 256) {
        uint8_t packed[256][4];
        for (int v = 0; v < 256; ++v) {
            packPixel(layout, applyLevels(grey(static_cast<uint8_t>(v)), levels), packed[v]);
        }
        copyPicked(layout, x, end, packed, dst, codedGrey);
        return;
    }
    for (; x < end; ++x, dst += bpp) {
        packPixel(layout, applyLevels(grey(codedGrey(x)), levels), dst);
    }
}

/* Pixels [first, first + n) of an active line with value s. A long run of
 * one ground colour takes its 16 coded pixels from a table made once. */
void renderRuns(const Run *runs, int count, int32_t first, size_t n, uint32_t s, ActiveSize size, Levels levels,
                PixelLayout layout, uint8_t *dst)
{
    const size_t bpp = bytesPerPixel(layout);
    int32_t x = first;
    const int32_t end = first + static_cast<int32_t>(n);
    for (int r = 0; r < count && x < end; ++r) {
        const int32_t runEnd = std::min(runs[r].end, end);
        // Skips runs that lie wholly left of the window as well as empty ones. A window starting
        // at x = 100 of the 768-pixel bars passes over bar 0, which ends at 99.
        if (x >= runEnd) {
            continue;
        }
        const Run &run = runs[r];
        if (run.ramp) {
            renderRamp(x, runEnd, s, size, levels, layout, dst);
            dst += static_cast<size_t>(runEnd - x) * bpp;
            x = runEnd;
        } else if (runEnd - x >= 2 * kCodeValues) {
            // Sixteen packings serve the whole run, which has at least 32 pixels here; the code
            // alone picks the entry. Shorter runs are packed directly below, with the same bytes.
            uint8_t coded[kCodeValues][4];
            for (int c = 0; c < kCodeValues; ++c) {
                packPixel(layout, applyLevels(withCode(run.base, static_cast<uint8_t>(c)), levels), coded[c]);
            }
            copyPicked(layout, x, runEnd, coded, dst, [s](int32_t at) { return positionCode(at, s); });
            dst += static_cast<size_t>(runEnd - x) * bpp;
            x = runEnd;
        } else {
            for (; x < runEnd; ++x, dst += bpp) {
                packPixel(layout, applyLevels(withCode(run.base, positionCode(x, s)), levels), dst);
            }
        }
    }
}

} // namespace

BoxPlace movingBoxPlace(ActiveSize size, uint32_t frame)
{
    BoxPlace box{};
    box.width = std::max(size.pixels / 8, 1);
    box.height = std::max(size.lines / 8, 1);
    // The number of places the corner can take, at least 1 so that the remainder is defined for an
    // empty picture. At 768 by 576 the box is 96 by 72, so x runs over 0..672 and y over 0..504,
    // and the box at x = 672 ends exactly at 768. Frame 100 puts it at (27, 300).
    const int64_t rangeX = std::max<int64_t>(int64_t{size.pixels} - box.width + 1, 1);
    const int64_t rangeY = std::max<int64_t>(int64_t{size.lines} - box.height + 1, 1);
    box.x = wrappedStep(frame, kBoxStepX, static_cast<uint32_t>(rangeX));
    box.y = wrappedStep(frame, kBoxStepY, static_cast<uint32_t>(rangeY));
    return box;
}

Rgb samplePicture(Picture picture, ActiveSize size, uint32_t frame, uint32_t field, int32_t x, int32_t y)
{
    if (picture == Picture::Black || !inside(size, x, y)) {
        return grey(0);
    }
    // The code is taken from x and the line value alone, so box and ground share one pattern and
    // it runs unbroken across the box's edges.
    const uint8_t c = positionCode(x, lineValue(frame, field, y));
    if (picture == Picture::MovingBox && inBox(movingBoxPlace(size, frame), x, y)) {
        return withCode(grey(kBox), c);
    }
    return withCode(groundAt(picture, size, x), c);
}

Rgb applyLevels(Rgb pixel, Levels levels)
{
    return Rgb{level(pixel.r, levels), level(pixel.g, levels), level(pixel.b, levels)};
}

uint8_t luma8(Rgb pixel)
{
    // The weights add up to 256, so a grey of v comes back as v and white cannot pass 255. The
    // yellow bar (192, 192, 16) gives 44048 >> 8 = 172.
    return static_cast<uint8_t>((77u * pixel.r + 150u * pixel.g + 29u * pixel.b) >> 8);
}

void packPixel(PixelLayout layout, Rgb pixel, uint8_t *dst)
{
    switch (layout) {
    case PixelLayout::Grey8:
        dst[0] = luma8(pixel);
        return;
    case PixelLayout::Grey10: {
        const uint8_t y = luma8(pixel);
        // Repeating the top two bits at the bottom stretches 255 to 1023. Luma 172 becomes 688 | 2
        // = 690, stored as the bytes 0xB2 and 0x02.
        const uint16_t word = static_cast<uint16_t>(y << 2 | y >> 6);
        dst[0] = static_cast<uint8_t>(word);
        dst[1] = static_cast<uint8_t>(word >> 8);
        return;
    }
    case PixelLayout::Rgb24:
        dst[0] = pixel.b;
        dst[1] = pixel.g;
        dst[2] = pixel.r;
        return;
    case PixelLayout::Rgb32:
        dst[0] = pixel.b;
        dst[1] = pixel.g;
        dst[2] = pixel.r;
        dst[3] = 0;
        return;
    }
}

Rgb unpackPixel(PixelLayout layout, const uint8_t *src)
{
    switch (layout) {
    case PixelLayout::Grey8:
        return grey(src[0]);
    case PixelLayout::Grey10: {
        const uint16_t word = static_cast<uint16_t>(src[0] | src[1] << 8);
        // Drops the two repeated bits, so 690 gives 172 again; the cast discards anything above
        // bit 9.
        return grey(static_cast<uint8_t>(word >> 2));
    }
    case PixelLayout::Rgb24:
    case PixelLayout::Rgb32:
        return Rgb{src[2], src[1], src[0]};
    }
    return grey(0);
}

void renderLine(Picture picture, ActiveSize size, uint32_t frame, uint32_t field, int32_t y, int32_t x0, int32_t count,
                Levels levels, PixelLayout layout, uint8_t *dst)
{
    const size_t bpp = bytesPerPixel(layout);
    uint8_t blank[4];
    // Blanking passes through the levels too: with an offset of 20 it is grey 20, so the blank
    // parts cannot simply be zeroed.
    packPixel(layout, applyLevels(grey(0), levels), blank);
    if (!activeLine(picture, size, y)) {
        fillPixels(dst, blank, bpp, static_cast<size_t>(std::max(count, 0)));
        return;
    }
    const Span span = splitLine(size, x0, count);
    fillPixels(dst, blank, bpp, span.before);
    dst += span.before * bpp;

    const BoxPlace box = picture == Picture::MovingBox ? movingBoxPlace(size, frame) : BoxPlace{};
    // Off the box's lines groundRuns gets a null box and the line is one run of ground.
    const bool boxLine = picture == Picture::MovingBox && y >= box.y && y < box.y + box.height;
    Run runs[kMaxRuns];
    const int n = groundRuns(picture, size, boxLine ? &box : nullptr, runs);
    // The runs start at span.first, the first active pixel of the window, and dst has already been
    // moved past the blanking before it.
    renderRuns(runs, n, span.first, span.active, lineValue(frame, field, y), size, levels, layout, dst);
    dst += span.active * bpp;
    fillPixels(dst, blank, bpp, span.after);
}

bool RenderCache::holds(Picture picture, ActiveSize size, Levels levels, PixelLayout layout) const
{
    // filled_ guards a new cache, whose default members would otherwise match a request for Black
    // at size 0 by 0 before anything was rendered.
    return filled_ && picture == picture_ && size.pixels == size_.pixels && size.lines == size_.lines &&
           levels.gain == levels_.gain && levels.offset == levels_.offset && layout == layout_;
}

void RenderCache::fill(Picture picture, ActiveSize size, Levels levels, PixelLayout layout)
{
    picture_ = picture;
    size_ = size;
    levels_ = levels;
    layout_ = layout;
    const size_t bpp = bytesPerPixel(layout);
    packPixel(layout, applyLevels(grey(0), levels), blank_);
    // Black and pictures without width need no stored lines, just the blanking pixel.
    const int32_t pixels = picture == Picture::Black ? 0 : std::max(size.pixels, 0);
    lineBytes_ = static_cast<size_t>(pixels) * bpp;

    // assign may move the storage, which is why pointers held by a FieldWindow do not survive a
    // refill. For 768 pixels of Rgb32 the ground takes 16 * 3072 = 49152 bytes, and MovingBox
    // needs as much again for the box.
    ground_.assign(lineBytes_ * kCodeValues, 0);
    box_.assign(picture == Picture::MovingBox ? lineBytes_ * kCodeValues : 0, 0);
    // Set before the early return, so that a cache with no lines also counts as filled and is not
    // rebuilt on every call.
    filled_ = true;
    if (pixels == 0) {
        return;
    }
    Run ground[kMaxRuns];
    const int n = groundRuns(picture, size, nullptr, ground);
    // The box colour is drawn across the full width, with the code belonging to each x. A window
    // can then copy the box from wherever it stands in a frame, and moving it needs no refill.
    const Run box{pixels, grey(kBox), false};
    for (uint32_t s = 0; s < kCodeValues; ++s) {
        renderRuns(ground, n, 0, static_cast<size_t>(pixels), s, size, levels, layout, ground_.data() + s * lineBytes_);
        if (!box_.empty()) {
            renderRuns(&box, 1, 0, static_cast<size_t>(pixels), s, size, levels, layout, box_.data() + s * lineBytes_);
        }
    }
}

FieldWindow::FieldWindow(RenderCache &cache, Picture picture, ActiveSize size, uint32_t frame, uint32_t field,
                         int32_t x0, int32_t count, Levels levels, PixelLayout layout)
    : bpp_(bytesPerPixel(layout)), count_(static_cast<size_t>(std::max(count, 0)))
{
    if (!cache.holds(picture, size, levels, layout)) {
        cache.fill(picture, size, levels, layout);
    }
    // A copy of its own, made before the early return, because render also needs it for windows
    // that are entirely blanking.
    std::memcpy(blank_, cache.blank_, sizeof blank_);
    const Span span = splitLine(size, x0, count);
    // Leaving lines_ at 0 sends each call of render into its blanking branch, so the null ground_
    // is never read.
    if (picture == Picture::Black || size.pixels <= 0 || size.lines <= 0 || span.active == 0) {
        return; /* every line is blanking */
    }
    lines_ = size.lines;
    before_ = span.before;
    after_ = span.after;
    activeBytes_ = span.active * bpp_;
    lineBytes_ = cache.lineBytes_;
    const size_t first = static_cast<size_t>(span.first);
    // Points at the window's first active pixel in the line for s = 0; adding s * lineBytes_
    // reaches the same pixel for another line value.
    ground_ = cache.ground_.data() + first * bpp_;
    frameHash_ = frameHash(frame, field);
    if (picture != Picture::MovingBox) {
        return;
    }
    const BoxPlace box = movingBoxPlace(size, frame);
    // The overlap of box and window, in picture coordinates. In frame 100 at 768 by 576 the box
    // covers x 27 to 122; a window of 640 pixels from x = 50 keeps 50 to 122, which is 73 pixels
    // with boxAt_ 0.
    const int64_t from = std::max<int64_t>(box.x, span.first);
    const int64_t to = std::min<int64_t>(int64_t{box.x} + box.width, int64_t{span.first} + span.active);
    if (from < to) {
        const size_t at = static_cast<size_t>(from);
        // The cached line is indexed by picture x, but the output by distance from the window's
        // first active pixel, so the two offsets differ.
        box_ = cache.box_.data() + at * bpp_;
        boxAt_ = (at - first) * bpp_;
        boxBytes_ = static_cast<size_t>(to - from) * bpp_;
        boxTop_ = box.y;
        boxEnd_ = box.y + box.height;
    }
}

void FieldWindow::render(int32_t y, uint8_t *dst) const
{
    if (y < 0 || y >= lines_) {
        fillPixels(dst, blank_, bpp_, count_);
        return;
    }
    if (before_ != 0) {
        fillPixels(dst, blank_, bpp_, before_);
        dst += before_ * bpp_;
    }
    // Gives 0..15, the index of the cached variant for this line, and needs no more than y,
    // because the frame and field went into frameHash_.
    const size_t s = lineValueOf(frameHash_, y);
    std::memcpy(dst, ground_ + s * lineBytes_, activeBytes_);
    // The box goes on after the ground, which has just filled the whole active part including the
    // place of the box.
    if (boxBytes_ != 0 && y >= boxTop_ && y < boxEnd_) {
        std::memcpy(dst + boxAt_, box_ + s * lineBytes_, boxBytes_);
    }
    if (after_ != 0) {
        fillPixels(dst + activeBytes_, blank_, bpp_, after_);
    }
}

void renderLine(RenderCache &cache, Picture picture, ActiveSize size, uint32_t frame, uint32_t field, int32_t y,
                int32_t x0, int32_t count, Levels levels, PixelLayout layout, uint8_t *dst)
{
    // Builds a window for a single line: the split and the box's place are worked out on each
    // call, while the cached lines are reused as long as the key stays the same.
    FieldWindow(cache, picture, size, frame, field, x0, count, levels, layout).render(y, dst);
}

} // namespace pcigrab::sim
