/* What both PNG readers share: the start of the file, read before either
 * decodes it so that a picture the board cannot show is refused by name,
 * and the decoded samples as a picture of the board's colours. */
#include <cstring>
#include <vector>

#include "pictures/picture_readers.h"

namespace pcigrab::sim::readers {

namespace {

/* PNG colour types and what the board makes of them. */
constexpr uint8_t kGrey = 0;
constexpr uint8_t kRgb = 2;
constexpr uint8_t kPalette = 3;
constexpr uint8_t kGreyAlpha = 4;
constexpr uint8_t kRgbAlpha = 6;

uint32_t bigEndian32(const uint8_t *p)
{
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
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

bool checkPngHeader(const uint8_t *head, size_t size, std::string *error)
{
    if (size < kPngHeaderBytes || std::memcmp(head + 12, "IHDR", 4) != 0) {
        *error = "a PNG cut short before its header";
        return false;
    }
    if (!checkSize(bigEndian32(head + 16), bigEndian32(head + 20), 1, error))
        return false;
    if (std::string why = refusal(head[25], head[24]); !why.empty()) {
        *error = why;
        return false;
    }
    return true;
}

std::shared_ptr<const PictureFile> pngPicture(int32_t width, int32_t height, int channels, int depth,
                                              const uint8_t *samples)
{
    auto picture = std::make_shared<PictureFile>(
        width, height, std::to_string(depth) + (channels == 1 ? "-bit grey PNG" : "-bit RGB PNG"));
    std::vector<Rgb> &frame = picture->addFrame();
    auto sample = [&](size_t i) -> uint8_t {
        if (depth != 16)
            return samples[i];
        uint16_t v;
        std::memcpy(&v, samples + 2 * i, sizeof v);
        return static_cast<uint8_t>(v >> 8);
    };
    const size_t count = frame.size() * static_cast<size_t>(channels);
    for (size_t i = 0, p = 0; i < count; i += static_cast<size_t>(channels), ++p) {
        if (channels == 1) {
            const uint8_t v = sample(i);
            frame[p] = Rgb{v, v, v};
        } else {
            frame[p] = Rgb{sample(i), sample(i + 1), sample(i + 2)};
        }
    }
    return picture;
}

} // namespace pcigrab::sim::readers
