/* `capture` as a user runs it: the PNG files it writes are read back with
 * stb's reader and compared, pixel by pixel, with the test picture at the
 * window's position in the video frame that the summary names. */
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

#include "pictures/test_pattern.h"
#include "program_runner.h"

namespace {

using clitest::numbersAfter;
using clitest::runSim;
using clitest::TempDir;
using pcigrab::sim::ActiveSize;
using pcigrab::sim::Picture;
using pcigrab::sim::PixelLayout;
using pcigrab::sim::Rgb;

constexpr ActiveSize k625{768, 576};
/* Scan offsets of types 1010, 1013 and 1014 after open, at which the
 * window's origin shows picture pixel (0, 0). (Family B's offsets show it
 * too, and its window starts at any pixel, so there the window's edges are
 * the picture's.) */
constexpr int kOffsetXA = 147, kOffsetYA = 12;

struct Png {
    int width = 0, height = 0, channels = 0;
    bool sixteen = false;
    std::vector<uint16_t> samples; /* width * height * channels */
};

Png readPng(const std::string &path)
{
    Png png;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return png;
    png.sixteen = stbi_is_16_bit_from_file(f) != 0;
    std::fseek(f, 0, SEEK_SET);
    int n = 0;
    if (png.sixteen) {
        stbi_us *p = stbi_load_from_file_16(f, &png.width, &png.height, &n, 0);
        if (p != nullptr)
            png.samples.assign(p, p + png.width * png.height * n);
        stbi_image_free(p);
    } else {
        stbi_uc *p = stbi_load_from_file(f, &png.width, &png.height, &n, 0);
        if (p != nullptr)
            png.samples.assign(p, p + png.width * png.height * n);
        stbi_image_free(p);
    }
    png.channels = n;
    std::fclose(f);
    return png;
}

/* What the PNG must hold for a picture pixel in a layout: grey as 8 bits,
 * the 10-bit word widened to 16, colour as R, G, B. */
std::vector<uint16_t> expectedSamples(PixelLayout layout, Rgb pixel)
{
    uint8_t packed[4];
    pcigrab::sim::packPixel(layout, pixel, packed);
    switch (layout) {
    case PixelLayout::Grey8:
        return {packed[0]};
    case PixelLayout::Grey10: {
        uint16_t v = static_cast<uint16_t>(packed[0] | packed[1] << 8);
        return {static_cast<uint16_t>(v << 6 | v >> 4)};
    }
    default:
        return {packed[2], packed[1], packed[0]};
    }
}

/* Counts the pixels of a PNG that differ from the picture whose first
 * pixel is picture pixel (x0, y0) of video frame `frame`. Row j is picture
 * line y = y0 + lineStep * j, scanned in field y & 1: a step of 1 for
 * frames of two fields, 2 for a single field. */
int mismatches(const Png &png, Picture picture, PixelLayout layout, uint32_t frame, int x0, int y0, std::string *first,
               ActiveSize size = k625, int lineStep = 1)
{
    int bad = 0;
    for (int j = 0; j < png.height; ++j) {
        for (int i = 0; i < png.width; ++i) {
            int y = y0 + lineStep * j;
            Rgb p = pcigrab::sim::samplePicture(picture, size, frame, static_cast<uint32_t>(y) & 1, x0 + i, y);
            std::vector<uint16_t> want = expectedSamples(layout, p);
            const uint16_t *got = &png.samples[(static_cast<size_t>(j) * png.width + i) * png.channels];
            if (!std::equal(want.begin(), want.end(), got)) {
                if (bad++ == 0 && first != nullptr)
                    *first = "pixel " + std::to_string(i) + "," + std::to_string(j) + ": got " +
                             std::to_string(got[0]) + ", expected " + std::to_string(want[0]);
            }
        }
    }
    return bad;
}

struct CaptureCase {
    const char *name;
    const char *board;
    const char *format;
    PixelLayout layout;
    int channels;
    bool sixteen;
    const char *window; /* L,T,R,B */
    const char *target; /* buffer or screen */
    int x0, y0;         /* picture pixel of the window's first pixel */
    int width, height;  /* of the PNG */
    const char *standard = "625";
    ActiveSize size = k625;
};

class CaptureTest : public ::testing::TestWithParam<CaptureCase> {};

TEST_P(CaptureTest, PngHoldsThePictureAtTheWindow)
{
    const CaptureCase &c = GetParam();
    TempDir dir;
    std::string out = dir.file("f.png");
    clitest::ProgramResult r = runSim({"capture", "--board", c.board, "--format", c.format, "--window", c.window,
                                       "--target", c.target, "--picture", "bars", "--standard", c.standard, "-o", out});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"f.png"});

    Png png = readPng(out);
    ASSERT_EQ(png.width, c.width);
    ASSERT_EQ(png.height, c.height);
    ASSERT_EQ(png.channels, c.channels);
    ASSERT_EQ(png.sixteen, c.sixteen);

    std::vector<int> frame = numbersAfter(r.out, "video frame");
    ASSERT_EQ(frame.size(), 1u) << r.out;
    EXPECT_EQ(numbersAfter(r.out, "first pixel at picture"), (std::vector<int>{c.x0, c.y0})) << r.out;
    std::string first;
    EXPECT_EQ(
        mismatches(png, Picture::ColourBars, c.layout, static_cast<uint32_t>(frame[0]), c.x0, c.y0, &first, c.size), 0)
        << first << "\n"
        << r.out;
    EXPECT_NE(r.out.find("DMA       0 faults"), std::string::npos) << r.out;
}

