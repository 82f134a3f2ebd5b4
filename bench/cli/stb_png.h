/* The PNG encoder pcigrab-sim used before libspng, kept for the benchmark
 * that compares the two side by side: the frame copied into an image of
 * its own, then stb's writer (8-bit grey, RGB) or stb's zlib stream in
 * hand-made chunks (16-bit grey). */
#ifndef PCIGRAB_BENCH_CLI_STB_PNG_H
#define PCIGRAB_BENCH_CLI_STB_PNG_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pcigrab::bench::stbpng {

enum class ImageKind : uint8_t { Grey8, Grey16, Rgb8 };

struct Image {
    int32_t width = 0;
    int32_t height = 0;
    ImageKind kind = ImageKind::Grey8;
    std::vector<uint8_t> pixels;
    uint8_t significantBits = 0;

    static size_t bytesPerPixel(ImageKind kind)
    {
        return kind == ImageKind::Grey8 ? 1 : kind == ImageKind::Grey16 ? 2 : 3;
    }
    size_t rowBytes() const { return static_cast<size_t>(width) * bytesPerPixel(kind); }
};

Image frameImage(const uint8_t *first, int32_t pitch, int32_t width, int32_t height, uint8_t bytesPerPixel);
std::vector<uint8_t> encodePng(const Image &image);
uint32_t pngCrc32(const uint8_t *data, size_t size, uint32_t crc = 0);

} // namespace pcigrab::bench::stbpng

#endif
