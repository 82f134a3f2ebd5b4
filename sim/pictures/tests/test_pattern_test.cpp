/*
 * Checks the drawn test pictures from single pixels up to whole fields. samplePicture gives the
 * colour of one pixel, applyLevels scales it and packPixel turns it into bytes; each of these has
 * checks of its own. The three together then serve as the reference for renderLine, and renderLine
 * without a cache serves in turn as the reference for FieldWindow, so a mistake low in the chain
 * can show up in the later tests too. RenderCache objects are kept across calls with differing
 * arguments to make them refill.
 */
#include "pictures/test_pattern.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace pcigrab::sim {
namespace {

// Both widths are multiples of 32 and both sides multiples of 8, which the ramp's blocks and the
// box's size of an eighth rely on.
constexpr ActiveSize k625{768, 576};
constexpr ActiveSize k525{640, 480};
constexpr ActiveSize kSizes[] = {k625, k525};
// Black is left out, since a wrong window, field or frame would give the same black pixels.
constexpr Picture kDrawn[] = {Picture::ColourBars, Picture::GreyRamp, Picture::MovingBox};
constexpr Picture kPictures[] = {Picture::ColourBars, Picture::GreyRamp, Picture::MovingBox, Picture::Black};
constexpr PixelLayout kLayouts[] = {PixelLayout::Grey8, PixelLayout::Grey10, PixelLayout::Rgb24, PixelLayout::Rgb32};
constexpr Levels kUnity{};
// Filler for bytes that must stay unwritten; buffers are made longer than the output so that an
// overrun changes it.
constexpr uint8_t kGuard = 0xA5;

std::string describe(Picture picture, ActiveSize size, PixelLayout layout)
{
    return "picture " + std::to_string(static_cast<int>(picture)) + " size " + std::to_string(size.pixels) +
           " layout " + std::to_string(static_cast<int>(layout));
}

/* A window of frame lines [y0, y0 + height) as the DMA would capture it:
 * each line is taken from the field of its parity. */
struct Window {
    int32_t x0, y0, width, height;
};

std::vector<uint8_t> capture(Picture picture, ActiveSize size, uint32_t frame, Window w, PixelLayout layout,
                             uint32_t fieldFlip = 0)
{
    const size_t lineBytes = static_cast<size_t>(w.width) * bytesPerPixel(layout);
    std::vector<uint8_t> bytes(lineBytes * static_cast<size_t>(w.height));
    RenderCache cache;
    for (int32_t row = 0; row < w.height; ++row) {
        const int32_t y = w.y0 + row;
        renderLine(cache, picture, size, frame, (static_cast<uint32_t>(y) & 1u) ^ fieldFlip, y, w.x0, w.width, kUnity,
                   layout, bytes.data() + row * lineBytes);
    }
    return bytes;
}

/* The classic bar order, told by which channels are bright. */
TEST(TestPattern, PicturesAreDrawnAsDescribed)
{
    for (ActiveSize size : kSizes) {
        SCOPED_TRACE(size.pixels);
        // Colour bars: eight runs of the documented colours, every edge on an odd x.
        const int kOrder[8] = {0b111, 0b110, 0b011, 0b010, 0b101, 0b100, 0b001, 0b000};
        // A value is added only where the bits change, so comparing with kOrder proves that each
        // bar appears once and unbroken. The threshold of 128 leaves room for the small
        // differences the position code makes within a bar.
        std::vector<int> runs;
        for (int32_t x = 0; x < size.pixels; ++x) {
            const Rgb p = samplePicture(Picture::ColourBars, size, 3, 1, x, 41);
            const int bits = (p.r >= 128) << 2 | (p.g >= 128) << 1 | (p.b >= 128);
            if (runs.empty() || runs.back() != bits) {
                EXPECT_TRUE(x == 0 || x % 2 == 1) << "bar edge at " << x;
                runs.push_back(bits);
            }
        }
        EXPECT_EQ(runs, std::vector<int>(kOrder, kOrder + 8));

        // Grey ramp: grey, from black at the left to white at the right, rising block by block.
        int previousBlock = -1;
        // Sums are compared and not pixels, because the position code can make single neighbours
        // rise and fall. The start of -1 lets the first sum be 0. 768 divides into 24 blocks and
        // 640 into 20, so no block reaches into the black beyond the edge.
        for (int32_t x0 = 0; x0 < size.pixels; x0 += 32) {
            int sum = 0;
            for (int32_t x = x0; x < x0 + 32; ++x) {
                const Rgb p = samplePicture(Picture::GreyRamp, size, 9, 0, x, 100);
                ASSERT_TRUE(p.r == p.g && p.g == p.b);
                sum += p.r;
            }
            EXPECT_GT(sum, previousBlock);
            previousBlock = sum;
        }
        EXPECT_LT(samplePicture(Picture::GreyRamp, size, 9, 0, 0, 100).r, 16);
        EXPECT_GE(samplePicture(Picture::GreyRamp, size, 9, 0, size.pixels - 1, 100).r, 240);

        // Moving box: bright exactly at its place, which moves every frame and stays inside, also
        // where the frame counter wraps.
        for (uint32_t frame : {0u, 1u, 95u, 96u, 1000u, 0xFFFFFFFFu}) {
            SCOPED_TRACE(frame);
            const BoxPlace box = movingBoxPlace(size, frame);
            EXPECT_EQ(box.width, size.pixels / 8);
            EXPECT_EQ(box.height, size.lines / 8);
            EXPECT_TRUE(box.x >= 0 && box.x + box.width <= size.pixels && box.y >= 0 &&
                        box.y + box.height <= size.lines);
            // For 0xFFFFFFFF, frame + 1 is 0, a defined wrap of the unsigned type; the box must
            // move in both directions there as well.
            const BoxPlace next = movingBoxPlace(size, frame + 1);
            EXPECT_TRUE(next.x != box.x && next.y != box.y);
            for (int32_t y = 0; y < size.lines; y += 1) {
                for (int32_t x = 0; x < size.pixels; x += 3) {
                    const bool in = x >= box.x && x < box.x + box.width && y >= box.y && y < box.y + box.height;
                    const Rgb p = samplePicture(Picture::MovingBox, size, frame, y & 1, x, y);
                    ASSERT_EQ(p.r >= 128, in) << x << "," << y;
                }
            }
        }

        // Black, and blanking around every picture.
        for (Picture picture : kPictures) {
            // One step past each edge, and a point well outside the corner. samplePicture must
            // take such coordinates and give pure black with no position code, as later tests draw
            // windows that reach past the edges.
            for (auto [x, y] : {std::pair{-1, 0}, {size.pixels, 0}, {0, -1}, {0, size.lines}, {-5, -5}}) {
                EXPECT_EQ(samplePicture(picture, size, 4, 0, x, y), (Rgb{0, 0, 0}));
            }
        }
        for (int32_t y : {0, 1, size.lines / 2, size.lines - 1}) {
            for (int32_t x = 0; x < size.pixels; ++x) {
                ASSERT_EQ(samplePicture(Picture::Black, size, 7, y & 1, x, y), (Rgb{0, 0, 0}));
            }
        }
    }
}

/* A capture whose window, line, field or frame is wrong gives other pixels.
 * The base window lies inside one colour bar, where only the position code
 * can tell pixels apart. One pixel or one line off changes every pixel. */
TEST(TestPattern, WrongWindowFieldOrFrameShowsInThePixels)
{
    constexpr Window kBase{210, 103, 64, 24};
    constexpr uint32_t kFrame = 36; // the box's corner lies in the window
    // everyPixel marks the mistakes that may leave no pixel unchanged; for the others one
    // differing byte in the window is enough.
    struct Wrong {
        const char *what;
        int32_t dx, dy;
        uint32_t frame, fieldFlip;
        bool everyPixel;
    };
    const Wrong kWrongs[] = {
        {"one pixel left", -1, 0, kFrame, 0, true},
        {"one pixel right", 1, 0, kFrame, 0, true},
        {"one line up", 0, -1, kFrame, 0, true},
        {"one line down", 0, 1, kFrame, 0, true},
        {"fields swapped", 0, 1, kFrame, 1, true},
        {"field number wrong", 0, 0, kFrame, 1, false},
        {"two pixels", 2, 0, kFrame, 0, false},
        {"four pixels", 4, 0, kFrame, 0, false},
        {"eight pixels", -8, 0, kFrame, 0, false},
        {"sixteen pixels", 16, 0, kFrame, 0, false},
        {"minus sixteen pixels", -16, 0, kFrame, 0, false},
        {"thirty-two pixels", 32, 0, kFrame, 0, false},
        {"two lines", 0, 2, kFrame, 0, false},
        {"four lines", 0, -4, kFrame, 0, false},
        {"sixteen lines", 0, 16, kFrame, 0, false},
        {"sixteen both ways", 16, 16, kFrame, 0, false},
        {"one both ways", 1, 1, kFrame, 0, false},
        {"previous frame", 0, 0, kFrame - 1, 0, false},
        {"next frame", 0, 0, kFrame + 1, 0, false},
        {"frame plus sixteen", 0, 0, kFrame + 16, 0, false},
    };
    for (Picture picture : kDrawn) {
        for (ActiveSize size : kSizes) {
            for (PixelLayout layout : {PixelLayout::Grey8, PixelLayout::Rgb32}) {
                SCOPED_TRACE(describe(picture, size, layout));
                const size_t bpp = bytesPerPixel(layout);
                const std::vector<uint8_t> right = capture(picture, size, kFrame, kBase, layout);
                // The comparisons below mean something only if equal calls give equal bytes.
                EXPECT_EQ(capture(picture, size, kFrame, kBase, layout), right) << "not deterministic";
                for (const Wrong &wrong : kWrongs) {
                    SCOPED_TRACE(wrong.what);
                    const Window w{kBase.x0 + wrong.dx, kBase.y0 + wrong.dy, kBase.width, kBase.height};
                    const std::vector<uint8_t> got = capture(picture, size, wrong.frame, w, layout, wrong.fieldFlip);
                    EXPECT_NE(got, right);
                    if (wrong.everyPixel) {
                        for (size_t i = 0; i < got.size(); i += bpp) {
                            ASSERT_NE(std::vector<uint8_t>(got.begin() + i, got.begin() + i + bpp),
                                      std::vector<uint8_t>(right.begin() + i, right.begin() + i + bpp))
                                << "pixel " << i / bpp << " did not change";
                        }
                    }
                }
            }
        }
    }
}

TEST(TestPattern, PackedBytesAndRoundTrip)
{
    struct Case {
        PixelLayout layout;
        Rgb pixel;
        std::vector<uint8_t> bytes;
    };
    // luma8 of (0x12, 0x34, 0x56): (77 * 18 + 150 * 52 + 29 * 86) >> 8 = 45 = 0x2D; 10 bits 0x0B4.
    const Case kCases[] = {
        {PixelLayout::Grey8, {0x12, 0x34, 0x56}, {0x2D}},
        {PixelLayout::Grey10, {0x12, 0x34, 0x56}, {0xB4, 0x00}},
        {PixelLayout::Grey10, {255, 255, 255}, {0xFF, 0x03}},
        {PixelLayout::Grey10, {0x80, 0x80, 0x80}, {0x02, 0x02}},
        {PixelLayout::Rgb24, {0x12, 0x34, 0x56}, {0x56, 0x34, 0x12}},
        {PixelLayout::Rgb32, {0x12, 0x34, 0x56}, {0x56, 0x34, 0x12, 0x00}},
    };
    // Grey10 widens the luma by repeating its upper two bits below: 0x80 gives 512 + 2 = 0x202 and
    // 255 gives 1023, so white stays full scale. The low byte comes first. The RGB layouts store
    // blue first, and Rgb32 sets its fourth byte to 0.
    for (const Case &c : kCases) {
        SCOPED_TRACE(static_cast<int>(c.layout));
        ASSERT_EQ(c.bytes.size(), bytesPerPixel(c.layout));
        // Four bytes hold the widest layout; what lies past a shorter pixel must still be the
        // guard after packing.
        std::vector<uint8_t> bytes(4, kGuard);
        packPixel(c.layout, c.pixel, bytes.data());
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + c.bytes.size()), c.bytes);
        EXPECT_TRUE(std::all_of(bytes.begin() + c.bytes.size(), bytes.end(), [](uint8_t b) { return b == kGuard; }));
    }

    // Every colour comes back (grey layouts as its luma, which adds exactly the same
    // amount to every channel); repacking what was read gives the same bytes.
    for (PixelLayout layout : kLayouts) {
        const bool grey = layout == PixelLayout::Grey8 || layout == PixelLayout::Grey10;
        for (int r = 0; r < 256; r += 3) {
            for (int g = 0; g < 256; g += 5) {
                for (int b = 0; b < 256; b += 7) {
                    const Rgb p{static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)};
                    uint8_t bytes[4];
                    packPixel(layout, p, bytes);
                    const Rgb back = unpackPixel(layout, bytes);
                    const uint8_t y = luma8(p);
                    // The luma weights 77, 150 and 29 add up to 256, so the luma of (y, y, y) is y
                    // itself; that is why packing the grey colour again gives the same bytes.
                    ASSERT_EQ(back, (grey ? Rgb{y, y, y} : p));
                    uint8_t again[4];
                    packPixel(layout, back, again);
                    ASSERT_EQ(std::vector<uint8_t>(again, again + bytesPerPixel(layout)),
                              std::vector<uint8_t>(bytes, bytes + bytesPerPixel(layout)));
                    // Adding 15 to every channel adds 15 * 256 before the shift by 8, so exactly
                    // 15 after it, whatever the remainder was. The bounds keep the channels from
                    // wrapping: 243 + 15 would not fit a byte.
                    if (r + 15 < 256 && g + 15 < 256 && b + 15 < 256) {
                        const Rgb lifted{static_cast<uint8_t>(r + 15), static_cast<uint8_t>(g + 15),
                                         static_cast<uint8_t>(b + 15)};
                        ASSERT_EQ(luma8(lifted), y + 15);
                    }
                }
            }
        }
    }
}

