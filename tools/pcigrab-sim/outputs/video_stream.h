/* The frames of a run as one YUV4MPEG2 stream, which ffmpeg, GStreamer and
 * mpv read as it stands:
 *
 *   8-bit grey        C mono     the samples as the board wrote them
 *   10-bit grey       C mono16   16-bit little-endian samples, the 10 bits
 *                                widened as in the PNG (v << 6 | v >> 4)
 *   24/32-bit colour  C444       Y'CbCr 4:4:4, BT.601 studio range:
 *     Y  = 16  + ((  66 R + 129 G +  25 B + 128) >> 8)
 *     Cb = 128 + (( -38 R -  74 G + 112 B + 128) >> 8)
 *     Cr = 128 + (( 112 R -  94 G -  18 B + 128) >> 8)
 *
 * With the 4:4:4 carrier (--video-chroma 444), grey is written as C444 as
 * well: Y as the colour conversion makes it of R = G = B = the grey (10-bit
 * grey rounded to 8 bits first), Cb = Cr = 128. That is the one form every
 * reader takes, GStreamer's y4mdec among them, which reads no C mono.
 *
 * The header says the frame rate of the standard (25 or 30000/1001 frames
 * of two fields, twice that for one-field pictures) and whether a picture
 * holds two interlaced fields and which of them comes first. */
#ifndef PCIGRAB_TOOLS_VIDEO_STREAM_H
#define PCIGRAB_TOOLS_VIDEO_STREAM_H

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "output_file.h"
#include "png_image.h"

namespace pcigrab::cli {

struct VideoTiming {
    uint32_t rateNumerator = 25;
    uint32_t rateDenominator = 1;
    /* 'p' one field or progressive, 't' top (even) field first, 'b'
     * bottom field first. */
    char interlace = 'p';
};

/* The rate and interlacing of pictures of a standard (0: 625 lines,
 * 1: 525 lines) in a scan mode of one or two fields. */
VideoTiming videoTiming(int32_t standard, bool twoFields, bool evenFieldFirst);

/* The stream header of frames of this size and layout. */
std::string videoHeader(int32_t width, int32_t height, uint8_t bytesPerPixel, const VideoTiming &timing,
                        bool carrier444 = false);

/* The luma of grey level g as the colour conversion makes it. */
uint8_t greyLuma(uint8_t g);

/* The frames are converted on the caller's thread and written on a thread
 * of the stream's own. A few frames wait converted in a ring, so that the
 * writer goes from one write to the next without waiting for the caller,
 * who converts and takes the board's next frames meanwhile: the stream
 * goes at the speed of its sink. (Converting a frame takes about a third
 * of the time writing it does; sharing it out among threads made it
 * slower, the frame's bytes moving between cores.) */
class VideoStream {
  public:
    /* carrier444: grey as C444 too. */
    explicit VideoStream(OutputFile &out, bool carrier444 = false) : out_(out), carrier444_(carrier444) {}
    /* Waits for the frame being written (see finish). */
    ~VideoStream();
    VideoStream(const VideoStream &) = delete;
    VideoStream &operator=(const VideoStream &) = delete;

    /* The first frame fixes size, layout and timing; throws CliError when
     * a later one differs, and what writing an earlier frame threw. */
    void writeFrame(const FrameView &frame, const VideoTiming &timing);
    /* Every frame handed over written, the writer ended; throws what
     * writing threw. Before the file's commit. */
    void finish();
    /* Frames handed over to be written. */
    uint32_t frames() const { return frames_; }

  private:
    void buildPlanes(const FrameView &frame, std::vector<uint8_t> &planes);
    void buildGreyCarrier(const FrameView &frame, std::vector<uint8_t> &planes);
    void writer();
    /* Until at most `queued` frames wait for the writer. */
    void waitForWriter(std::unique_lock<std::mutex> &lock, size_t queued);

    OutputFile &out_;
    const bool carrier444_;
    std::string header_;
    int32_t width_ = 0, height_ = 0;
    uint8_t bytesPerPixel_ = 0;
    uint32_t frames_ = 0;

    /* Frames of "FRAME\n" and the planes, written in turn: queued_ of them
     * from first_ on wait for or are in the write, one more may be being
     * converted. */
    static constexpr size_t kRing = 8;
    std::vector<uint8_t> planes_[kRing];
    std::mutex mutex_;
    std::condition_variable changed_;
    size_t first_ = 0, queued_ = 0;
    bool ending_ = false;
    bool writerEnded_ = false; /* no frame queued is written any more */
    std::exception_ptr failure_;
    std::thread thread_;
};

/* One colour pixel to Y'CbCr as above. */
struct Ycbcr {
    uint8_t y, cb, cr;
};
constexpr Ycbcr toYcbcr(int r, int g, int b)
{
    return {static_cast<uint8_t>(16 + ((66 * r + 129 * g + 25 * b + 128) >> 8)),
            static_cast<uint8_t>(128 + ((-38 * r - 74 * g + 112 * b + 128) >> 8)),
            static_cast<uint8_t>(128 + ((112 * r - 94 * g - 18 * b + 128) >> 8))};
}

/* A line of w pixels of 3 or 4 bytes (B, G, R, unused) into the three
 * planes, each pixel as toYcbcr gives it. */
void bgrToYcbcrRow(const uint8_t *src, int bytesPerPixel, size_t w, uint8_t *ys, uint8_t *cbs, uint8_t *crs);

} // namespace pcigrab::cli

#endif