/* Family A counts the window's start in steps of 4 pixels and 4 lines:
 * the window's first pixel is the picture pixel at the rounded start. */
constexpr int familyAStart(int offset, int edge)
{
    return ((offset + edge) & ~3) - offset;
}

INSTANTIATE_TEST_SUITE_P(
    Boards, CaptureTest,
    ::testing::Values(CaptureCase{"B1030Grey10", "1030", "grey10", PixelLayout::Grey10, 1, true, "100,50,740,530",
                                  "buffer", 100, 50, 640, 480},
                      CaptureCase{"B1030Rgb24", "1030", "rgb24", PixelLayout::Rgb24, 3, false, "64,48,704,528",
                                  "buffer", 64, 48, 640, 480},
                      CaptureCase{"B1022Rgb32", "1022", "rgb32", PixelLayout::Rgb32, 3, false, "33,18,353,258",
                                  "buffer", 33, 18, 320, 240},
                      CaptureCase{"B1022Rgb24", "1022", "1", PixelLayout::Rgb24, 3, false, "200,100,520,340", "buffer",
                                  200, 100, 320, 240},
                      CaptureCase{"B3012Rgb24", "3012", "rgb24", PixelLayout::Rgb24, 3, false, "8,10,328,250", "buffer",
                                  8, 10, 320, 240},
                      CaptureCase{"B1060Grey8", "1060", "grey8", PixelLayout::Grey8, 1, false, "120,60,440,300",
                                  "buffer", 120, 60, 320, 240},
                      CaptureCase{"A1010Grey8", "1010", "grey8", PixelLayout::Grey8, 1, false, "96,48,736,528",
                                  "buffer", familyAStart(kOffsetXA, 96), familyAStart(kOffsetYA, 48), 640, 480},
                      CaptureCase{"B1022Lines525", "1022", "grey8", PixelLayout::Grey8, 1, false, "20,30,340,270",
                                  "buffer", 20, 30, 320, 240, "525", ActiveSize{640, 480}},
                      CaptureCase{"B1030ScreenRgb32", "1030", "rgb32", PixelLayout::Rgb32, 3, false, "40,30,360,270",
                                  "screen", 40, 30, 320, 240}),
    [](const ::testing::TestParamInfo<CaptureCase> &info) { return std::string(info.param.name); });

/* The default window and rectangle work whatever the standard, scan mode
 * and target: a picture of the lines there are, every row of it written
 * (each row of the colour bars has its white bar). */
struct DefaultCase {
    const char *name;
    std::vector<std::string> args;
    int width, height;
};

class DefaultsTest : public ::testing::TestWithParam<DefaultCase> {};