TEST(TestPattern, LevelsScaleAroundBlackAddAndSaturate)
{
    struct Case {
        uint8_t in;
        Levels levels;
        uint8_t out;
    };
    // The value is multiplied by gain / 128 and rounded with halves up, then the offset is added,
    // and only the end result is held to 0..255. 101 at gain 64 is 50.5 and gives 51; 40 at gain
    // 200 is 62.5, so 63 - 40 = 23. 255 at gain 255 is 508, and 508 - 255 = 253: holding it to 255
    // before the offset would give 0.
    const Case kCases[] = {
        {100, {64, 0}, 50},    {100, {192, 0}, 150},    {101, {64, 0}, 51},      {200, {255, 0}, 255},
        {200, {128, 55}, 255}, {200, {128, 56}, 255},   {10, {128, -10}, 0},     {10, {128, -11}, 0},
        {10, {128, -300}, 0},  {10, {128, 300}, 255},   {0, {255, 20}, 20},      {255, {0, 0}, 0},
        {255, {0, 255}, 255},  {128, {255, -100}, 155}, {255, {255, -255}, 253}, {40, {200, -40}, 23},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(::testing::Message()
                     << int{c.in} << " gain " << int{c.levels.gain} << " offset " << c.levels.offset);
        EXPECT_EQ(applyLevels(Rgb{c.in, 0, 255}, c.levels).r, c.out);
    }
    for (int v = 0; v < 256; ++v) {
        const Rgb p{static_cast<uint8_t>(v), static_cast<uint8_t>(255 - v), static_cast<uint8_t>(v / 2)};
        ASSERT_EQ(applyLevels(p, kUnity), p);
    }
}

