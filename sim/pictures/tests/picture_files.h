/* Picture files made by the tests themselves: PNGs of any colour type and
 * depth (deflate's stored blocks, so no encoder is needed) and YUV4MPEG2
 * videos, byte by byte. A frame's content is a pure function, so a test
 * can say what every pixel of the file is. */
#ifndef PCIGRAB_SIM_PICTURES_TESTS_PICTURE_FILES_H
#define PCIGRAB_SIM_PICTURES_TESTS_PICTURE_FILES_H

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace picturefiles {

inline uint32_t crc32(const uint8_t *p, size_t n, uint32_t crc = 0)
{
    crc = ~crc;
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

inline void put32(std::vector<uint8_t> &out, uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8)
        out.push_back(static_cast<uint8_t>(v >> s));
}

inline void chunk(std::vector<uint8_t> &out, const char *type, const std::vector<uint8_t> &data)
{
    put32(out, static_cast<uint32_t>(data.size()));
    std::vector<uint8_t> typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    out.insert(out.end(), typed.begin(), typed.end());
    put32(out, crc32(typed.data(), typed.size()));
}

/* The filtered rows (filter type 0) of an interlaced picture: the seven
 * passes of Adam7 in turn, each pixel of `pixelBytes` taken from `rows`. */
inline std::vector<uint8_t> adam7Rows(uint32_t width, uint32_t height, const std::vector<uint8_t> &rows,
                                      size_t rowBytes, size_t pixelBytes)
{
    static constexpr uint32_t kPass[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                             {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    std::vector<uint8_t> raw;
    for (const auto &p : kPass) {
        if (p[0] >= width || p[1] >= height)
            continue;
        for (uint32_t y = p[1]; y < height; y += p[3]) {
            raw.push_back(0);
            for (uint32_t x = p[0]; x < width; x += p[2]) {
                const size_t at = y * rowBytes + x * pixelBytes;
                raw.insert(raw.end(), rows.begin() + static_cast<long>(at),
                           rows.begin() + static_cast<long>(at + pixelBytes));
            }
        }
    }
    return raw;
}

/* A PNG of rows of `rowBytes` packed samples each (big-endian 16-bit
 * samples for depth 16), filter type 0; interlaced (Adam7) when
 * `pixelBytes` is given. */
inline std::vector<uint8_t> pngBytes(uint32_t width, uint32_t height, uint8_t depth, uint8_t colourType,
                                     const std::vector<uint8_t> &rows, size_t rowBytes, size_t pixelBytes = 0)
{
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> ihdr;
    put32(ihdr, width);
    put32(ihdr, height);
    ihdr.insert(ihdr.end(), {depth, colourType, 0, 0, static_cast<uint8_t>(pixelBytes != 0 ? 1 : 0)});
    chunk(out, "IHDR", ihdr);
    if (colourType == 3) {
        std::vector<uint8_t> palette;
        for (int i = 0; i < 256; ++i)
            palette.insert(palette.end(), {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), 7});
        chunk(out, "PLTE", palette);
    }
    std::vector<uint8_t> raw;
    if (pixelBytes != 0)
        raw = adam7Rows(width, height, rows, rowBytes, pixelBytes);
    for (uint32_t y = 0; y < height && pixelBytes == 0; ++y) {
        raw.push_back(0);
        raw.insert(raw.end(), rows.begin() + static_cast<long>(y * rowBytes),
                   rows.begin() + static_cast<long>((y + 1) * rowBytes));
    }
    std::vector<uint8_t> z = {0x78, 0x01};
    size_t at = 0;
    do {
        const size_t n = std::min<size_t>(raw.size() - at, 65535);
        z.push_back(at + n == raw.size() ? 1 : 0);
        z.insert(z.end(), {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(~n),
                           static_cast<uint8_t>(~n >> 8)});
        z.insert(z.end(), raw.begin() + static_cast<long>(at), raw.begin() + static_cast<long>(at + n));
        at += n;
    } while (at < raw.size());
    uint32_t a = 1, b = 0;
    for (uint8_t v : raw) {
        a = (a + v) % 65521;
        b = (b + a) % 65521;
    }
    put32(z, b << 16 | a);
    chunk(out, "IDAT", z);
    chunk(out, "IEND", {});
    return out;
}

/* The content of the tests' files: a colour of (frame, x, y) that takes
 * many values in every channel and differs from frame to frame. */
inline uint8_t channel(int c, uint32_t frame, int32_t x, int32_t y)
{
    const uint32_t u = static_cast<uint32_t>(x), v = static_cast<uint32_t>(y);
    switch (c) {
    case 0:
        return static_cast<uint8_t>(u * 3 + v * 5 + frame * 71);
    case 1:
        return static_cast<uint8_t>((u ^ (v * 7)) + frame * 29);
    default:
        return static_cast<uint8_t>(u * 11 + (v >> 1) * 3 + frame * 113);
    }
}

/* A PNG of grey (channels 1) or RGB (3) at depth 8 or 16, interlaced or
 * not; a 16-bit sample holds the 8-bit one in its upper byte and a pattern
 * below. */
inline std::vector<uint8_t> patternPng(int32_t width, int32_t height, int channels, int depth, bool interlaced = false)
{
    std::vector<uint8_t> rows;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c) {
                rows.push_back(channel(c, 0, x, y));
                if (depth == 16)
                    rows.push_back(static_cast<uint8_t>(x * 37 + y));
            }
    const size_t rowBytes = static_cast<size_t>(width) * static_cast<size_t>(channels) * (depth == 16 ? 2 : 1);
    return pngBytes(static_cast<uint32_t>(width), static_cast<uint32_t>(height), static_cast<uint8_t>(depth),
                    channels == 1 ? 0 : 2, rows, rowBytes,
                    interlaced ? static_cast<size_t>(channels) * (depth == 16 ? 2 : 1) : 0);
}

/* Y'CbCr of a colour, as `pcigrab-sim --video` writes it. */
inline void toYcbcr(int r, int g, int b, uint8_t out[3])
{
    out[0] = static_cast<uint8_t>(16 + ((66 * r + 129 * g + 25 * b + 128) >> 8));
    out[1] = static_cast<uint8_t>(128 + ((-38 * r - 74 * g + 112 * b + 128) >> 8));
    out[2] = static_cast<uint8_t>(128 + ((112 * r - 94 * g - 18 * b + 128) >> 8));
}

/* A YUV4MPEG2 video of `frames` frames: "mono" (channel 0 as grey),
 * "mono16" (channel 0 in the upper byte, a pattern in the lower) or "444"
 * (the colours converted). */
inline std::string patternY4m(int32_t width, int32_t height, uint32_t frames, const std::string &colour)
{
    std::string out =
        "YUV4MPEG2 W" + std::to_string(width) + " H" + std::to_string(height) + " F25:1 It A1:1 C" + colour + "\n";
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    for (uint32_t f = 0; f < frames; ++f) {
        out += "FRAME\n";
        std::string planes(colour == "mono" ? pixels : colour == "mono16" ? 2 * pixels : 3 * pixels, '\0');
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                const size_t i = static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
                if (colour == "mono") {
                    planes[i] = static_cast<char>(channel(0, f, x, y));
                } else if (colour == "mono16") {
                    planes[2 * i] = static_cast<char>(x * 37 + y);
                    planes[2 * i + 1] = static_cast<char>(channel(0, f, x, y));
                } else {
                    uint8_t ycc[3];
                    toYcbcr(channel(0, f, x, y), channel(1, f, x, y), channel(2, f, x, y), ycc);
                    for (int p = 0; p < 3; ++p)
                        planes[p * pixels + i] = static_cast<char>(ycc[p]);
                }
            }
        out += planes;
    }
    return out;
}

template <typename Bytes> bool writeFile(const std::string &path, const Bytes &bytes)
{
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

} // namespace picturefiles

#endif