TEST_P(DefaultsTest, EveryRowOfTheDefaultPictureIsWritten)
{
    const DefaultCase &c = GetParam();
    TempDir dir;
    std::vector<std::string> args = {"capture", "-q", "-o", dir.file("f.png")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    clitest::ProgramResult r = runSim(args);
    ASSERT_EQ(r.status, 0) << r.err;
    Png png = readPng(dir.file("f.png"));
    ASSERT_EQ(png.width, c.width);
    ASSERT_EQ(png.height, c.height);
    int blankRows = 0;
    for (int y = 0; y < png.height; ++y) {
        const uint16_t *row = &png.samples[static_cast<size_t>(y) * png.width * png.channels];
        blankRows += std::all_of(row, row + png.width * png.channels, [](uint16_t v) { return v == 0; });
    }
    EXPECT_EQ(blankRows, 0) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Defaults, DefaultsTest,
    ::testing::Values(DefaultCase{"Lines525", {"--standard", "525"}, 672, 480},
                      DefaultCase{"Lines525On1013", {"-b", "1013", "--standard", "525"}, 676, 480},
                      DefaultCase{"OneField", {"--scan-mode", "0"}, 768, 288},
                      DefaultCase{"OneFieldOn1010", {"-b", "1010", "--scan-mode", "0"}, 768, 288},
                      DefaultCase{"OneField525", {"--scan-mode", "0", "--standard", "525"}, 672, 240},
                      DefaultCase{"ScreenOnTheDefaultBoard", {"--target", "screen"}, 768, 576},
                      DefaultCase{"ScreenOn3012", {"-b", "3012", "--target", "screen"}, 768, 576}),
    [](const ::testing::TestParamInfo<DefaultCase> &info) { return std::string(info.param.name); });

/* A ring acquisition fills one frame slot per frame; a continuous run is
 * pictured once per frame period. Each PNG holds its own video frame of
 * the moving box, so a frame written to the wrong slot, or twice, shows. */
struct RunCase {
    const char *name;
    const char *mode;
    const char *board;
    const char *format;
    PixelLayout layout;
    int x0, y0; /* picture pixel of the window's first pixel */
};

class FrameRunTest : public ::testing::TestWithParam<RunCase> {};

TEST_P(FrameRunTest, EachPngHoldsItsOwnFrame)
{
    TempDir dir;
    const int kFrames = 3;
    const RunCase &c = GetParam();
    clitest::ProgramResult r =
        runSim({"capture", "--board", c.board, "--format", c.format, "--picture", "box", "--window", "16,8,336,248",
                "--frames", std::to_string(kFrames), c.mode, "-o", dir.file("run.png")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"run-0.png", "run-1.png", "run-2.png"}));
    std::vector<int> frames = numbersAfter(r.out, "video frame");
    ASSERT_EQ(frames.size(), static_cast<size_t>(kFrames)) << r.out;
    for (int i = 0; i < kFrames; ++i) {
        if (i > 0) {
            EXPECT_EQ(frames[i], frames[i - 1] + 1) << r.out;
        }
        Png png = readPng(dir.file("run-" + std::to_string(i) + ".png"));
        ASSERT_EQ(png.width, 320);
        ASSERT_EQ(png.height, 240);
        std::string first;
        EXPECT_EQ(mismatches(png, Picture::MovingBox, c.layout, static_cast<uint32_t>(frames[i]), c.x0, c.y0, &first),
                  0)
            << "frame " << i << ": " << first;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, FrameRunTest,
    ::testing::Values(RunCase{"Ring1030", "--ring", "1030", "grey8", PixelLayout::Grey8, 16, 8},
                      RunCase{"Ring1010", "--ring", "1010", "grey8", PixelLayout::Grey8, familyAStart(kOffsetXA, 16),
                              familyAStart(kOffsetYA, 8)},
                      RunCase{"Continuous1030", "--continuous", "1030", "grey10", PixelLayout::Grey10, 16, 8},
                      RunCase{"Continuous1022", "--continuous", "1022", "grey8", PixelLayout::Grey8, 16, 8}),
    [](const ::testing::TestParamInfo<RunCase> &info) { return std::string(info.param.name); });

/* The level controls reach the decoder and change what is captured: a
 * higher level 2 on a 1030 brightens the grey ramp. */
TEST(CaptureLevels, Level2ChangesThePicture)
{
    TempDir dir;
    auto meanOf = [&](const char *level) {
        std::string out = dir.file(std::string("l") + level + ".png");
        clitest::ProgramResult r = runSim(
            {"capture", "--board", "1030", "--format", "grey8", "--picture", "ramp", "--level2", level, "-o", out});
        EXPECT_EQ(r.status, 0) << r.err;
        Png png = readPng(out);
        double sum = 0;
        for (uint16_t v : png.samples)
            sum += v;
        return png.samples.empty() ? 0.0 : sum / static_cast<double>(png.samples.size());
    };
    double low = meanOf("60"), high = meanOf("200");
    EXPECT_NE(low, high);
}

} // namespace