/* Both forms of renderLine give byte for byte the pixels of the per-pixel
 * path, across the edges of the active picture and of the box, for every
 * layout and several levels; they write exactly count pixels. One cache is
 * reused throughout, so it refills whenever picture, size, levels or layout
 * change, and a second one only ever sees one set of levels. */
TEST(TestPattern, RenderLineEqualsThePerPixelPath)
{
    const Levels kLevels[] = {kUnity, {200, -30}, {40, 100}, {255, 255}, {90, -300}};
    RenderCache shared;
    for (Picture picture : kPictures) {
        for (ActiveSize size : kSizes) {
            for (PixelLayout layout : kLayouts) {
                for (Levels levels : kLevels) {
                    SCOPED_TRACE(describe(picture, size, layout) + " gain " + std::to_string(levels.gain) + " offset " +
                                 std::to_string(levels.offset));
                    const size_t bpp = bytesPerPixel(layout);
                    RenderCache own;
                    for (uint32_t frame : {0u, 1u, 77u, 0xFFFFFFFFu}) {
                        const BoxPlace box = movingBoxPlace(size, frame);
                        const int32_t lines[] = {-1,
                                                 0,
                                                 1,
                                                 box.y - 1,
                                                 box.y,
                                                 box.y + box.height - 1,
                                                 box.y + box.height,
                                                 size.lines - 1,
                                                 size.lines};
                        // In turn: the exact width, past both ends by 3 and 6 pixels, across the
                        // left edge, 13 pixels inside and 17 beyond the right one, just around the
                        // box, wholly within it, wholly outside the picture, and a single pixel.
                        const std::pair<int32_t, int32_t> spans[] = {
                            {0, size.pixels},
                            {-3, size.pixels + 9},
                            {-7, 40},
                            {size.pixels - 13, 30},
                            {box.x - 2, box.width + 4},
                            {box.x + 5, 3},
                            {size.pixels + 5, 10},
                            {150, 1},
                        };
                        for (int32_t y : lines) {
                            for (auto [x0, count] : spans) {
                                // The 8 guard bytes at the end are part of the comparison, so a
                                // write past count pixels fails just as a wrong pixel does.
                                std::vector<uint8_t> want(count * bpp + 8, kGuard);
                                for (int32_t i = 0; i < count; ++i) {
                                    const uint32_t field = static_cast<uint32_t>(y) & 1u;
                                    const Rgb p = samplePicture(picture, size, frame, field, x0 + i, y);
                                    // Levels act on the colour before packing. Blanking goes
                                    // through them too, so with offset 100 the area outside the
                                    // picture is not 0.
                                    packPixel(layout, applyLevels(p, levels), want.data() + i * bpp);
                                }
                                for (int form = 0; form < 3; ++form) {
                                    std::vector<uint8_t> got(count * bpp + 8, kGuard);
                                    const uint32_t field = static_cast<uint32_t>(y) & 1u;
                                    if (form == 0) {
                                        renderLine(picture, size, frame, field, y, x0, count, levels, layout,
                                                   got.data());
                                    } else {
                                        renderLine(form == 1 ? shared : own, picture, size, frame, field, y, x0, count,
                                                   levels, layout, got.data());
                                    }
                                    ASSERT_EQ(got, want) << "form " << form << " frame " << frame << " line " << y
                                                         << " from " << x0 << " count " << count;
                                }
                            }
                        }
                    }
                    // A count of 0 must write nothing, so a null output pointer has to be
                    // accepted, with a cache and without.
                    renderLine(picture, size, 0, 0, 10, 0, 0, levels, layout, nullptr);
                    renderLine(own, picture, size, 0, 0, 10, 0, 0, levels, layout, nullptr);
                }
            }
        }
    }
}

