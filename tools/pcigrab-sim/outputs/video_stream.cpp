/*
 * Turns captured frames into a YUV4MPEG2 stream, converting on the calling thread and writing on
 * another. writeFrame fixes the format with the first frame, fills a free slot of a ring of
 * buffers and queues it; writer takes the slots in order and sends each with one write. The mutex
 * guards the ring's counters and flags, not the slots' bytes, which belong to one side at a time.
 * A write error is kept in failure_ and thrown to the caller by a later writeFrame or by finish,
 * after which no more frames may be added.
 */
#include "video_stream.h"

#include <algorithm>
#include <chrono>
#include <string_view>
#ifndef _WIN32
#include <csignal>
#include <pthread.h>
#endif
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
#include <immintrin.h>
#endif

#include "cli_error.h"
#include "platform.h"

namespace pcigrab::cli {

namespace {

/* Before each frame's planes, in the same buffer: one write a frame. */
constexpr std::string_view kFrameMark = "FRAME\n";

} // namespace

// With twoFields false the rate doubles and the picture is marked progressive: standard 1 then
// gives 60000:1001 instead of 30000:1001, other values 50:1 instead of 25:1.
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

// The colour tag must agree with the planes buildPlanes lays out, as a reader derives the frame
// size from it. A 640 by 480 one-byte frame without carrier444 at 25:1, 't', gives "YUV4MPEG2 W640
// H480 F25:1 It A1:1 Cmono".
std::string videoHeader(int32_t width, int32_t height, uint8_t bytesPerPixel, const VideoTiming &timing,
                        bool carrier444)
{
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
    // Only whole groups of eight are taken, so nothing is read past the row; the count returned
    // tells the caller where to go on.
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
        // White sums to 220 * 255 + 128 = 56228, above the signed 16-bit range, hence the logical
        // shift: 219, plus 16, is 235.
        const __m128i y = _mm_add_epi16(_mm_srli_epi16(sum(66, 129, 25), 8), _mm_set1_epi16(16));
        const __m128i u = _mm_add_epi16(_mm_srai_epi16(sum(-38, -74, 112), 8), _mm_set1_epi16(128));
        const __m128i v = _mm_add_epi16(_mm_srai_epi16(sum(112, -94, -18), 8), _mm_set1_epi16(128));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(ys + x), _mm_packus_epi16(y, y));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(cbs + x), _mm_packus_epi16(u, u));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(crs + x), _mm_packus_epi16(v, v));
    }
    return x;
}
#endif

#if defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
// The target attribute allows AVX2 code in the marked functions alone, so hasAvx2 has to be asked
// before any of them runs.
#define PCIGRAB_HAVE_AVX2_PATH 1
/* The same sums sixteen pixels at a time where the processor has AVX2.
 * The packs work within each 128-bit half, so the 64-bit quarters are put
 * back in pixel order after each. */
#define PCIGRAB_AVX2 __attribute__((target("avx2")))

// 0xD8 picks quarters 0, 2, 1, 3. Packing pixels 0-7 with 8-15 yields 0-3, 8-11, 4-7, 12-15, and
// swapping the middle two restores the order.
PCIGRAB_AVX2 inline __m256i inPixelOrder(__m256i v)
{
    return _mm256_permute4x64_epi64(v, 0xD8);
}

/* One channel of sixteen pixels (B at 0, G at 8, R at 16) in 16-bit lanes. */
PCIGRAB_AVX2 inline __m256i channelOf(__m256i lo, __m256i hi, int shift)
{
    const __m256i byte = _mm256_set1_epi32(0xFF);
    const __m128i count = _mm_cvtsi32_si128(shift);
    return inPixelOrder(_mm256_packs_epi32(_mm256_and_si256(_mm256_srl_epi32(lo, count), byte),
                                           _mm256_and_si256(_mm256_srl_epi32(hi, count), byte)));
}

PCIGRAB_AVX2 inline __m256i weighted(__m256i r, __m256i g, __m256i b, int16_t cr, int16_t cg, int16_t cb)
{
    return _mm256_add_epi16(
        _mm256_add_epi16(_mm256_mullo_epi16(r, _mm256_set1_epi16(cr)), _mm256_mullo_epi16(g, _mm256_set1_epi16(cg))),
        _mm256_add_epi16(_mm256_mullo_epi16(b, _mm256_set1_epi16(cb)), _mm256_set1_epi16(128)));
}

// Packing words with themselves leaves each half's eight bytes twice; after reordering, the low
// 128 bits hold all sixteen once.
PCIGRAB_AVX2 inline void storeBytes(uint8_t *to, __m256i words)
{
    _mm_storeu_si128(reinterpret_cast<__m128i *>(to),
                     _mm256_castsi256_si128(inPixelOrder(_mm256_packus_epi16(words, words))));
}

/* The same sums as convertPixels32, sixteen pixels at a time where the
 * processor has AVX2. The packs work within each 128-bit half, so the
 * 64-bit quarters are put back in pixel order after each. */
