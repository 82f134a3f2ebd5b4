/* Still pictures from PNG files in the Windows build, decoded by stb_image
 * (Debian libstb-dev): Debian has no libspng for mingw. The header is read
 * first, so that a picture the board cannot show is refused by name before
 * anything is decoded. */
#include <cstring>
#include <vector>

#include "pictures/picture_readers.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#endif
#include <stb/stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace pcigrab::sim::readers {

namespace {

/* PNG colour types and what the board makes of them. */
constexpr uint8_t kGrey = 0;
constexpr uint8_t kRgb = 2;
constexpr uint8_t kPalette = 3;
constexpr uint8_t kGreyAlpha = 4;
constexpr uint8_t kRgbAlpha = 6;

/* signature, chunk length, "IHDR", width, height, depth, colour type */
constexpr size_t kHeaderBytes = 8 + 4 + 4 + 4 + 4 + 1 + 1;

uint32_t bigEndian32(const uint8_t *p)
{
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

bool readAll(std::FILE *file, std::vector<uint8_t> *bytes, std::string *error)
{
    uint8_t chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        if (bytes->size() + got > PictureFile::kMaxDecodedBytes) {
            *error = "the PNG file is larger than the " + std::to_string(PictureFile::kMaxDecodedBytes >> 20) +
                     " MiB the virtual board reads";
            return false;
        }
        bytes->insert(bytes->end(), chunk, chunk + got);
    }
    if (std::ferror(file)) {
        *error = "cannot read it";
        return false;
    }
    return true;
}

/* Why the board cannot show a PNG of this colour type and depth; empty
 * when it can. */
std::string refusal(uint8_t colour, uint8_t depth)
{
    const std::string what = std::to_string(depth) + "-bit";
    switch (colour) {
    case kGrey:
    case kRgb:
        if (depth == 8 || depth == 16)
            return "";
        return "a " + what + (colour == kGrey ? " grey" : " RGB") +
               " PNG: the board shows 8- or 16-bit grey or RGB PNGs";
    case kPalette:
        return "a PNG with a palette: the board shows 8- or 16-bit grey or RGB PNGs (save it as RGB)";
    case kGreyAlpha:
    case kRgbAlpha:
        return "a PNG with an alpha channel: a video signal has none; the board shows 8- or 16-bit grey or RGB "
               "PNGs";
    default:
        return "a PNG of unknown colour type " + std::to_string(colour);
    }
}

} // namespace

std::shared_ptr<const PictureFile> readPng(std::FILE *file, std::string *error)
{
    std::vector<uint8_t> bytes;
    if (!readAll(file, &bytes, error))
        return nullptr;
    if (bytes.size() < kHeaderBytes || std::memcmp(bytes.data() + 12, "IHDR", 4) != 0) {
        *error = "a PNG cut short before its header";
        return nullptr;
    }
    const uint32_t width = bigEndian32(bytes.data() + 16);
    const uint32_t height = bigEndian32(bytes.data() + 20);
    const uint8_t depth = bytes[24];
    const uint8_t colour = bytes[25];
    if (!checkSize(width, height, 1, error))
        return nullptr;
    if (std::string why = refusal(colour, depth); !why.empty()) {
        *error = why;
        return nullptr;
    }
    const int channels = colour == kGrey ? 1 : 3;
    const bool sixteen = depth == 16;
    int w = 0, h = 0, n = 0;
    void *decoded = sixteen ? static_cast<void *>(stbi_load_16_from_memory(bytes.data(), static_cast<int>(bytes.size()),
                                                                           &w, &h, &n, channels))
                            : static_cast<void *>(stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()),
                                                                        &w, &h, &n, channels));
    if (decoded == nullptr) {
        *error = std::string("a PNG that cannot be decoded (") + stbi_failure_reason() + ")";
        return nullptr;
    }
    auto picture =
        std::make_shared<PictureFile>(w, h, std::to_string(depth) + (channels == 1 ? "-bit grey PNG" : "-bit RGB PNG"));
    std::vector<Rgb> &frame = picture->addFrame();
    const size_t samples = static_cast<size_t>(w) * static_cast<size_t>(h) * static_cast<size_t>(channels);
    auto sample = [&](size_t i) -> uint8_t {
        return sixteen ? static_cast<uint8_t>(static_cast<const uint16_t *>(decoded)[i] >> 8)
                       : static_cast<const uint8_t *>(decoded)[i];
    };
    for (size_t i = 0, p = 0; i < samples; i += static_cast<size_t>(channels), ++p) {
        if (channels == 1) {
            const uint8_t v = sample(i);
            frame[p] = Rgb{v, v, v};
        } else {
            frame[p] = Rgb{sample(i), sample(i + 1), sample(i + 2)};
        }
    }
    stbi_image_free(decoded);
    return picture;
}

} // namespace pcigrab::sim::readers
