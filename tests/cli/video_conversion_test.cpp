/* The video stream's colour conversion, vector code and the pixel-by-pixel
 * rest of a line alike, gives every one of the 2^24 colours as toYcbcr
 * states it, in both colour layouts. */
#include <gtest/gtest.h>

#include <vector>

#include "video_stream.h"

namespace {

using pcigrab::cli::bgrToYcbcrRow;
using pcigrab::cli::toYcbcr;
using pcigrab::cli::Ycbcr;

TEST(VideoConversion, EveryColourInBothLayoutsAsStated)
{
    /* A line of 4099 pixels: vector blocks and a rest of three. */
    constexpr size_t kWidth = 4099;
    for (int bytes : {3, 4}) {
        std::vector<uint8_t> line(kWidth * bytes, 0xA5), y(kWidth), cb(kWidth), cr(kWidth);
        uint32_t colour = 0, wrong = 0;
        while (colour < (1u << 24)) {
            size_t n = 0;
            for (; n < kWidth && colour + n < (1u << 24); ++n) {
                uint32_t c = colour + static_cast<uint32_t>(n);
                line[n * bytes] = static_cast<uint8_t>(c);           /* B */
                line[n * bytes + 1] = static_cast<uint8_t>(c >> 8);  /* G */
                line[n * bytes + 2] = static_cast<uint8_t>(c >> 16); /* R */
            }
            bgrToYcbcrRow(line.data(), bytes, n, y.data(), cb.data(), cr.data());
            for (size_t i = 0; i < n; ++i) {
                uint32_t c = colour + static_cast<uint32_t>(i);
                Ycbcr want = toYcbcr(c >> 16 & 0xFF, c >> 8 & 0xFF, c & 0xFF);
                if (y[i] != want.y || cb[i] != want.cb || cr[i] != want.cr)
                    if (wrong++ == 0)
                        ADD_FAILURE() << bytes << "-byte pixel 0x" << std::hex << c << ": got " << int{y[i]} << ","
                                      << int{cb[i]} << "," << int{cr[i]} << " want " << int{want.y} << ","
                                      << int{want.cb} << "," << int{want.cr};
            }
            colour += static_cast<uint32_t>(n);
        }
        EXPECT_EQ(wrong, 0u) << bytes << "-byte pixels";
    }
}

/* The stated formula's corners: black and white at the ends of the studio
 * range, the greys on the neutral axis. */
TEST(VideoConversion, StudioRangeEnds)
{
    EXPECT_EQ(toYcbcr(0, 0, 0).y, 16);
    EXPECT_EQ(toYcbcr(255, 255, 255).y, 235);
    for (int v : {0, 77, 128, 255}) {
        EXPECT_EQ(toYcbcr(v, v, v).cb, 128) << v;
        EXPECT_EQ(toYcbcr(v, v, v).cr, 128) << v;
    }
}

} // namespace