PCIGRAB_AVX2 size_t convertPixels32Avx2(const uint8_t *src, size_t w, uint8_t *ys, uint8_t *cbs, uint8_t *crs)
{
    size_t x = 0;
    for (; x + 16 <= w; x += 16, src += 64) {
        const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src));
        const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + 32));
        const __m256i b = channelOf(lo, hi, 0), g = channelOf(lo, hi, 8), r = channelOf(lo, hi, 16);
        storeBytes(ys + x,
                   _mm256_add_epi16(_mm256_srli_epi16(weighted(r, g, b, 66, 129, 25), 8), _mm256_set1_epi16(16)));
        storeBytes(cbs + x,
                   _mm256_add_epi16(_mm256_srai_epi16(weighted(r, g, b, -38, -74, 112), 8), _mm256_set1_epi16(128)));
        storeBytes(crs + x,
                   _mm256_add_epi16(_mm256_srai_epi16(weighted(r, g, b, 112, -94, -18), 8), _mm256_set1_epi16(128)));
    }
    return x;
}

// The processor is asked once; the answer is kept for later rows.
bool hasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

} // namespace

// Each path continues where the wider one stopped, and the last finishes pixel by pixel. With AVX2
// and SSE2, 45 four-byte pixels go as 32, 8 and 5; three-byte pixels all take the plain loop. The
// paths must agree to the bit, or the columns at a row's end would differ in shade.
void bgrToYcbcrRow(const uint8_t *src, int bytesPerPixel, size_t w, uint8_t *ys, uint8_t *cbs, uint8_t *crs)
{
    size_t done = 0;
#ifdef PCIGRAB_HAVE_AVX2_PATH
    if (bytesPerPixel == 4 && hasAvx2())
        done = convertPixels32Avx2(src, w, ys, cbs, crs);
#endif
#ifdef __SSE2__
    if (bytesPerPixel == 4)
        done += convertPixels32(src + 4 * done, w - done, ys + done, cbs + done, crs + done);
#endif
    convertPixels(src + done * static_cast<size_t>(bytesPerPixel), bytesPerPixel, w - done, ys + done, cbs + done,
                  crs + done);
}

uint8_t greyLuma(uint8_t g)
{
    return toYcbcr(g, g, g).y;
}

// Puts a grey frame into the three-plane 4:4:4 layout. Luma comes from a table, so the colour
// formula runs 1024 times and not once per pixel.
void VideoStream::buildGreyCarrier(const FrameView &f, std::vector<uint8_t> &frame)
{
    const size_t w = static_cast<size_t>(f.width), h = static_cast<size_t>(f.height);
    uint8_t luma[1024];
    // Ten-bit values are scaled to 8 bits with rounding: 512 becomes 128 and 1023 becomes 255. For
    // one-byte frames only the first 256 entries are looked up.
    for (int v = 0; v < 1024; ++v)
        luma[v] = greyLuma(static_cast<uint8_t>(f.bytesPerPixel == 1 ? (v & 0xFF) : (v * 255 + 511) / 1023));
    frame.resize(kFrameMark.size() + 3 * w * h);
    uint8_t *ys = (frame.data() + kFrameMark.size());
    for (int32_t y = 0; y < f.height; ++y) {
        const uint8_t *src = f.line(y);
        if (f.bytesPerPixel == 1)
            for (size_t x = 0; x < w; ++x)
                *ys++ = luma[src[x]];
        else
            for (size_t x = 0; x < w; ++x, src += 2)
                *ys++ = luma[(src[0] | src[1] << 8) & 0x3FF];
    }
    // 128 is zero colour difference, so both chroma planes are neutral.
    std::fill(frame.begin() + static_cast<std::ptrdiff_t>(kFrameMark.size() + w * h), frame.end(), uint8_t{128});
}

// Lays the planes out without the frame's line padding, leaving room in front for the mark that
// writeFrame adds. A 640 by 480 frame takes 307200 bytes as mono, twice that as mono16 and three
// times that in colour, plus the 6 of the mark.
void VideoStream::buildPlanes(const FrameView &f, std::vector<uint8_t> &frame)
{
    const size_t w = static_cast<size_t>(f.width), h = static_cast<size_t>(f.height);
    if (carrier444_ && f.bytesPerPixel <= 2)
        return buildGreyCarrier(f, frame);
    if (f.bytesPerPixel == 1) {
        frame.resize(kFrameMark.size() + w * h);
        for (int32_t y = 0; y < f.height; ++y)
            std::copy(f.line(y), f.line(y) + w, (frame.data() + kFrameMark.size()) + y * w);
        return;
    }
    if (f.bytesPerPixel == 2) {
        frame.resize(kFrameMark.size() + 2 * w * h);
        uint8_t *out = (frame.data() + kFrameMark.size());
        for (int32_t y = 0; y < f.height; ++y) {
            const uint8_t *src = f.line(y);
            for (size_t x = 0; x < w; ++x, src += 2, out += 2) {
                // Stored low byte first whatever the machine's order, unlike the rows of a PNG
                // file.
                uint16_t v = widen10(static_cast<uint16_t>(src[0] | src[1] << 8));
                out[0] = static_cast<uint8_t>(v);
                out[1] = static_cast<uint8_t>(v >> 8);
            }
        }
        return;
    }
    frame.resize(kFrameMark.size() + 3 * w * h);
    uint8_t *ys = (frame.data() + kFrameMark.size()), *cbs = ys + w * h, *crs = cbs + w * h;
    for (int32_t y = 0; y < f.height; ++y) {
        const size_t at = static_cast<size_t>(y) * w;
        bgrToYcbcrRow(f.line(y), f.bytesPerPixel, w, ys + at, cbs + at, crs + at);
    }
}

