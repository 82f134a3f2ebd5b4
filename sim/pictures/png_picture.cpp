/* Still pictures from PNG files, decoded by libspng (Debian libspng-dev),
 * which is written for files from anywhere. The header is read first, so
 * that a picture the board cannot show is refused by name before anything
 * is decoded; libspng then reads the file as a stream within these bounds:
 *
 *   the file                   at most kMaxDecodedBytes (128 MiB)
 *   one ancillary chunk        kept only up to kMaxChunkBytes (4 MiB);
 *                              a larger one is read past
 *   all ancillary chunks kept  at most kMaxChunkCacheBytes (16 MiB), else
 *                              the file is refused
 *   the sides                  at most PictureFile::kMaxSide (4096)
 *   the image data             inflated only as far as its rows need: the
 *                              decoder fills one buffer of the picture's
 *                              own size and never grows it */
#include <cstring>
#include <memory>
#include <vector>

#include <spng.h>

#include "pictures/picture_readers.h"

namespace pcigrab::sim::readers {

namespace {

constexpr uint8_t kGrey = 0; /* PNG colour type: grey; the other the board shows is RGB */

/* The largest ancillary chunk kept (a larger one is read past), and all
 * those kept of a file (past that the file is refused). */
constexpr size_t kMaxChunkBytes = size_t{4} << 20;
constexpr size_t kMaxChunkCacheBytes = size_t{16} << 20;

/* The header's size, colour type and depth, refused by name when the board
 * cannot show them. The file is left at its first byte again. */
bool checkHeader(std::FILE *file, std::string *error)
{
    uint8_t head[kPngHeaderBytes];
    const size_t got = std::fread(head, 1, sizeof head, file);
    std::rewind(file);
    return checkPngHeader(head, got, error);
}

/* The file as libspng's stream, cut off past the largest file read. */
struct Stream {
    std::FILE *file;
    size_t read = 0;
    bool tooLarge = false;
};

int readStream(spng_ctx *, void *user, void *dest, size_t length)
{
    auto *s = static_cast<Stream *>(user);
    if (length > PictureFile::kMaxDecodedBytes - s->read) {
        s->tooLarge = true;
        return SPNG_IO_ERROR;
    }
    const size_t got = std::fread(dest, 1, length, s->file);
    s->read += got;
    if (got == length)
        return 0;
    return std::ferror(s->file) ? SPNG_IO_ERROR : SPNG_IO_EOF;
}

struct ContextFree {
    void operator()(spng_ctx *ctx) const { spng_ctx_free(ctx); }
};

/* What went wrong, in words: libspng's own reason for a malformed file. */
std::string decodeError(int status, const Stream &stream)
{
    if (stream.tooLarge)
        return "the PNG file is larger than the " + std::to_string(PictureFile::kMaxDecodedBytes >> 20) +
               " MiB the virtual board reads";
    if (status == SPNG_IO_EOF)
        return "a PNG that cannot be decoded (the file is cut short)";
    if (status == SPNG_IO_ERROR)
        return "cannot read it";
    if (status == SPNG_ECHUNK_LIMITS)
        return "a PNG that cannot be decoded (its text and other ancillary chunks hold more than the " +
               std::to_string(kMaxChunkCacheBytes >> 20) + " MiB the virtual board keeps of them)";
    const char *why = spng_strerror(status);
    return std::string("a PNG that cannot be decoded (") + (why != nullptr && *why != '\0' ? why : "unknown error") +
           ", libspng error " + std::to_string(status) + ")";
}

} // namespace

std::shared_ptr<const PictureFile> readPng(std::FILE *file, std::string *error)
{
    if (!checkHeader(file, error))
        return nullptr;
#if defined(FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION)
    /* Under the fuzzer only: its mutations get past the checksums to the
     * decoder instead of stopping at them. */
    std::unique_ptr<spng_ctx, ContextFree> ctx(spng_ctx_new(SPNG_CTX_IGNORE_ADLER32));
    if (ctx)
        spng_set_crc_action(ctx.get(), SPNG_CRC_USE, SPNG_CRC_USE);
#else
    std::unique_ptr<spng_ctx, ContextFree> ctx(spng_ctx_new(0));
#endif
    if (!ctx) {
        *error = "out of memory";
        return nullptr;
    }
    Stream stream{file};
    int status = spng_set_png_stream(ctx.get(), readStream, &stream);
    if (status == 0)
        status = spng_set_image_limits(ctx.get(), PictureFile::kMaxSide, PictureFile::kMaxSide);
    if (status == 0)
        status = spng_set_chunk_limits(ctx.get(), kMaxChunkBytes, kMaxChunkCacheBytes);
    spng_ihdr ihdr{};
    if (status == 0)
        status = spng_get_ihdr(ctx.get(), &ihdr);
    size_t size = 0;
    if (status == 0)
        status = spng_decoded_image_size(ctx.get(), SPNG_FMT_PNG, &size);
    if (status != 0) {
        *error = decodeError(status, stream);
        return nullptr;
    }
    /* The header was checked above; what libspng read is the same. */
    const int channels = ihdr.color_type == kGrey ? 1 : 3;
    const bool sixteen = ihdr.bit_depth == 16;
    const size_t samples = size_t{ihdr.width} * ihdr.height * static_cast<size_t>(channels);
    if (size != samples * (sixteen ? 2 : 1)) {
        *error = "a PNG that cannot be decoded (its header and its image size disagree)";
        return nullptr;
    }
    std::vector<uint8_t> decoded(size);
    status = spng_decode_image(ctx.get(), decoded.data(), decoded.size(), SPNG_FMT_PNG, 0);
    if (status != 0) {
        *error = decodeError(status, stream);
        return nullptr;
    }
    /* SPNG_FMT_PNG gives 16-bit samples in the host's order. */
    return pngPicture(static_cast<int32_t>(ihdr.width), static_cast<int32_t>(ihdr.height), channels, ihdr.bit_depth,
                      decoded.data());
}

} // namespace pcigrab::sim::readers