namespace {

/* Scan mode 0 takes one field: every other picture line, starting on the
 * line of the window's top or the one below, whichever field came first. */
TEST(CaptureOneField, RowsAreTheLinesOfOneField)
{
    TempDir dir;
    clitest::ProgramResult r = runSim({"capture", "--board", "1030", "--format", "grey8", "--scan-mode", "0",
                                       "--window", "64,48,704,288", "--rect", "0,0,640,240", "-o", dir.file("f.png")});
    ASSERT_EQ(r.status, 0) << r.err;
    Png png = readPng(dir.file("f.png"));
    ASSERT_EQ(png.width, 640);
    ASSERT_EQ(png.height, 240);
    std::vector<int> frame = numbersAfter(r.out, "video frame");
    std::vector<int> first = numbersAfter(r.out, "first pixel at picture");
    ASSERT_EQ(frame.size(), 1u) << r.out;
    ASSERT_EQ(first.size(), 2u) << r.out;
    EXPECT_EQ(first[0], 64);
    EXPECT_TRUE(first[1] == 48 || first[1] == 49) << r.out;
    std::string bad;
    EXPECT_EQ(mismatches(png, Picture::ColourBars, PixelLayout::Grey8, static_cast<uint32_t>(frame[0]), first[0],
                         first[1], &bad, k625, 2),
              0)
        << bad;
}

/* Faults of the board reach the summary and end the run with a message
 * and exit status 1 when they damaged the picture. */
TEST(CaptureFaults, DmaOutsideHostMemoryIsCountedAndNothingIsWritten)
{
    TempDir dir;
    clitest::ProgramResult r =
        runSim({"capture", "--board", "1030", "--format", "grey8", "--fault", "dma-outside", "-o", dir.file("f.png")});
    ASSERT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("fell outside host memory"), std::string::npos) << r.err;
    EXPECT_TRUE(std::regex_search(r.out, std::regex("DMA +[1-9][0-9]* faults \\(lines outside host memory"))) << r.out;
    Png png = readPng(dir.file("f.png"));
    ASSERT_FALSE(png.samples.empty());
    EXPECT_TRUE(std::all_of(png.samples.begin(), png.samples.end(), [](uint16_t v) { return v == 0; }));
}

TEST(CaptureFaults, ALevelWriteTheDeviceDidNotTakeEndsTheRunWithStatus1)
{
    TempDir dir;
    clitest::ProgramResult r =
        runSim({"capture", "-q", "-b", "1013", "--level2", "90", "--fault", "bus-no-ack", "-o", dir.file("f.png")});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("did not acknowledge a level write"), std::string::npos) << r.err;
    r = runSim({"capture", "-q", "-b", "1013", "--level2", "90", "-o", dir.file("f.png")});
    EXPECT_EQ(r.status, 0) << r.err;
}

TEST(CaptureFaults, AnAcquisitionThatNeverEndsFailsWithoutAFile)
{
    for (const char *board : {"1010", "1030"}) {
        TempDir dir;
        clitest::ProgramResult r =
            runSim({"capture", "--board", board, "--fault", "isr-never-ends", "-o", dir.file("f.png")});
        EXPECT_EQ(r.status, 1) << board;
        EXPECT_NE(r.err.find("the acquisition did not end within"), std::string::npos) << r.err;
        EXPECT_TRUE(dir.entries().empty()) << board;
    }
}

/* Numbers on the command line are decimal, as in scripts and --window:
 * a leading zero does not make them octal. */
TEST(CaptureNumbers, ALeadingZeroIsDecimal)
{
    TempDir dir;
    clitest::ProgramResult r = runSim({"--call-limit", "09", "capture", "-q", "-n", "010", "--input", "03",
                                       "--buffer-frames", "08", "--level2", "0100", "-o", dir.file("f.png")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(dir.entries().size(), 10u);
    EXPECT_NE(r.out.find("input 3"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("frames    10 single acquisitions"), std::string::npos) << r.out;
}

} // namespace
