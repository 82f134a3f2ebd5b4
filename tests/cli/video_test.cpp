/* The --video stream as ffmpeg reads it: the frame count, the size, and
 * every sample equal to the test picture (grey exactly, 10-bit grey
 * widened as in the PNG, colour exactly the stream's Y'CbCr of the
 * picture's colour). */
#include <gtest/gtest.h>

#include <regex>

#include "../../tools/pcigrab-sim/outputs/video_stream.h"
#include "pictures/test_pattern.h"
#include "program_runner.h"

namespace {

using clitest::numbersAfter;
using clitest::runSim;
using clitest::TempDir;
using pcigrab::sim::PixelLayout;
using pcigrab::sim::Rgb;

// One row of the parameter tables below. The rows fill it by position, so a new member has to go
// after the existing ones or every row must change; picture comes last so that a row can leave it
// out. Width, height and frames must agree with both the args and the header, because the expected
// byte count is worked out from them.
struct VideoCase {
    const char *name;
    std::vector<std::string> args;
    const char *ffmpegFormat; /* the raw samples ffmpeg is asked for */
    PixelLayout layout;
    const char *header; /* what the stream header says */
    int width, height, frames;
    // Size of the source picture handed to samplePicture, which is separate from the stream's
    // size: the 525-line row reads a 672 x 480 stream against a 640 x 480 picture.
    pcigrab::sim::ActiveSize picture = {768, 576};
};

bool isGrey(PixelLayout layout)
{
    return layout == PixelLayout::Grey8 || layout == PixelLayout::Grey10;
}

/* The samples a reader gives for one picture pixel; carrier: grey in the
 * 4:4:4 carrier. */
std::vector<uint8_t> expected(PixelLayout layout, Rgb p, int plane, bool carrier = false)
{
    // Four bytes hold the widest layout, Rgb32. Expectations start from the packed bytes, not from
    // p itself, so they carry whatever precision the layout keeps.
    uint8_t packed[4];
    pcigrab::sim::packPixel(layout, p, packed);
    if (carrier && isGrey(layout)) {
        // Brings ten bits down to eight, rounded to the nearest value: bytes 0x00, 0x02 make 512,
        // and (512 * 255 + 511) / 1023 = 128; full scale 1023 gives 255.
        int v = layout == PixelLayout::Grey8 ? packed[0] : ((packed[0] | packed[1] << 8) * 255 + 511) / 1023;
        // Only plane 0 carries the grey, mapped by greyLuma; both chroma planes stay at the
        // neutral 128.
        return {plane == 0 ? pcigrab::cli::greyLuma(static_cast<uint8_t>(v)) : uint8_t{128}};
    }
    switch (layout) {
    case PixelLayout::Grey8:
        return {packed[0]};
    case PixelLayout::Grey10: {
        uint16_t v = pcigrab::cli::widen10(static_cast<uint16_t>(packed[0] | packed[1] << 8));
        // Low byte first, to match the gray16le samples asked of ffmpeg. This is the one case that
        // returns two bytes, and the caller compares as many bytes as are returned.
        return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    }
    default: {
        // The packed bytes lie in the order B, G, R, while toYcbcr takes red first, hence the
        // descending indices.
        pcigrab::cli::Ycbcr c = pcigrab::cli::toYcbcr(packed[2], packed[1], packed[0]);
        return {plane == 0 ? c.y : plane == 1 ? c.cb : c.cr};
    }
    }
}

/* Every frame of the decoded samples (planar, frame after frame) is the
 * test picture at the frames and first pixel the summary names. */
void expectFramesAreThePicture(const VideoCase &c, const std::string &decoded, const std::string &summary, bool carrier)
{
    // The condition groups as (not grey, or carrier): only grey outside the carrier has a single
    // plane.
    const int planes = !isGrey(c.layout) || carrier ? 3 : 1;
    // Must equal the length of the vector expected() returns: two bytes for plain Grey10, one for
    // everything else, the carrier's 8-bit grey included.
    const size_t sampleBytes = c.layout == PixelLayout::Grey10 && !carrier ? 2 : 1;
    const size_t planeBytes = static_cast<size_t>(c.width) * c.height * sampleBytes;
    // This has to hold before the loops run, as they index the decoded bytes without further
    // checks. For 256 x 128 Grey10 a plane is 256 * 128 * 2 = 65536 bytes, so two frames need
    // 131072.
    ASSERT_EQ(decoded.size(), planeBytes * planes * c.frames) << "frames of " << c.width << " x " << c.height;

    // The frame numbers come from the program's own summary, so the comparison does not assume
    // that the captured frames start at zero or follow one another.
    std::vector<int> frames = numbersAfter(summary, "video frame");
    std::vector<int> first = numbersAfter(summary, "first pixel at picture");
    ASSERT_EQ(frames.size(), static_cast<size_t>(c.frames)) << summary;
    ASSERT_EQ(first.size(), 2u) << summary;
    for (int f = 0; f < c.frames; ++f) {
        // Mismatches are counted and reported once per frame; an expectation on each sample could
        // print hundreds of thousands of failures for one bad frame.
        int bad = 0;
        const uint8_t *base = reinterpret_cast<const uint8_t *>(decoded.data()) + f * planeBytes * planes;
        for (int plane = 0; plane < planes; ++plane)
            for (int j = 0; j < c.height; ++j)
                for (int i = 0; i < c.width; ++i) {
                    int y = first[1] + j;
                    Rgb p = pcigrab::sim::samplePicture(pcigrab::sim::Picture::ColourBars, c.picture,
                                                        static_cast<uint32_t>(frames[f]), static_cast<uint32_t>(y) & 1,
                                                        first[0] + i, y);
                    std::vector<uint8_t> want = expected(c.layout, p, plane, carrier);
                    // Planes follow one another within a frame, with rows packed without padding.
                    // In a 256-wide Grey10 frame, row 1, column 2 lies (256 + 2) * 2 = 516 bytes
                    // into its plane.
                    const uint8_t *got =
                        base + plane * planeBytes + (static_cast<size_t>(j) * c.width + i) * sampleBytes;
                    bad += !std::equal(want.begin(), want.end(), got);
                }
        EXPECT_EQ(bad, 0) << "frame " << f;
    }
}

class VideoTest : public ::testing::TestWithParam<VideoCase> {};

TEST_P(VideoTest, FfmpegReadsEveryFrameAsThePicture)
{
    const VideoCase &c = GetParam();
    std::string ffmpeg = clitest::findOnPath("ffmpeg");
    // A missing ffmpeg fails the test instead of skipping it, so the stream cannot go unchecked
    // unnoticed.
    ASSERT_FALSE(ffmpeg.empty()) << "Debian's ffmpeg is needed (scripts/bootstrap installs it)";
    TempDir dir;
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-q", "--video", dir.file("v.y4m")});
    clitest::ProgramResult r = runSim(args);
    ASSERT_EQ(r.status, 0) << r.err;
    // Checked while the program's output is the only thing that can be in the directory.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"v.y4m"}) << "--video alone writes no PNG";
    const std::string stream = clitest::readFile(dir.file("v.y4m"));
    EXPECT_EQ(stream.substr(0, stream.find('\n')), c.header);

    // The pixel format asked for has the same sampling and depth as the stream, so ffmpeg has no
    // conversion to do and exact equality can be demanded. The samples arrive on standard output,
    // and errors on standard error.
    clitest::ProgramResult d = clitest::runProgram(
        ffmpeg, {"-v", "error", "-i", dir.file("v.y4m"), "-f", "rawvideo", "-pix_fmt", c.ffmpegFormat, "-"});
    ASSERT_EQ(d.status, 0) << d.err;
    expectFramesAreThePicture(c, d.out, r.out, false);
}

// The lambda turns each row's name into the test's name, so names must be unique within the suite
// and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Streams, VideoTest,
    ::testing::Values(VideoCase{"Grey8",
                                {"capture", "-b", "1022", "--format", "grey8", "-n", "3", "--window", "0,0,320,240"},
                                "gray",
                                PixelLayout::Grey8,
                                "YUV4MPEG2 W320 H240 F25:1 It A1:1 Cmono",
                                320,
                                240,
                                3},
                      VideoCase{"Grey10",
                                {"capture", "-b", "1030", "--format", "grey10", "-n", "2", "--continuous", "--window",
                                 "0,0,256,128"},
                                "gray16le",
                                PixelLayout::Grey10,
                                "YUV4MPEG2 W256 H128 F25:1 It A1:1 Cmono16",
                                256,
                                128,
                                2},
                      VideoCase{"Rgb32",
                                {"capture", "-b", "1030", "--format", "rgb32", "-n", "2", "--continuous"},
                                "yuv444p",
                                PixelLayout::Rgb32,
                                "YUV4MPEG2 W768 H576 F25:1 It A1:1 C444",
                                768,
                                576,
                                2},
                      /* More frames than the writer's ring holds, and more
                       * than the bytes a file is sent on to its disk by. */
                      VideoCase{"Rgb32ManyFrames",
                                {"capture", "-b", "1030", "--format", "rgb32", "-n", "12", "--continuous"},
                                "yuv444p",
                                PixelLayout::Rgb32,
                                "YUV4MPEG2 W768 H576 F25:1 It A1:1 C444",
                                768,
                                576,
                                12},
                      VideoCase{"Rgb24Under525Lines",
                                {"capture", "-b", "1022", "--format", "rgb24", "--standard", "525", "-n", "2"},
                                "yuv444p",
                                PixelLayout::Rgb24,
                                "YUV4MPEG2 W672 H480 F30000:1001 It A1:1 C444",
                                672,
                                480,
                                2,
                                {640, 480}}),
    [](const ::testing::TestParamInfo<VideoCase> &info) { return std::string(info.param.name); });