// finish joins the writer, without which destroying a running thread would end the program; an
// exception must not leave a destructor either.
VideoStream::~VideoStream()
{
    try {
        finish();
    } catch (...) {
        /* Reported by the finish of a run that goes on; not here. */
    }
}

// Returns with the lock held once at most queued frames remain or the writer has ended. writeFrame
// passes kRing - 1 to get one free slot, finish passes 0 to drain the ring.
void VideoStream::waitForWriter(std::unique_lock<std::mutex> &lock, size_t queued)
{
    /* A stop while the writer is stuck (a FIFO nobody reads on): the
     * signal may have gone to this thread; the writer gets it too, so
     * that its write ends. */
    while (!changed_.wait_for(lock, std::chrono::milliseconds(100),
                              [this, queued] { return queued_ <= queued || writerEnded_; })) {
#ifndef _WIN32
        if (platform::stopRequested() && thread_.joinable())
            pthread_kill(thread_.native_handle(), SIGINT);
#endif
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
        header_ = videoHeader(width_, height_, bytesPerPixel_, timing, carrier444_);
        // Written before the thread exists, so the header comes first and out_ has one user at a
        // time.
        out_.write(header_);
        /* Started while the first frame is converted. */
        thread_ = std::thread([this] { writer(); });
    } else if (frame.width != width_ || frame.height != height_ || frame.bytesPerPixel != bytesPerPixel_) {
        throw CliError("a video frame of another size or layout than the stream's first");
    }
    std::unique_lock<std::mutex> lock(mutex_);
    waitForWriter(lock, kRing - 1);
    if (failure_)
        std::rethrow_exception(failure_);
    /* Behind the queued frames: none of them is this one. */
    std::vector<uint8_t> &planes = planes_[(first_ + queued_) % kRing];
    // Conversion runs unlocked so the writer can go on meanwhile. The slot stays this thread's
    // because queued_ does not count it yet, and its index stays right because the writer raises
    // first_ as it lowers queued_.
    lock.unlock();
    buildPlanes(frame, planes);
    // Only after buildPlanes, which sizes the buffer.
    std::copy(kFrameMark.begin(), kFrameMark.end(), planes.begin());
    lock.lock();
    /* The writer may have failed meanwhile: nobody would take it. */
    if (failure_)
        std::rethrow_exception(failure_);
    // From here on the slot belongs to the writer.
    ++queued_;
    ++frames_;
    changed_.notify_all();
}

void VideoStream::writer()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return queued_ > 0 || ending_; });
        // ending_ alone does not stop the thread; queued frames are written first.
        if (queued_ == 0) {
            writerEnded_ = true;
            return;
        }
        // The slot counts as queued until its write is over, so writeFrame cannot refill it while
        // the lock is released.
        const std::vector<uint8_t> &planes = planes_[first_];
        lock.unlock();
        try {
            out_.write(planes.data(), planes.size());
        } catch (...) {
            lock.lock();
            failure_ = std::current_exception();
            // Dropping the remaining frames lets a thread waiting for room or for the end go on
            // and find failure_.
            queued_ = 0;
            writerEnded_ = true;
            changed_.notify_all();
            return;
        }
        lock.lock();
        first_ = (first_ + 1) % kRing;
        --queued_;
        changed_.notify_all();
    }
}

// Can be called again, as the destructor does after an explicit call: the queue is empty by then
// and the thread no longer joinable. With no frame written there is no thread to join.
void VideoStream::finish()
{
    {
        std::unique_lock<std::mutex> lock(mutex_);
        waitForWriter(lock, 0);
        ending_ = true;
        changed_.notify_all();
    }
    // Joined without the lock, which the writer needs in order to see ending_ and return.
    if (thread_.joinable())
        thread_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    if (failure_) {
        std::exception_ptr f = failure_;
        // Cleared so that an error is thrown by one finish and not by the next.
        failure_ = nullptr;
        std::rethrow_exception(f);
    }
}

} // namespace pcigrab::cli
