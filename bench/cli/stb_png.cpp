/*
 * Turns a raw frame into a PNG held in memory, in two steps: frameImage copies it into a tightly
 * packed image, then encodePng compresses that. 8-bit grey and RGB go through stb's own writer,
 * which has no 16-bit output, so 16-bit grey is filtered and wrapped in chunks here. Failures come
 * back as an empty image or an empty vector.
 */
#include "stb_png.h"

#include <array>
#include <cstdlib>
#include <cstring>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>

namespace pcigrab::bench::stbpng {

namespace {
// Repeats the top bits in the low ones so that the full range is reached: 0x3FF becomes 0xFFFF,
// where a plain shift would stop at 0xFFC0, and 0 stays 0.
constexpr uint16_t widen10(uint16_t v)
{
    v &= 0x3FF;
    return static_cast<uint16_t>(v << 6 | v >> 4);
}
} // namespace

Image frameImage(const uint8_t *first, int32_t pitch, int32_t width, int32_t height, uint8_t bytesPerPixel)
{
    Image image;
    // The image returned here has zero width, which encodePng answers with an empty result.
    if (width <= 0 || height <= 0 || bytesPerPixel < 1 || bytesPerPixel > 4)
        return image;
    image.width = width;
    image.height = height;
    image.kind = bytesPerPixel == 1 ? ImageKind::Grey8 : bytesPerPixel == 2 ? ImageKind::Grey16 : ImageKind::Rgb8;
    if (bytesPerPixel == 2)
        image.significantBits = 10;
    // Needs width and kind set first, as rowBytes works from both.
    image.pixels.resize(image.rowBytes() * static_cast<size_t>(height));
    uint8_t *dst = image.pixels.data();
    for (int32_t y = 0; y < height; ++y) {
        // The signed offset lets a negative pitch walk a bottom-up frame; any padding between
        // source rows is left behind.
        const uint8_t *src = first + static_cast<ptrdiff_t>(y) * pitch;
        for (int32_t x = 0; x < width; ++x, src += bytesPerPixel) {
            switch (bytesPerPixel) {
            case 1:
                *dst++ = src[0];
                break;
            case 2: {
                // The source is low byte first; the result is stored in the machine's own order,
                // and encodeGrey16 reads it back the same way.
                uint16_t v = widen10(static_cast<uint16_t>(src[0] | src[1] << 8));
                std::memcpy(dst, &v, 2);
                dst += 2;
                break;
            }
            // Blue comes first in memory and PNG wants red first. A fourth byte, if there is one,
            // is stepped over.
            default:
                *dst++ = src[2];
                *dst++ = src[1];
                *dst++ = src[0];
                break;
            }
        }
    }
    return image;
}

namespace {

// One entry per byte value for the bit-reflected CRC-32 that PNG uses.
std::array<uint32_t, 256> makeCrcTable()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

void putBigEndian32(std::vector<uint8_t> &out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v >> 24));
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

// The length counts the data alone, but the CRC covers the type too: IHDR has length 13 and a CRC
// over 17 bytes. The type's place is kept as an index because the inserts may move the buffer.
void putChunk(std::vector<uint8_t> &out, const char type[4], const uint8_t *data, size_t size)
{
    putBigEndian32(out, static_cast<uint32_t>(size));
    size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data, data + size);
    putBigEndian32(out, pngCrc32(out.data() + typeAt, size + 4));
}

/* 16-bit greyscale: colour type 0, bit depth 16, samples big-endian. Every
 * row takes filter type 1 (each byte less the byte one sample to its left),
 * which keeps the smooth test pictures small. */
std::vector<uint8_t> encodeGrey16(const Image &image)
{
    const size_t width = static_cast<size_t>(image.width);
    std::vector<uint8_t> raw;
    raw.reserve((2 * width + 1) * static_cast<size_t>(image.height));
    const uint8_t *src = image.pixels.data();
    for (int32_t y = 0; y < image.height; ++y) {
        raw.push_back(1);
        // PNG takes the sample before the first one in a row as zero.
        uint16_t left = 0;
        for (size_t x = 0; x < width; ++x, src += 2) {
            uint16_t v;
            std::memcpy(&v, src, 2);
            // High and low bytes are subtracted separately, modulo 256, with no borrow between
            // them: 0x0200 after 0x01FF gives 0x01 and 0x01.
            raw.push_back(static_cast<uint8_t>((v >> 8) - (left >> 8)));
            raw.push_back(static_cast<uint8_t>((v & 0xFF) - (left & 0xFF)));
            left = v;
        }
    }

    int zlen = 0;
    unsigned char *z = stbi_zlib_compress(raw.data(), static_cast<int>(raw.size()), &zlen, 8);
    if (z == nullptr)
        return {};

    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    putBigEndian32(header, static_cast<uint32_t>(image.width));
    putBigEndian32(header, static_cast<uint32_t>(image.height));
    header.insert(header.end(), {16, 0, 0, 0, 0}); /* depth 16, grey, deflate, filter set 0, no interlace */
    putChunk(out, "IHDR", header.data(), header.size());
    // PNG requires sBIT ahead of IDAT. It tells a reader how many of the 16 bits carry real data,
    // 10 for images from frameImage.
    if (image.significantBits > 0 && image.significantBits < 16)
        putChunk(out, "sBIT", &image.significantBits, 1);
    putChunk(out, "IDAT", z, static_cast<size_t>(zlen));
    putChunk(out, "IEND", nullptr, 0);
    // The compressed buffer belongs to this function and is released once putChunk has copied it.
    STBIW_FREE(z);
    return out;
}

void appendBytes(void *context, void *data, int size)
{
    auto *out = static_cast<std::vector<uint8_t> *>(context);
    auto *bytes = static_cast<const uint8_t *>(data);
    out->insert(out->end(), bytes, bytes + size);
}

} // namespace

// To continue over a second block, pass the earlier result as crc: the inversion on entry undoes
// the one on return. Zero bytes give crc back unchanged.
uint32_t pngCrc32(const uint8_t *data, size_t size, uint32_t crc)
{
    static const std::array<uint32_t, 256> table = makeCrcTable();
    crc = ~crc;
    for (size_t i = 0; i < size; ++i)
        crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

std::vector<uint8_t> encodePng(const Image &image)
{
    // Both encoders read height full rows without checking, so a short pixel buffer is turned away
    // here.
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() < image.rowBytes() * static_cast<size_t>(image.height))
        return {};
    if (image.kind == ImageKind::Grey16)
        return encodeGrey16(image);
    std::vector<uint8_t> out;
    int comp = image.kind == ImageKind::Grey8 ? 1 : 3;
    if (!stbi_write_png_to_func(appendBytes, &out, image.width, image.height, comp, image.pixels.data(),
                                static_cast<int>(image.rowBytes())))
        return {};
    return out;
}

} // namespace pcigrab::bench::stbpng