/* A window made once for a field and kept for all its lines gives every
 * line as the form that works each line out afresh, the lines of the box
 * and those outside the picture included, also when the field is not the
 * line's parity (fields swapped). */
TEST(TestPattern, FieldWindowGivesEveryLineOfItsField)
{
    const Levels levels{200, 30}; /* blanking is not 0 */
    // Each new window reuses this cache with other arguments. Only one window is alive at a time,
    // and the reference renderLine takes no cache, so nothing refills it while a window still
    // draws.
    RenderCache cache;
    for (Picture picture : kPictures) {
        for (ActiveSize size : kSizes) {
            for (PixelLayout layout : kLayouts) {
                SCOPED_TRACE(describe(picture, size, layout));
                const size_t bpp = bytesPerPixel(layout);
                for (uint32_t frame : {0u, 77u}) {
                    const BoxPlace box = movingBoxPlace(size, frame);
                    const std::pair<int32_t, int32_t> spans[] = {
                        {-3, size.pixels + 9}, {box.x - 2, box.width + 4}, {size.pixels + 5, 10}};
                    for (uint32_t field : {0u, 1u}) {
                        for (auto [x0, count] : spans) {
                            const FieldWindow window(cache, picture, size, frame, field, x0, count, levels, layout);
                            // Both buffers serve all lines of the window, so render must write the
                            // whole width every time, blank lines included; bytes left from the
                            // line before would fail wherever the two lines differ.
                            std::vector<uint8_t> want(count * bpp + 8, kGuard), got(count * bpp + 8, kGuard);
                            // Each field draws lines of both parities, from two above the picture
                            // to two below it, so half the calls have a field that is not the
                            // line's own.
                            for (int32_t y = -2; y < size.lines + 2; ++y) {
                                renderLine(picture, size, frame, field, y, x0, count, levels, layout, want.data());
                                window.render(y, got.data());
                                ASSERT_EQ(got, want) << "frame " << frame << " field " << field << " line " << y
                                                     << " from " << x0 << " count " << count;
                            }
                        }
                    }
                }
            }
        }
    }
}

} // namespace
} // namespace pcigrab::sim
