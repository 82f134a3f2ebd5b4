/* Picture files as the board reads them: every pixel of a PNG or a video
 * as the file says, Y'CbCr back to colours that convert forth again, the
 * placement in the active picture, and every kind of bad file refused
 * with its reason. */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "pictures/picture_file.h"
#include "pictures/tests/picture_files.h"

namespace pcigrab::sim {
namespace {

using picturefiles::channel;

/* A file in the test's own temporary folder, removed at the end. */
class TempFile {
  public:
    // The process id keeps test processes running side by side out of each other's files. Within
    // one process two live objects with the same name would share one path, so each test uses its
    // own object and lets it go before the next.
    explicit TempFile(const std::string &name)
        : path_(std::string(::testing::TempDir()) + "/" + std::to_string(::getpid()) + "-" + name)
    {
    }
    // The result of remove is ignored on purpose: the case of a missing file asks for the path and
    // writes nothing, so there may be nothing to remove.
    ~TempFile() { std::remove(path_.c_str()); }
    template <typename Bytes> const std::string &with(const Bytes &bytes)
    {
        // A failed write is recorded but does not stop the test. The reference returned is to the
        // member, so it lasts only as long as this object.
        EXPECT_TRUE(picturefiles::writeFile(path_, bytes));
        return path_;
    }
    const std::string &path() const { return path_; }

  private:
    std::string path_;
};

// Returns null after recording the reader's reason as a failure. EXPECT lets the function go on to
// return, so a caller must ASSERT the result before using it.
std::shared_ptr<const PictureFile> read(const std::string &path)
{
    std::string error;
    auto file = readPictureFile(path, &error);
    EXPECT_TRUE(file) << error;
    return file;
}

// The channels and depth choose the PNG that is made, and kind is the exact text the reader must
// then give for it.
struct PngCase {
    const char *name;
    int channels, depth;
    const char *kind;
    bool interlaced = false; /* Adam7 */
};

class PngReadTest : public ::testing::TestWithParam<PngCase> {};

TEST_P(PngReadTest, EveryPixelIsTheFilesUpperEightBits)
{
    const PngCase c = GetParam();
    // Neither side is a multiple of 8, so the Adam7 passes end in partly filled blocks: across 37
    // pixels the first pass takes 5 (0, 8 to 32), the fifth 19 and the sixth 18.
    constexpr int32_t kWidth = 37, kHeight = 23;
    TempFile f("p.png");
    auto file = read(f.with(picturefiles::patternPng(kWidth, kHeight, c.channels, c.depth, c.interlaced)));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->width(), kWidth);
    EXPECT_EQ(file->height(), kHeight);
    EXPECT_EQ(file->frames(), 1u);
    EXPECT_EQ(file->kind(), c.kind);
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) {
            // Of a 16-bit sample the upper byte alone is expected, cut and not rounded. At x = 5,
            // y = 0 the file holds 15 above a lower byte of 5 * 37 = 185; rounding would give 16,
            // and 15 is wanted.
            const Rgb want = c.channels == 1 ? Rgb{channel(0, 0, x, y), channel(0, 0, x, y), channel(0, 0, x, y)}
                                             : Rgb{channel(0, 0, x, y), channel(1, 0, x, y), channel(2, 0, x, y)};
            ASSERT_EQ(file->pixel(0, x, y), want) << x << "," << y;
        }
}

INSTANTIATE_TEST_SUITE_P(Kinds, PngReadTest,
                         ::testing::Values(PngCase{"Grey8", 1, 8, "8-bit grey PNG"},
                                           PngCase{"Grey16", 1, 16, "16-bit grey PNG"},
                                           PngCase{"Rgb8", 3, 8, "8-bit RGB PNG"},
                                           PngCase{"Rgb16", 3, 16, "16-bit RGB PNG"},
                                           PngCase{"Grey8Interlaced", 1, 8, "8-bit grey PNG", true},
                                           PngCase{"Rgb16Interlaced", 3, 16, "16-bit RGB PNG", true}),
                         [](const auto &info) { return info.param.name; });

class Y4mReadTest : public ::testing::TestWithParam<const char *> {};