/* GStreamer's y4mdec reads C444 only: colour as it always is, grey in the
 * 4:4:4 carrier of --video-chroma 444. */
class GstreamerTest : public ::testing::TestWithParam<VideoCase> {};

// Follows the same path as the ffmpeg test, but the decoded samples go through a file, v.yuv, and
// are compared as three 8-bit planes for grey too.
TEST_P(GstreamerTest, Y4mdecReadsEveryFrameAsThePicture)
{
    const VideoCase &c = GetParam();
    std::string gst = clitest::findOnPath("gst-launch-1.0");
    ASSERT_FALSE(gst.empty()) << "Debian's gstreamer1.0-tools is needed (scripts/bootstrap installs it)";
    TempDir dir;
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-q", "--video", dir.file("v.y4m")});
    clitest::ProgramResult r = runSim(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string stream = clitest::readFile(dir.file("v.y4m"));
    EXPECT_EQ(stream.substr(0, stream.find('\n')), c.header);
    // The caps between y4mdec and filesink pin the output to planar 4:4:4, so another format fails
    // to link instead of being written. GStreamer pads Y444 rows to a multiple of four bytes; the
    // widths used here are such multiples, which the unpadded indexing in
    // expectFramesAreThePicture relies on.
    clitest::ProgramResult d =
        clitest::runProgram(gst, {"-q", "filesrc", "location=" + dir.file("v.y4m"), "!", "y4mdec", "!",
                                  "video/x-raw,format=Y444", "!", "filesink", "location=" + dir.file("v.yuv")});
    ASSERT_EQ(d.status, 0) << d.out << d.err;
    // Passing true is right for the colour rows as well: they have three one-byte planes either
    // way, and expected() looks at the carrier flag only for grey.
    expectFramesAreThePicture(c, clitest::readFile(dir.file("v.yuv")), r.out, true);
}

// The Grey10 row names neither board nor format, so it also depends on the program's defaults
// yielding 10-bit grey. The Rgb24 row asks for 444 explicitly and expects the same C444 header
// that the Rgb32 row gets without asking.
INSTANTIATE_TEST_SUITE_P(
    Streams, GstreamerTest,
    ::testing::Values(VideoCase{"Grey8",
                                {"capture", "-b", "1022", "--format", "grey8", "-n", "3", "--window", "0,0,320,240",
                                 "--video-chroma", "444"},
                                "",
                                PixelLayout::Grey8,
                                "YUV4MPEG2 W320 H240 F25:1 It A1:1 C444",
                                320,
                                240,
                                3},
                      VideoCase{"Grey10",
                                {"capture", "--video-chroma", "444", "-n", "2", "--window", "0,0,256,128"},
                                "",
                                PixelLayout::Grey10,
                                "YUV4MPEG2 W256 H128 F25:1 It A1:1 C444",
                                256,
                                128,
                                2},
                      VideoCase{"Rgb32",
                                {"capture", "-b", "1030", "--format", "rgb32", "-n", "2", "--continuous"},
                                "",
                                PixelLayout::Rgb32,
                                "YUV4MPEG2 W768 H576 F25:1 It A1:1 C444",
                                768,
                                576,
                                2},
                      VideoCase{"Rgb24",
                                {"capture", "-b", "1022", "--format", "rgb24", "-n", "2", "--video-chroma", "444"},
                                "",
                                PixelLayout::Rgb24,
                                "YUV4MPEG2 W768 H576 F25:1 It A1:1 C444",
                                768,
                                576,
                                2}),
    [](const ::testing::TestParamInfo<VideoCase> &info) { return std::string(info.param.name); });

} // namespace
