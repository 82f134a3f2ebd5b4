/* Writes the test picture a capture must hold, as a binary PPM, for the
 * browser test:
 *
 *   serve_test_picture PICTURE WIDTH HEIGHT FRAME X0 Y0 GAIN OFFSET OUT.ppm
 *
 * PICTURE is bars, ramp or box on the 625-line input; row j is picture
 * line Y0 + j of video frame FRAME, in the field of its parity, at the
 * decoder's levels. */
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pictures/test_pattern.h"

using namespace pcigrab::sim;

int main(int argc, char **argv)
{
    if (argc != 10) {
        std::fprintf(stderr, "usage: serve_test_picture PICTURE W H FRAME X0 Y0 GAIN OFFSET OUT.ppm\n");
        return 2;
    }
    Picture picture = std::strcmp(argv[1], "ramp") == 0  ? Picture::GreyRamp
                      : std::strcmp(argv[1], "box") == 0 ? Picture::MovingBox
                                                         : Picture::ColourBars;
    const int w = std::atoi(argv[2]), h = std::atoi(argv[3]);
    const uint32_t frame = static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 10));
    const int x0 = std::atoi(argv[5]), y0 = std::atoi(argv[6]);
    Levels levels;
    levels.gain = static_cast<uint8_t>(std::atoi(argv[7]));
    levels.offset = static_cast<int16_t>(std::atoi(argv[8]));
    FILE *out = std::fopen(argv[9], "wb");
    if (out == nullptr)
        return 1;
    std::fprintf(out, "P6\n%d %d\n255\n", w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            Rgb p = applyLevels(
                samplePicture(picture, {768, 576}, frame, static_cast<uint32_t>(y0 + y) & 1, x0 + x, y0 + y), levels);
            std::fputc(p.r, out);
            std::fputc(p.g, out);
            std::fputc(p.b, out);
        }
    return std::fclose(out) == 0 ? 0 : 1;
}
