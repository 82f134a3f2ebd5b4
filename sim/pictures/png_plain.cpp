/*
 * Walks a PNG's chunks, joins the pieces of its compressed image data, inflates them into a buffer
 * whose size is worked out from the header, and writes a new three-chunk PNG from the result. The
 * arithmetic that sizes the buffer bounds the inflation, so the amount written depends on the
 * header and not on what the stream would expand to. Lengths and checksums in the output are
 * computed afresh; the signature and header bytes are carried over. On failure a message goes to
 * the caller and the output vector is left untouched.
 */
#include "pictures/png_plain.h"

#include <cstring>
#include <zlib.h>

namespace pcigrab::sim::readers {

namespace {

constexpr size_t kSignatureBytes = 8;
constexpr size_t kChunkFrame = 12; /* length, type, and the CRC after the data */
constexpr uint32_t kMaxChunkLength = 0x7FFFFFFF;

uint32_t bigEndian32(const uint8_t *p)
{
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

void put32(std::vector<uint8_t> *out, uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8)
        out->push_back(static_cast<uint8_t>(v >> s));
}

// The length written counts the data alone, while the CRC covers type and data; hence the position
// is taken after the length. Data may be null when size is 0.
void putChunk(std::vector<uint8_t> *out, const char *type, const uint8_t *data, size_t size)
{
    put32(out, static_cast<uint32_t>(size));
    const size_t at = out->size();
    out->insert(out->end(), type, type + 4);
    if (size != 0)
        out->insert(out->end(), data, data + size);
    put32(out, static_cast<uint32_t>(crc32(0, out->data() + at, static_cast<uInt>(size + 4))));
}

/* Inflates the image data into rows, exactly rows->size() bytes of them;
 * what the stream holds beyond is not inflated. */
bool inflateRows(const std::vector<uint8_t> &data, std::vector<uint8_t> *rows, std::string *error)
{
    z_stream z{};
    if (inflateInit(&z) != Z_OK) {
        *error = "out of memory";
        return false;
    }
    z.next_in = const_cast<Bytef *>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = rows->data();
    z.avail_out = static_cast<uInt>(rows->size());
    // Running out of input ends the loop too: inflate then makes no progress and returns
    // Z_BUF_ERROR.
    int status = Z_OK;
    while (z.avail_out != 0 && status == Z_OK)
        status = inflate(&z, Z_SYNC_FLUSH);
    inflateEnd(&z);
    if (z.avail_out == 0)
        return true;
    // zlib's messages are static strings, so z.msg can still be read after inflateEnd.
    if (status == Z_STREAM_END || status == Z_BUF_ERROR)
        *error = "a PNG that cannot be decoded (its image data end before its last row)";
    else
        *error = std::string("a PNG that cannot be decoded (its image data do not inflate: ") +
                 (z.msg != nullptr ? z.msg : "zlib error " + std::to_string(status)) + ")";
    return false;
}

} // namespace

// A 5 x 5 grey 8-bit picture takes 5 * (1 + 5) = 30 bytes plain, but 36 interlaced: 25 samples and
// 11 filter bytes, as its passes have 11 rows between them.
uint64_t filteredRowBytes(uint32_t width, uint32_t height, unsigned channels, unsigned depth, bool interlaced)
{
    auto rows = [&](uint64_t w, uint64_t h) { return w == 0 || h == 0 ? 0 : h * (1 + (w * channels * depth + 7) / 8); };
    if (!interlaced)
        return rows(width, height);
    /* Adam7: each pass's first column and row, and its steps */
    static constexpr unsigned kPass[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                             {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    uint64_t total = 0;
    for (const auto &p : kPass) {
        // The comparison keeps the unsigned subtraction from wrapping in a picture too narrow for
        // the pass; such a pass has no rows, nor filter bytes.
        const uint64_t w = width > p[0] ? (width - p[0] + p[2] - 1) / p[2] : 0;
        const uint64_t h = height > p[1] ? (height - p[1] + p[3] - 1) / p[3] : 0;
        total += rows(w, h);
    }
    return total;
}

bool rebuildPlainPng(const std::vector<uint8_t> &file, unsigned channels, std::vector<uint8_t> *plain,
                     std::string *error)
{
    const uint8_t *ihdr = nullptr;
    std::vector<uint8_t> data;
    bool ended = false;
    for (size_t at = kSignatureBytes; !ended;) {
        // at never exceeds file.size(), so the subtraction cannot wrap: the caller's header check
        // ensures the start, and the length check below each later step.
        if (file.size() - at < kChunkFrame) {
            *error = "a PNG that cannot be decoded (the file is cut short)";
            return false;
        }
        const uint32_t length = bigEndian32(file.data() + at);
        const uint8_t *type = file.data() + at + 4;
        if (length > kMaxChunkLength || length > file.size() - at - kChunkFrame) {
            *error = "a PNG that cannot be decoded (the file is cut short)";
            return false;
        }
        const uint8_t *body = type + 4;
        if (std::memcmp(type, "IHDR", 4) == 0) {
            // Byte 12 of the header is read later, so all 13 must be there. Refusing a second
            // header keeps the sizes the ones the caller checked.
            if (ihdr != nullptr || length != 13) {
                *error = "a PNG that cannot be decoded (a second or malformed header)";
                return false;
            }
            ihdr = body;
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            // The chunks carry one zlib stream, which may be split at any byte, so they are joined
            // before inflating.
            data.insert(data.end(), body, body + length);
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            ended = true;
        } else if ((type[0] & 0x20) != 0) {
            /* ancillary: nothing of it is kept, so it is read past */
        } else if (std::memcmp(type, "PLTE", 4) != 0) {
            *error = "a PNG that cannot be decoded (a critical chunk of unknown type)";
            return false;
        }
        at += kChunkFrame + length;
        /* the image data end with the first chunk that is not image data:
         * what follows them is not needed, and may be cut short */
        const bool moreData = file.size() - at >= 8 && std::memcmp(file.data() + at + 4, "IDAT", 4) == 0;
        if (!data.empty() && !moreData)
            ended = true;
    }
    if (ihdr == nullptr || data.empty()) {
        *error = "a PNG that cannot be decoded (it has no image data)";
        return false;
    }
    const uint64_t need = filteredRowBytes(bigEndian32(ihdr), bigEndian32(ihdr + 4), channels, ihdr[8], ihdr[12] == 1);
    std::vector<uint8_t> rows(static_cast<size_t>(need));
    if (!inflateRows(data, &rows, error))
        return false;
    // packed goes into compress2 as the room available and comes back as the bytes used; z keeps
    // its full size, so packed is what counts from here.
    uLongf packed = compressBound(static_cast<uLong>(rows.size()));
    std::vector<uint8_t> z(packed);
    if (compress2(z.data(), &packed, rows.data(), static_cast<uLong>(rows.size()), 1) != Z_OK) {
        *error = "out of memory";
        return false;
    }
    plain->assign(file.begin(), file.begin() + kSignatureBytes);
    plain->reserve(kSignatureBytes + 3 * kChunkFrame + 13 + packed);
    // The interlace byte is copied with the rest, so the decoder expects the same passes that the
    // rows were sized for. ihdr points into file, so plain must be a different vector.
    putChunk(plain, "IHDR", ihdr, 13);
    putChunk(plain, "IDAT", z.data(), packed);
    putChunk(plain, "IEND", nullptr, 0);
    return true;
}

} // namespace pcigrab::sim::readers
