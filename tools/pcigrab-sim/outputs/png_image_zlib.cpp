/* PNG files through zlib alone, for the Windows build: Debian has zlib for
 * mingw (libz-mingw-w64-dev) but not libspng. The same files as the
 * libspng encoder makes in pixels and chunks (IHDR, sBIT for 10-bit grey,
 * IDAT, IEND), every row filtered "sub", zlib level 1; only the split of
 * the compressed stream into IDAT chunks may differ. */
#include "png_image.h"

#include <array>
#include <cstring>
#include <zlib.h>

namespace pcigrab::cli {

namespace {

constexpr int kCompressionLevel = 1;
constexpr uint8_t kFilterSub = 1;
constexpr size_t kChunkBytes = 64 * 1024;

void putBig32(uint8_t *p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

void putChunk(const PngSink &sink, const char type[4], const uint8_t *data, size_t size)
{
    uint8_t head[8];
    putBig32(head, static_cast<uint32_t>(size));
    std::memcpy(head + 4, type, 4);
    uLong crc = crc32(0L, reinterpret_cast<const Bytef *>(type), 4);
    if (size > 0)
        crc = crc32(crc, data, static_cast<uInt>(size));
    uint8_t tail[4];
    putBig32(tail, static_cast<uint32_t>(crc));
    sink(head, sizeof head);
    if (size > 0)
        sink(data, size);
    sink(tail, sizeof tail);
}

size_t samplesBytes(const FrameView &f)
{
    return f.bytesPerPixel >= 3 ? 3 : f.bytesPerPixel;
}

/* "sub": each byte less the byte of the pixel to its left. */
void filterSub(const uint8_t *row, size_t size, size_t pixelBytes, uint8_t *out)
{
    out[0] = kFilterSub;
    for (size_t i = 0; i < size; ++i)
        out[1 + i] = static_cast<uint8_t>(row[i] - (i >= pixelBytes ? row[i - pixelBytes] : 0));
}

class Deflater {
  public:
    explicit Deflater(const PngSink &sink) : sink_(sink) { ok_ = deflateInit(&z_, kCompressionLevel) == Z_OK; }
    ~Deflater()
    {
        if (ok_)
            deflateEnd(&z_);
    }
    Deflater(const Deflater &) = delete;
    Deflater &operator=(const Deflater &) = delete;

    bool ok() const { return ok_; }

    /* Compresses data; IDAT chunks go out as the output buffer fills. */
    bool put(const uint8_t *data, size_t size, bool last)
    {
        z_.next_in = const_cast<Bytef *>(data);
        z_.avail_in = static_cast<uInt>(size);
        const int flush = last ? Z_FINISH : Z_NO_FLUSH;
        for (;;) {
            z_.next_out = out_.data();
            z_.avail_out = static_cast<uInt>(out_.size());
            int r = deflate(&z_, flush);
            if (r == Z_STREAM_ERROR)
                return false;
            size_t have = out_.size() - z_.avail_out;
            if (have > 0)
                putChunk(sink_, "IDAT", out_.data(), have);
            if (last ? r == Z_STREAM_END : z_.avail_out != 0)
                return true;
        }
    }

  private:
    const PngSink &sink_;
    z_stream z_{};
    bool ok_ = false;
    std::array<uint8_t, kChunkBytes> out_{};
};

} // namespace

bool writePng(const FrameView &frame, const PngSink &sink)
{
    if (frame.empty() || frame.bytesPerPixel < 1 || frame.bytesPerPixel > 4)
        return false;
    Deflater deflater(sink);
    if (!deflater.ok())
        return false;

    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    sink(kSignature, sizeof kSignature);
    uint8_t ihdr[13];
    putBig32(ihdr, static_cast<uint32_t>(frame.width));
    putBig32(ihdr + 4, static_cast<uint32_t>(frame.height));
    ihdr[8] = frame.bytesPerPixel == 2 ? 16 : 8;
    ihdr[9] = frame.bytesPerPixel >= 3 ? 2 : 0; /* truecolour or grey */
    ihdr[10] = ihdr[11] = ihdr[12] = 0;         /* deflate, adaptive filters, no interlace */
    putChunk(sink, "IHDR", ihdr, sizeof ihdr);
    if (frame.bytesPerPixel == 2) {
        const uint8_t significantBits = 10;
        putChunk(sink, "sBIT", &significantBits, 1);
    }

    const size_t pixelBytes = samplesBytes(frame);
    const size_t rowSize = static_cast<size_t>(frame.width) * pixelBytes;
    std::vector<uint8_t> row(rowSize), filtered(rowSize + 1);
    for (int32_t y = 0; y < frame.height; ++y) {
        buildPngRow(frame, y, row.data(), SampleOrder::BigEndian);
        filterSub(row.data(), rowSize, pixelBytes, filtered.data());
        if (!deflater.put(filtered.data(), filtered.size(), y + 1 == frame.height))
            return false;
    }
    putChunk(sink, "IEND", nullptr, 0);
    return true;
}

} // namespace pcigrab::cli
