/*
 * Encodes a frame as PNG with libspng, pushing the file to the caller's sink as it is produced.
 * writePng sets up the stream and the header, then converts and encodes one row at a time through
 * a single buffer. An exception from the sink is parked in StreamState while the C library unwinds
 * and is thrown again once the row loop has ended.
 */
#include "png_image.h"

#include <cstring>
#include <exception>
#include <memory>
#include <spng.h>

namespace pcigrab::cli {

namespace {

/* zlib's fastest level: the test pictures are smooth, so "sub" rows
 * already compress well, and the encoder is the cost of a picture. */
constexpr int kCompressionLevel = 1;
/* zlib's run-length strategy (Z_RLE): matches at distance one only, which
 * is what rows filtered "sub" repeat. */
constexpr int kStrategyRle = 3;

struct SpngFree {
    void operator()(spng_ctx *ctx) const { spng_ctx_free(ctx); }
};

struct StreamState {
    const PngSink *sink;
    std::exception_ptr error;
};

// libspng is C code that an exception must not pass through, so it is caught here and an I/O error
// returned in its place, which stops the encoder.
int toSink(spng_ctx *, void *user, void *data, size_t length)
{
    auto *state = static_cast<StreamState *>(user);
    try {
        (*state->sink)(data, length);
    } catch (...) {
        state->error = std::current_exception();
        return SPNG_IO_ERROR;
    }
    return 0;
}

// Four-byte pixels lose their unused byte: 640 of them make 1920 bytes, 640 two-byte ones 1280.
size_t rowBytes(const FrameView &f)
{
    return static_cast<size_t>(f.width) * (f.bytesPerPixel >= 3 ? 3 : f.bytesPerPixel);
}

bool describeImage(spng_ctx *ctx, const FrameView &f)
{
    spng_ihdr ihdr{};
    ihdr.width = static_cast<uint32_t>(f.width);
    ihdr.height = static_cast<uint32_t>(f.height);
    ihdr.bit_depth = f.bytesPerPixel == 2 ? 16 : 8;
    ihdr.color_type = f.bytesPerPixel >= 3 ? SPNG_COLOR_TYPE_TRUECOLOR : SPNG_COLOR_TYPE_GRAYSCALE;
    if (spng_set_ihdr(ctx, &ihdr) != 0)
        return false;
    if (f.bytesPerPixel == 2) {
        spng_sbit sbit{};
        sbit.grayscale_bits = 10;
        if (spng_set_sbit(ctx, &sbit) != 0)
            return false;
    }
    // Options have to be set before encoding starts, so writePng calls this ahead of
    // spng_encode_image.
    return spng_set_option(ctx, SPNG_IMG_COMPRESSION_LEVEL, kCompressionLevel) == 0 &&
           spng_set_option(ctx, SPNG_IMG_COMPRESSION_STRATEGY, kStrategyRle) == 0 &&
           spng_set_option(ctx, SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_SUB) == 0;
}

} // namespace

bool writePng(const FrameView &frame, const PngSink &sink)
{
    if (frame.empty() || frame.bytesPerPixel < 1 || frame.bytesPerPixel > 4)
        return false;
    std::unique_ptr<spng_ctx, SpngFree> ctx(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!ctx)
        return false;
    StreamState state{&sink, nullptr};
    if (spng_set_png_stream(ctx.get(), toSink, &state) != 0 || !describeImage(ctx.get(), frame))
        return false;
    // Progressive mode only prepares the encoder here; the rows follow one by one.
    int r = spng_encode_image(ctx.get(), nullptr, 0, SPNG_FMT_PNG, SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE);
    std::vector<uint8_t> row(rowBytes(frame));
    for (int32_t y = 0; r == 0 && y < frame.height; ++y) {
        buildPngRow(frame, y, row.data(), SampleOrder::Machine);
        r = spng_encode_row(ctx.get(), row.data(), row.size());
    }
    if (state.error)
        std::rethrow_exception(state.error);
    // The last row answers SPNG_EOI, not 0, so only that value means a complete file.
    return r == SPNG_EOI;
}

} // namespace pcigrab::cli