TEST_P(Y4mReadTest, EveryFrameReadsAsTheFileSays)
{
    const std::string colour = GetParam();
    constexpr int32_t kWidth = 31, kHeight = 17;
    constexpr uint32_t kFrames = 3;
    TempFile f("v.y4m");
    auto file = read(f.with(picturefiles::patternY4m(kWidth, kHeight, kFrames, colour)));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->frames(), kFrames);
    // The count is spelled out in this text, so it has to change along with kFrames.
    EXPECT_EQ(file->kind(), "YUV4MPEG2 C" + colour + " video of 3 frames");
    for (uint32_t n = 0; n < kFrames; ++n)
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = 0; x < kWidth; ++x) {
                const Rgb got = file->pixel(n, x, y);
                if (colour == "444") {
                    /* The colour read converts forth to the file's samples. */
                    uint8_t want[3], again[3];
                    picturefiles::toYcbcr(channel(0, n, x, y), channel(1, n, x, y), channel(2, n, x, y), want);
                    picturefiles::toYcbcr(got.r, got.g, got.b, again);
                    ASSERT_TRUE(want[0] == again[0] && want[1] == again[1] && want[2] == again[2])
                        << "frame " << n << " at " << x << "," << y;
                } else {
                    // The grey sample is expected as it stands, not stretched from a video range
                    // of 16 to 235. For mono16 this is the second byte of each pair, as patternY4m
                    // writes the lower byte first.
                    const uint8_t v = channel(0, n, x, y);
                    ASSERT_EQ(got, (Rgb{v, v, v})) << "frame " << n << " at " << x << "," << y;
                }
            }
}

INSTANTIATE_TEST_SUITE_P(Colours, Y4mReadTest, ::testing::Values("mono", "mono16", "444"), [](const auto &info) {
    return std::string(info.param) == "mono" ? "Mono" : std::string(info.param) == "mono16" ? "Mono16" : "Ycbcr444";
});

TEST(YcbcrTest, EveryColourReadsBackAsOneThatWritesTheSameSamples)
{
    // All 16,777,216 colours are tried. The colours themselves can't be compared, because several
    // share the same samples: (0, 0, 0) and (1, 0, 0) both convert to 16, 128, 128. So it is the
    // samples that must survive the way back and forth.
    for (int r = 0; r < 256; ++r)
        for (int g = 0; g < 256; ++g)
            for (int b = 0; b < 256; ++b) {
                uint8_t ycc[3], again[3];
                picturefiles::toYcbcr(r, g, b, ycc);
                const Rgb back = fromYcbcr(ycc[0], ycc[1], ycc[2]);
                picturefiles::toYcbcr(back.r, back.g, back.b, again);
                ASSERT_TRUE(ycc[0] == again[0] && ycc[1] == again[1] && ycc[2] == again[2])
                    << r << "," << g << "," << b;
            }
}

TEST(YcbcrTest, SamplesNoColourWritesTakeTheClampedInverse)
{
    // toYcbcr writes a luma from 16 (black) to 235 (white), so 0 and 255 lie outside it and must
    // be held at black and white.
    EXPECT_EQ(fromYcbcr(0, 128, 128), (Rgb{0, 0, 0}));
    EXPECT_EQ(fromYcbcr(255, 128, 128), (Rgb{255, 255, 255}));
    // By the usual BT.601 factors red is 1.596 * 127 = 202.7, rounded to 203. Green falls below
    // zero and is held at 0; blue, about 256, is held at 255.
    EXPECT_EQ(fromYcbcr(16, 255, 255), (Rgb{203, 0, 255}));
}

TEST(PictureEndTest, LoopStartsAgainAndHoldKeepsTheLastFrame)
{
    PictureFile file(1, 1, "three frames");
    for (int i = 0; i < 3; ++i)
        file.addFrame();
    // The three lists are read with one index and must stay equally long. Frame 3 is the first
    // past the end, and 7 lies more than two rounds on: 7 = 2 * 3 + 1, so looping gives 1 while
    // holding gives 2.
    const uint32_t frames[] = {0, 1, 2, 3, 4, 7};
    const uint32_t looped[] = {0, 1, 2, 0, 1, 1};
    const uint32_t held[] = {0, 1, 2, 2, 2, 2};
    for (size_t i = 0; i < std::size(frames); ++i) {
        EXPECT_EQ(file.frameAt(frames[i], PictureEnd::Loop), looped[i]) << frames[i];
        EXPECT_EQ(file.frameAt(frames[i], PictureEnd::Hold), held[i]) << frames[i];
    }
}

/* A 4 x 3 file in a 10 x 6 active picture: centred across, its top
 * rounded from line 1 to line 2; the rest, and a window past the active
 * picture, black at the levels set. */
