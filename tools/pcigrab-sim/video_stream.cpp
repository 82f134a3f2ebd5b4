/*
 * Turns captured frames into a YUV4MPEG2 stream. The first writeFrame fixes the size and pixel
 * layout and writes the one stream header; each frame then adds a FRAME line and its planes.
 * buildPlanes picks the conversion by bytes per pixel and fills planes_, a buffer reused from
 * frame to frame. Colour rows go through bgrToYcbcrRow, whose SSE2 and scalar paths split a row
 * between them and so must agree to the bit.
 */
#include "video_stream.h"

#include <algorithm>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "cli_error.h"

namespace pcigrab::cli {

// A picture made of one field comes twice as often as one made of two. Standard 1 thus gives
// 30000:1001 with two fields and 60000:1001 with one; any other value gives 25:1 or 50:1.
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

std::string videoHeader(int32_t width, int32_t height, uint8_t bytesPerPixel, const VideoTiming &timing,
                        bool carrier444)
{
    // The carrier flag wins over the pixel size, matching buildPlanes, which then writes three
    // planes even for grey frames.
    const char *colour = carrier444 ? "444" : bytesPerPixel == 1 ? "mono" : bytesPerPixel == 2 ? "mono16" : "444";
    return "YUV4MPEG2 W" + std::to_string(width) + " H" + std::to_string(height) + " F" +
           std::to_string(timing.rateNumerator) + ":" + std::to_string(timing.rateDenominator) + " I" +
           timing.interlace + " A1:1 C" + colour + "\n";
}

namespace {

/* Pixels one by one, by toYcbcr. */
void convertPixels(const uint8_t *src, int bytesPerPixel, size_t w, uint8_t *ys, uint8_t *cbs, uint8_t *crs)
{
    for (size_t x = 0; x < w; ++x, src += bytesPerPixel) {
        Ycbcr c = toYcbcr(src[2], src[1], src[0]);
        ys[x] = c.y;
        cbs[x] = c.cb;
        crs[x] = c.cr;
    }
}

#ifdef __SSE2__
/* Eight B, G, R, unused pixels at a time in 16-bit lanes. The sums fit:
 * Y's is below 65536 (taken unsigned), Cb's and Cr's lie within +-28800
 * (signed, shifted arithmetically as toYcbcr's are). */
size_t convertPixels32(const uint8_t *src, size_t w, uint8_t *ys, uint8_t *cbs, uint8_t *crs)
{
    const __m128i byte = _mm_set1_epi32(0xFF);
    const __m128i round = _mm_set1_epi16(128);
    auto coefficient = [](int16_t v) { return _mm_set1_epi16(v); };
    size_t x = 0;
    // Each round reads exactly 32 bytes, so no load passes the end of the row; up to seven pixels
    // are left over.
    for (; x + 8 <= w; x += 8, src += 32) {
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src));
        const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + 16));
        const __m128i b = _mm_packs_epi32(_mm_and_si128(lo, byte), _mm_and_si128(hi, byte));
        const __m128i g =
            _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(lo, 8), byte), _mm_and_si128(_mm_srli_epi32(hi, 8), byte));
        const __m128i r =
            _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(lo, 16), byte), _mm_and_si128(_mm_srli_epi32(hi, 16), byte));
        auto sum = [&](int16_t cr, int16_t cg, int16_t cb) {
            return _mm_add_epi16(
                _mm_add_epi16(_mm_mullo_epi16(r, coefficient(cr)), _mm_mullo_epi16(g, coefficient(cg))),
                _mm_add_epi16(_mm_mullo_epi16(b, coefficient(cb)), round));
        };
        // White sums to 220 * 255 + 128 = 56228, which would be negative as a signed lane, so this
        // shift must be the logical one: 219, plus 16 gives 235.
        const __m128i y = _mm_add_epi16(_mm_srli_epi16(sum(66, 129, 25), 8), _mm_set1_epi16(16));
        // Pure blue gives 112 * 255 + 128 = 28688, shifted to 112, plus 128 is 240. Sums can be
        // negative here, hence the arithmetic shift.
        const __m128i u = _mm_add_epi16(_mm_srai_epi16(sum(-38, -74, 112), 8), _mm_set1_epi16(128));
        const __m128i v = _mm_add_epi16(_mm_srai_epi16(sum(112, -94, -18), 8), _mm_set1_epi16(128));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(ys + x), _mm_packus_epi16(y, y));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(cbs + x), _mm_packus_epi16(u, u));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(crs + x), _mm_packus_epi16(v, v));
    }
    return x;
}
#endif

} // namespace

