/* Still pictures from PNG files in the Windows build, where Debian has no
 * libspng for mingw: the file is read whole (at most 128 MiB), its header
 * checked, rebuilt plain by zlib (png_plain.h: chunks walked within the
 * file and the limits, image data inflated only as far as the rows need),
 * and only then decoded by stb_image (Debian libstb-dev), which is not
 * written for files from anywhere. */
#include <cstring>
#include <vector>

#include "pictures/picture_readers.h"
#include "pictures/png_plain.h"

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

constexpr uint8_t kGrey = 0; /* PNG colour type: grey; the other the board shows is RGB */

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

} // namespace

std::shared_ptr<const PictureFile> readPng(std::FILE *file, std::string *error)
{
    std::vector<uint8_t> bytes;
    if (!readAll(file, &bytes, error) || !checkPngHeader(bytes.data(), bytes.size(), error))
        return nullptr;
    const uint8_t depth = bytes[24];
    const int channels = bytes[25] == kGrey ? 1 : 3;
    const bool sixteen = depth == 16;
    std::vector<uint8_t> plain;
    if (!rebuildPlainPng(bytes, static_cast<unsigned>(channels), &plain, error))
        return nullptr;
    bytes = std::vector<uint8_t>();
    int w = 0, h = 0, n = 0;
    void *decoded = sixteen ? static_cast<void *>(stbi_load_16_from_memory(plain.data(), static_cast<int>(plain.size()),
                                                                           &w, &h, &n, channels))
                            : static_cast<void *>(stbi_load_from_memory(plain.data(), static_cast<int>(plain.size()),
                                                                        &w, &h, &n, channels));
    if (decoded == nullptr) {
        const char *why = stbi_failure_reason();
        *error = std::string("a PNG that cannot be decoded (") +
                 (why != nullptr && *why != '\0' ? why : "stb_image gives no reason") + ")";
        return nullptr;
    }
    std::shared_ptr<const PictureFile> picture =
        pngPicture(w, h, channels, depth, static_cast<const uint8_t *>(decoded));
    stbi_image_free(decoded);
    return picture;
}

} // namespace pcigrab::sim::readers