TEST(FileWindowTest, CentredWithItsTopOnAnEvenLineAndBlackAround)
{
    PictureFile file(4, 3, "small");
    std::vector<Rgb> &frame = file.addFrame();
    // Each pixel has its own value, 100 + y * 4 + x, so a wrong row or column shows: row 0 holds
    // 100 to 103 and row 2 holds 108 to 111.
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = Rgb{static_cast<uint8_t>(100 + i), static_cast<uint8_t>(100 + i), static_cast<uint8_t>(100 + i)};
    const ActiveSize size{10, 6};
    EXPECT_EQ(placeFile(size, 4, 3).x, 3);
    EXPECT_EQ(placeFile(size, 4, 3).y, 2);
    // With these levels a pixel of 100 comes out as 105 and black as 5, so the black around the
    // file differs from a plain zero.
    const Levels offset{128, 5};
    // The window covers columns -1 to 10, one past the active picture on either side. The file's
    // first column, 3, therefore lands at index 3 - (-1) = 4 of the rendered line.
    const FileWindow window(file, 0, size, -1, 12, offset, PixelLayout::Grey8);
    const struct {
        int32_t y;
        std::vector<uint8_t> want;
    } lines[] = {
        {1, {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5}},         {2, {5, 5, 5, 5, 105, 106, 107, 108, 5, 5, 5, 5}},
        {4, {5, 5, 5, 5, 113, 114, 115, 116, 5, 5, 5, 5}}, {5, {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5}},
        {-1, {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5}},
    };
    for (const auto &line : lines) {
        // The fill of 0xEE is a value no expected line holds, so a byte that render leaves
        // unwritten fails the comparison.
        std::vector<uint8_t> got(12, 0xEE);
        window.render(line.y, got.data());
        EXPECT_EQ(got, line.want) << "line " << line.y;
    }
}

/* ---- bad files ---- */

std::string pngOf(uint32_t w, uint32_t h, uint8_t depth, uint8_t colour)
{
    const int channels = colour == 0 || colour == 3 ? 1 : colour == 2 ? 3 : colour == 4 ? 2 : 4;
    // Bits are rounded up to whole bytes: 8 pixels of 4-bit grey are 32 bits, so 4 bytes. A width
    // of 0 gives rows of no bytes.
    const size_t rowBytes = (static_cast<size_t>(w) * channels * depth + 7) / 8;
    const std::vector<uint8_t> rows(rowBytes * h, 0x55);
    const auto bytes = picturefiles::pngBytes(w, h, depth, colour, rows, rowBytes);
    return std::string(bytes.begin(), bytes.end());
}

// The drop must not exceed the length, or the unsigned subtraction wraps round to a huge size.
std::string cut(std::string s, size_t drop)
{
    s.resize(s.size() - drop);
    return s;
}

struct BadFile {
    const char *name;
    std::string bytes; /* the file; "-" for no file at all */
    const char *message;
};

class BadFileTest : public ::testing::TestWithParam<BadFile> {};

