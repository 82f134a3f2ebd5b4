#include "video_stream.h"

#include <algorithm>

#include "cli_error.h"

namespace pcigrab::cli {

VideoTiming videoTiming(int32_t standard, bool twoFields, bool evenFieldFirst)
{
    VideoTiming t;
    const uint32_t fieldsPerPicture = twoFields ? 1 : 2;
    if (standard == 1) {
        t.rateNumerator = 30000 * fieldsPerPicture;
        t.rateDenominator = 1001;
    } else {
        t.rateNumerator = 25 * fieldsPerPicture;
        t.rateDenominator = 1;
    }
    t.interlace = !twoFields ? 'p' : evenFieldFirst ? 't' : 'b';
    return t;
}

std::string videoHeader(int32_t width, int32_t height, uint8_t bytesPerPixel, const VideoTiming &timing)
{
    const char *colour = bytesPerPixel == 1 ? "mono" : bytesPerPixel == 2 ? "mono16" : "444";
    return "YUV4MPEG2 W" + std::to_string(width) + " H" + std::to_string(height) + " F" +
           std::to_string(timing.rateNumerator) + ":" + std::to_string(timing.rateDenominator) + " I" +
           timing.interlace + " A1:1 C" + colour + "\n";
}

namespace {

/* One line of B, G, R(, unused) pixels into the three planes; a loop per
 * plane of plain integer arithmetic, which the compiler turns into vector
 * code. */
template <int kBytes> void convertRow(const uint8_t *src, size_t w, uint8_t *ys, uint8_t *cbs, uint8_t *crs)
{
    for (size_t x = 0; x < w; ++x) {
        const int b = src[kBytes * x], g = src[kBytes * x + 1], r = src[kBytes * x + 2];
        ys[x] = static_cast<uint8_t>(16 + ((66 * r + 129 * g + 25 * b + 128) >> 8));
    }
    for (size_t x = 0; x < w; ++x) {
        const int b = src[kBytes * x], g = src[kBytes * x + 1], r = src[kBytes * x + 2];
        cbs[x] = static_cast<uint8_t>(128 + ((-38 * r - 74 * g + 112 * b + 128) >> 8));
    }
    for (size_t x = 0; x < w; ++x) {
        const int b = src[kBytes * x], g = src[kBytes * x + 1], r = src[kBytes * x + 2];
        crs[x] = static_cast<uint8_t>(128 + ((112 * r - 94 * g - 18 * b + 128) >> 8));
    }
}

} // namespace

void VideoStream::buildPlanes(const FrameView &f)
{
    const size_t w = static_cast<size_t>(f.width), h = static_cast<size_t>(f.height);
    if (f.bytesPerPixel == 1) {
        planes_.resize(w * h);
        for (int32_t y = 0; y < f.height; ++y)
            std::copy(f.line(y), f.line(y) + w, planes_.data() + y * w);
        return;
    }
    if (f.bytesPerPixel == 2) {
        planes_.resize(2 * w * h);
        uint8_t *out = planes_.data();
        for (int32_t y = 0; y < f.height; ++y) {
            const uint8_t *src = f.line(y);
            for (size_t x = 0; x < w; ++x, src += 2, out += 2) {
                uint16_t v = widen10(static_cast<uint16_t>(src[0] | src[1] << 8));
                out[0] = static_cast<uint8_t>(v);
                out[1] = static_cast<uint8_t>(v >> 8);
            }
        }
        return;
    }
    planes_.resize(3 * w * h);
    uint8_t *ys = planes_.data(), *cbs = ys + w * h, *crs = cbs + w * h;
    for (int32_t y = 0; y < f.height; ++y, ys += w, cbs += w, crs += w) {
        if (f.bytesPerPixel == 4)
            convertRow<4>(f.line(y), w, ys, cbs, crs);
        else
            convertRow<3>(f.line(y), w, ys, cbs, crs);
    }
}

void VideoStream::writeFrame(const FrameView &frame, const VideoTiming &timing)
{
    if (frame.empty())
        throw CliError("the destination rectangle is empty; no video frame to write");
    if (frames_ == 0) {
        width_ = frame.width;
        height_ = frame.height;
        bytesPerPixel_ = frame.bytesPerPixel;
        header_ = videoHeader(width_, height_, bytesPerPixel_, timing);
        out_.write(header_);
    } else if (frame.width != width_ || frame.height != height_ || frame.bytesPerPixel != bytesPerPixel_) {
        throw CliError("a video frame of another size or layout than the stream's first");
    }
    buildPlanes(frame);
    static const char kFrame[] = "FRAME\n";
    out_.write(kFrame, sizeof kFrame - 1);
    out_.write(planes_.data(), planes_.size());
    ++frames_;
}

} // namespace pcigrab::cli