void bgrToYcbcrRow(const uint8_t *src, int bytesPerPixel, size_t w, uint8_t *ys, uint8_t *cbs, uint8_t *crs)
{
    size_t done = 0;
#ifdef __SSE2__
    if (bytesPerPixel == 4)
        done = convertPixels32(src, w, ys, cbs, crs);
#endif
    // Scalar code finishes what the vector loop left: of 21 four-byte pixels, 16 are done above
    // and 5 here. For other pixel sizes, or without SSE2, done is 0 and the whole row is converted
    // here.
    convertPixels(src + done * static_cast<size_t>(bytesPerPixel), bytesPerPixel, w - done, ys + done, cbs + done,
                  crs + done);
}

uint8_t greyLuma(uint8_t g)
{
    return toYcbcr(g, g, g).y;
}

void VideoStream::buildGreyCarrier(const FrameView &f)
{
    const size_t w = static_cast<size_t>(f.width), h = static_cast<size_t>(f.height);
    uint8_t luma[1024];
    // Ten-bit samples are scaled to 8 bits with rounding, so 512 becomes 128 and 1023 becomes 255.
    // The lookup masks with 0x3FF, which keeps stray high bits inside the table.
    for (int v = 0; v < 1024; ++v)
        luma[v] = greyLuma(static_cast<uint8_t>(f.bytesPerPixel == 1 ? (v & 0xFF) : (v * 255 + 511) / 1023));
    planes_.resize(3 * w * h);
    uint8_t *ys = planes_.data();
    for (int32_t y = 0; y < f.height; ++y) {
        const uint8_t *src = f.line(y);
        if (f.bytesPerPixel == 1)
            for (size_t x = 0; x < w; ++x)
                *ys++ = luma[src[x]];
        else
            for (size_t x = 0; x < w; ++x, src += 2)
                *ys++ = luma[(src[0] | src[1] << 8) & 0x3FF];
    }
    // Both chroma planes stay at 128, the neutral value, so the picture is grey.
    std::fill(planes_.begin() + static_cast<std::ptrdiff_t>(w * h), planes_.end(), uint8_t{128});
}

void VideoStream::buildPlanes(const FrameView &f)
{
    const size_t w = static_cast<size_t>(f.width), h = static_cast<size_t>(f.height);
    // Must come before the one- and two-byte branches below, which would write a single plane
    // under a 444 header.
    if (carrier444_ && f.bytesPerPixel <= 2)
        return buildGreyCarrier(f);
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
                // Samples are read and stored low byte first by hand, so the host's byte order
                // does not matter.
                uint16_t v = widen10(static_cast<uint16_t>(src[0] | src[1] << 8));
                out[0] = static_cast<uint8_t>(v);
                out[1] = static_cast<uint8_t>(v >> 8);
            }
        }
        return;
    }
    planes_.resize(3 * w * h);
    // Taken after the resize, which may move the buffer.
    uint8_t *ys = planes_.data(), *cbs = ys + w * h, *crs = cbs + w * h;
    for (int32_t y = 0; y < f.height; ++y, ys += w, cbs += w, crs += w) {
        bgrToYcbcrRow(f.line(y), f.bytesPerPixel, w, ys, cbs, crs);
    }
}

void VideoStream::writeFrame(const FrameView &frame, const VideoTiming &timing)
{
    if (frame.empty())
        throw CliError("the destination rectangle is empty; no video frame to write");
    // Only the first frame's timing is used, in the header; later calls' timing is not read.
    if (frames_ == 0) {
        width_ = frame.width;
        height_ = frame.height;
        bytesPerPixel_ = frame.bytesPerPixel;
        header_ = videoHeader(width_, height_, bytesPerPixel_, timing, carrier444_);
        out_.write(header_);
    } else if (frame.width != width_ || frame.height != height_ || frame.bytesPerPixel != bytesPerPixel_) {
        // Thrown before anything of this frame is written, because the header cannot announce a
        // new size midway.
        throw CliError("a video frame of another size or layout than the stream's first");
    }
    buildPlanes(frame);
    static const char kFrame[] = "FRAME\n";
    // The terminating zero of the array is left out.
    out_.write(kFrame, sizeof kFrame - 1);
    out_.write(planes_.data(), planes_.size());
    ++frames_;
}

} // namespace pcigrab::cli
