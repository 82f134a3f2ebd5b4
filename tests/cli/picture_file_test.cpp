/* `--picture FILE` as a user runs it: a run's own video and PNG fed back as
 * the input give the same frames again, a file's pixels land at the
 * window's position, and a video loops or holds its last frame. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <stb/stb_image.h>

#include "pictures/picture_file.h"
#include "pictures/tests/picture_files.h"
#include "program_runner.h"

namespace {

using clitest::readFile;
using clitest::runSim;
using clitest::TempDir;

/* The frames of a YUV4MPEG2 stream, each without its FRAME line. */
std::vector<std::string> framesOf(const std::string &video)
{
    std::vector<std::string> frames;
    const std::string mark = "FRAME\n";
    size_t at = video.find(mark);
    while (at != std::string::npos) {
        const size_t next = video.find(mark, at + mark.size());
        frames.push_back(
            video.substr(at + mark.size(), next == std::string::npos ? std::string::npos : next - at - mark.size()));
        at = next;
    }
    return frames;
}

struct RoundTrip {
    const char *name;
    const char *board;
    const char *format;
};

class PictureRoundTripTest : public ::testing::TestWithParam<RoundTrip> {};

/* Three frames of a continuous run as one video; that video as the input
 * of the same run gives the same stream, byte for byte. */
TEST_P(PictureRoundTripTest, ARunsVideoFedBackGivesTheSameFrames)
{
    const RoundTrip c = GetParam();
    TempDir dir;
    const std::vector<std::string> run = {"capture", "-b",           c.board,    "--format",
                                          c.format,  "--continuous", "--frames", "3"};
    std::vector<std::string> first = run, second = run;
    first.insert(first.end(), {"--picture", "box", "--video", dir.file("run.y4m")});
    second.insert(second.end(), {"--picture", dir.file("run.y4m"), "--video", dir.file("again.y4m")});
    const auto a = runSim(first);
    ASSERT_EQ(a.status, 0) << a.err;
    const auto b = runSim(second);
    ASSERT_EQ(b.status, 0) << b.err;
    EXPECT_NE(b.out.find("YUV4MPEG2 C"), std::string::npos) << b.out;
    const std::string video = readFile(dir.file("run.y4m"));
    const std::vector<std::string> frames = framesOf(video);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_NE(frames[0], frames[1]) << "the box moves: the frames must differ";
    EXPECT_TRUE(readFile(dir.file("again.y4m")) == video) << "the stream fed back differs";
}

/* A single frame as PNG, fed back, gives the same PNG. */
TEST_P(PictureRoundTripTest, ARunsPngFedBackGivesTheSamePicture)
{
    const RoundTrip c = GetParam();
    TempDir dir;
    const auto a = runSim({"capture", "-b", c.board, "--format", c.format, "-o", dir.file("f.png")});
    ASSERT_EQ(a.status, 0) << a.err;
    const auto b = runSim(
        {"capture", "-b", c.board, "--format", c.format, "--picture", dir.file("f.png"), "-o", dir.file("g.png")});
    ASSERT_EQ(b.status, 0) << b.err;
    EXPECT_TRUE(readFile(dir.file("g.png")) == readFile(dir.file("f.png")));
}

INSTANTIATE_TEST_SUITE_P(Formats, PictureRoundTripTest,
                         ::testing::Values(RoundTrip{"Grey8", "1060", "grey8"}, RoundTrip{"Grey10", "1030", "grey10"},
                                           RoundTrip{"Rgb24", "1030", "rgb24"}, RoundTrip{"Rgb32", "1022", "rgb32"}),
                         [](const auto &info) { return info.param.name; });

/* A 640 x 480 PNG stands at (64, 48) of the 768 x 576 active picture; the
 * window from (40, 30) shows black left of it and above it, then the
 * file. */