TEST_P(BadFileTest, IsRefusedWithItsReason)
{
    const BadFile &c = GetParam();
    TempFile f("bad");
    // The dash is compared before anything is written, so that case leaves the path without a
    // file, while an empty string still makes a file of no bytes.
    const std::string &path = c.bytes == "-" ? f.path() : f.with(c.bytes);
    std::string error;
    EXPECT_FALSE(readPictureFile(path, &error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
}

// It ends in an open C for each case to finish with its colour tag. At 8 x 4 a mono frame is 32
// bytes and a 4:2:0 frame 48, which are the lengths the cases fill in.
const std::string kHeader = "YUV4MPEG2 W8 H4 F25:1 Ip A1:1 C";

// Frames are counted from 0 in the messages, so the second frame is frame 1. A video without a
// colour tag is taken as 420jpeg and refused as such. The PNG cut in its header is given its
// length, 14, because its bytes include zeros that would end a plain literal: 8 of signature, 4 of
// chunk length and 2 of the type. The backslash in a tag is itself escaped, so quoted text can't
// be mistaken for an escape.
INSTANTIATE_TEST_SUITE_P(
    Files, BadFileTest,
    ::testing::Values(
        BadFile{"Missing", "-", "cannot open it"}, BadFile{"Empty", "", "the file is empty"},
        BadFile{"NotAPicture", "P6 not a picture\n", "neither a PNG picture nor a YUV4MPEG2 video"},
        BadFile{"PngOfSizeZero", pngOf(0, 4, 8, 0), "size of zero"},
        BadFile{"PngFourBitGrey", pngOf(8, 4, 4, 0), "a 4-bit grey PNG"},
        BadFile{"PngGreyAlpha", pngOf(8, 4, 8, 4), "alpha channel"},
        BadFile{"PngRgbAlpha", pngOf(8, 4, 16, 6), "alpha channel"},
        BadFile{"PngPalette", pngOf(8, 4, 8, 3), "palette"},
        BadFile{"PngTooWide", pngOf(5000, 1, 8, 0), "at most 4096 a side"},
        BadFile{"PngCutShort", cut(pngOf(64, 64, 8, 2), 200), "cannot be decoded"},
        BadFile{"PngCutInItsHeader", std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIH", 14), "cut short before its header"},
        BadFile{"Y4mOfSizeZero", "YUV4MPEG2 W0 H4 Cmono\nFRAME\n", "size of zero"},
        BadFile{"Y4mWithoutSize", "YUV4MPEG2 W8 Cmono\n", "without its W and H"},
        BadFile{"Y4m420", kHeader + "420jpeg\nFRAME\n" + std::string(48, 'x'), "C420jpeg"},
        BadFile{"Y4mWithoutColourTag", "YUV4MPEG2 W8 H4\nFRAME\n" + std::string(48, 'x'), "C420jpeg"},
        BadFile{"Y4mTenBit", kHeader + "444p10\n", "C444p10"},
        BadFile{"Y4mWithoutFrames", kHeader + "mono\n", "without a frame"},
        BadFile{"Y4mCutShort", kHeader + "mono\nFRAME\n" + std::string(32, 'x') + "FRAME\n" + std::string(31, 'x'),
                "frame 1 of the YUV4MPEG2 video is cut short: 31 of its 32 bytes"},
        BadFile{"Y4mCutInAFrameLine", kHeader + "mono\nFRAME\n" + std::string(32, 'x') + "FRA",
                "frame 1 of the YUV4MPEG2 video is cut short in its FRAME line"},
        BadFile{"Y4mGarbageAfterAFrame", kHeader + "mono\nFRAME\n" + std::string(32, 'x') + "JUNK\n",
                "does not begin with FRAME"},
        BadFile{"Y4mHeaderWithoutEnd", "YUV4MPEG2 W8 H4 Cmono", "without a whole header line"},
        /* the file's own bytes are quoted, printable, and cut after 40 */
        BadFile{"Y4mControlBytesInASizeTag", "YUV4MPEG2 W16\r\x1b[2J H8 Cmono\nFRAME\n",
                "a bad size tag 'W16\\x0D\\x1B[2J'"},
        BadFile{"Y4mBytesPastAsciiInTheColourTag", kHeader + "4\x80\xff\\\n",
                "a YUV4MPEG2 video in C4\\x80\\xFF\\x5C:"},
        BadFile{"Y4mLongColourTag", kHeader + std::string(100, 'z') + "\n",
                "a YUV4MPEG2 video in Czzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz...:"}),
    [](const auto &info) { return info.param.name; });

/* A video of 4096 x 4096 frames that would decode to 144 MiB: refused by
 * its size, before a frame is decoded (the file is mostly a hole: no frame in
 * it is even well formed). */
TEST(PictureLimitTest, AVideoPastTheDecodedLimitIsRefusedByItsSize)
{
    TempFile f("large.y4m");
    const std::string header = "YUV4MPEG2 W4096 H4096 Cmono\n";
    std::FILE *out = std::fopen(f.path().c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fputs(header.c_str(), out);
    // Each frame takes 4096 * 4096 bytes and 6 more for its FRAME line. Seeking to one byte before
    // the end of the third and writing a single byte gives the file its full length, some 48 MiB,
    // without building it in memory. Decoded at 3 bytes a pixel, two frames would be 96 MiB and
    // still fit; the third passes the limit.
    std::fseek(out, static_cast<long>(header.size() + 3 * (4096 * 4096 + 6) - 1), SEEK_SET);
    std::fputc(0, out);
    // Output is buffered, so a failed write may show only on closing; the file must also be
    // complete before it is read.
    ASSERT_EQ(std::fclose(out), 0);
    std::string error;
    EXPECT_FALSE(readPictureFile(f.path(), &error));
    EXPECT_NE(error.find("3 frames of 4096 x 4096 decode to more than the 128 MiB"), std::string::npos) << error;
}

} // namespace
} // namespace pcigrab::sim
