/* What both PNG encoders (libspng on Linux, zlib alone on Windows) share:
 * a picture into memory, and the names of the kinds of PNG written. */
#include "png_image.h"

namespace pcigrab::cli {

std::vector<uint8_t> encodePng(const FrameView &frame)
{
    std::vector<uint8_t> out;
    auto append = [&out](const void *data, size_t size) {
        auto *bytes = static_cast<const uint8_t *>(data);
        out.insert(out.end(), bytes, bytes + size);
    };
    if (!writePng(frame, append))
        out.clear();
    return out;
}

const char *pngKindName(uint8_t bytesPerPixel)
{
    return bytesPerPixel == 1 ? "8-bit grey" : bytesPerPixel == 2 ? "16-bit grey" : "RGB";
}

} // namespace pcigrab::cli