TEST(PictureFileTest, APngLandsCentredAtTheWindowsPosition)
{
    constexpr int32_t kWidth = 640, kHeight = 480, kFileX = 64, kFileY = 48, kLeft = 40, kTop = 30;
    TempDir dir;
    ASSERT_TRUE(picturefiles::writeFile(dir.file("in.png"), picturefiles::patternPng(kWidth, kHeight, 3, 8)));
    const auto r = runSim({"capture", "-b", "1030", "--format", "rgb24", "--picture", dir.file("in.png"), "--window",
                           "40,30,360,270", "-o", dir.file("out.png")});
    ASSERT_EQ(r.status, 0) << r.err;
    int w = 0, h = 0, n = 0;
    stbi_uc *p = stbi_load(dir.file("out.png").c_str(), &w, &h, &n, 3);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(w, 320);
    ASSERT_EQ(h, 240);
    int wrong = 0;
    for (int y = 0; y < h && wrong == 0; ++y)
        for (int x = 0; x < w; ++x) {
            const int fx = kLeft + x - kFileX, fy = kTop + y - kFileY;
            const bool in = fx >= 0 && fy >= 0;
            for (int c = 0; c < 3; ++c) {
                const uint8_t want = in ? picturefiles::channel(c, 0, fx, fy) : 0;
                if (p[(y * w + x) * 3 + c] != want && wrong++ == 0)
                    ADD_FAILURE() << "pixel " << x << "," << y << " channel " << c << ": "
                                  << int(p[(y * w + x) * 3 + c]) << " instead of " << int(want);
            }
        }
    stbi_image_free(p);
}

/* Five frames of a three-frame video: looping, frames 3 and 4 are 0 and
 * 1 again; holding, both are frame 2. */
TEST(PictureFileTest, AVideoLoopsOrHoldsItsLastFrame)
{
    TempDir dir;
    ASSERT_TRUE(picturefiles::writeFile(dir.file("in.y4m"), picturefiles::patternY4m(768, 576, 3, "mono")));
    const struct {
        const char *end;
        int frame3, frame4;
    } ends[] = {{"loop", 0, 1}, {"hold", 2, 2}};
    for (const auto &e : ends) {
        SCOPED_TRACE(e.end);
        const auto r =
            runSim({"capture", "-b", "1060", "--format", "grey8", "--continuous", "--frames", "5", "--picture",
                    dir.file("in.y4m"), "--picture-end", e.end, "--video", dir.file(std::string(e.end) + ".y4m")});
        ASSERT_EQ(r.status, 0) << r.err;
        const auto frames = framesOf(readFile(dir.file(std::string(e.end) + ".y4m")));
        ASSERT_EQ(frames.size(), 5u);
        EXPECT_NE(frames[0], frames[1]);
        EXPECT_NE(frames[1], frames[2]);
        EXPECT_TRUE(frames[3] == frames[static_cast<size_t>(e.frame3)]);
        EXPECT_TRUE(frames[4] == frames[static_cast<size_t>(e.frame4)]);
    }
}

/* A picture is read from a regular file; a pipe (process substitution, a
 * FIFO, /dev/stdin on a pipe) is refused with that reason before the board
 * runs, not with what a half-read stream looks like. */
TEST(PictureFileTest, APipeIsRefusedWithTheReason)
{
    const std::string sim = PCIGRAB_SIM_EXE;
    for (const std::string &command :
         {sim + " info --picture <(printf 'YUV4MPEG2 W8 H4 Cmono\\nFRAME\\n%032d' 0)",
          "printf 'YUV4MPEG2 W8 H4 Cmono\\nFRAME\\n%032d' 0 | " + sim + " info --picture /dev/stdin"}) {
        clitest::ProgramResult r = clitest::runProgram("/bin/bash", {"-c", command});
        EXPECT_EQ(r.status, 2) << command;
        EXPECT_NE(r.err.find("a pipe, FIFO or device cannot be a picture; the board reads a regular file"),
                  std::string::npos)
            << r.err;
    }
}

} // namespace
