/* Captures of inputs that carry picture files, through the driver: every
 * pixel of the destination rectangle is the file's pixel at the window's
 * position (or black where the file does not reach), packed in the
 * capture's format, in both scan modes; a video moves on a file frame per
 * video frame from the first frame the board digitised. */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <tuple>
#include <unistd.h>

#include "driver_fixture.h"
#include "pictures/picture_file.h"
#include "pictures/tests/picture_files.h"

namespace simtest {
namespace {

using picturefiles::channel;

/* 700 x 500 in the 768 x 576 active picture: its corner at (34, 38). The
 * window starts left of the file and above it, so that it shows black
 * there, and ends inside it. */
constexpr int32_t kFileWidth = 700, kFileHeight = 500;
constexpr int32_t kFileX = 34, kFileY = 38;
constexpr int32_t kWindowLeft = 20, kWindowTop = 20, kWindowWidth = 320, kWindowLines = 200;
constexpr int32_t kDestLeft = 8, kDestTop = 6;
constexpr uint32_t kVideoFrames = 3;

enum class Kind { PngRgb8, PngGrey16, Y4mMono, Y4mMono16, Y4m444 };

struct FileCase {
    const char *name;
    Kind kind;
};
const FileCase kFiles[] = {{"PngRgb8", Kind::PngRgb8},
                           {"PngGrey16", Kind::PngGrey16},
                           {"Y4mMono", Kind::Y4mMono},
                           {"Y4mMono16", Kind::Y4mMono16},
                           {"Y4m444", Kind::Y4m444}};

struct FormatCase {
    const char *name;
    int32_t type;
    int32_t format;
    PixelLayout layout;
};
const FormatCase kFormats[] = {{"Grey8", 1060, 14, PixelLayout::Grey8},
                               {"Grey10", 1030, 15, PixelLayout::Grey10},
                               {"Rgb24", 1022, 1, PixelLayout::Rgb24},
                               {"Rgb32", 1022, 4, PixelLayout::Rgb32}};

bool isVideo(Kind k)
{
    return k != Kind::PngRgb8 && k != Kind::PngGrey16;
}

std::string writeFile(Kind kind, const std::string &path)
{
    switch (kind) {
    case Kind::PngRgb8:
        picturefiles::writeFile(path, picturefiles::patternPng(kFileWidth, kFileHeight, 3, 8));
        break;
    case Kind::PngGrey16:
        picturefiles::writeFile(path, picturefiles::patternPng(kFileWidth, kFileHeight, 1, 16));
        break;
    case Kind::Y4mMono:
        picturefiles::writeFile(path, picturefiles::patternY4m(kFileWidth, kFileHeight, kVideoFrames, "mono"));
        break;
    case Kind::Y4mMono16:
        picturefiles::writeFile(path, picturefiles::patternY4m(kFileWidth, kFileHeight, kVideoFrames, "mono16"));
        break;
    case Kind::Y4m444:
        picturefiles::writeFile(path, picturefiles::patternY4m(kFileWidth, kFileHeight, kVideoFrames, "444"));
        break;
    }
    return path;
}

/* What the file holds at (x, y) of its frame n, as the board takes it:
 * grey files as grey, 16-bit samples by their upper byte (which the
 * pattern puts there), Y'CbCr by the inverse conversion. */
Rgb filePixel(Kind kind, uint32_t n, int32_t x, int32_t y)
{
    switch (kind) {
    case Kind::PngRgb8:
        return Rgb{channel(0, 0, x, y), channel(1, 0, x, y), channel(2, 0, x, y)};
    case Kind::PngGrey16:
        return Rgb{channel(0, 0, x, y), channel(0, 0, x, y), channel(0, 0, x, y)};
    case Kind::Y4mMono:
    case Kind::Y4mMono16:
        return Rgb{channel(0, n, x, y), channel(0, n, x, y), channel(0, n, x, y)};
    case Kind::Y4m444: {
        uint8_t ycc[3];
        picturefiles::toYcbcr(channel(0, n, x, y), channel(1, n, x, y), channel(2, n, x, y), ycc);
        return fromYcbcr(ycc[0], ycc[1], ycc[2]);
    }
    }
    return Rgb{0, 0, 0};
}

/* Rows of the destination rectangle against the file: row r holds
 * picture line lineOf(r) of file frame n. */
template <typename LineOf>
::testing::AssertionResult rowsShowTheFile(const uint8_t *rect, int32_t pitch, int32_t rows, int32_t left, Kind kind,
                                           PixelLayout layout, Levels levels, LineOf lineOf)
{
    const size_t bpp = bytesPerPixel(layout);
    for (int32_t r = 0; r < rows; ++r) {
        uint32_t n;
        int32_t y;
        lineOf(r, &n, &y);
        for (int32_t i = 0; i < kWindowWidth; ++i) {
            const int32_t fx = left + i - kFileX, fy = y - kFileY;
            const bool inFile = fx >= 0 && fx < kFileWidth && fy >= 0 && fy < kFileHeight;
            uint8_t want[4];
            packPixel(layout, applyLevels(inFile ? filePixel(kind, n, fx, fy) : Rgb{0, 0, 0}, levels), want);
            const uint8_t *got = rect + static_cast<size_t>(r) * static_cast<size_t>(pitch) + i * bpp;
            if (std::memcmp(got, want, bpp) != 0)
                return ::testing::AssertionFailure()
                       << "row " << r << " pixel " << i << " (file frame " << n << ", file pixel " << fx << "," << fy
                       << ") byte 0 is " << int(got[0]) << " instead of " << int(want[0]);
        }
    }
    return ::testing::AssertionSuccess();
}

class TempPath {
  public:
    explicit TempPath(const std::string &name)
        : path_(std::string(::testing::TempDir()) + "/" + std::to_string(::getpid()) + "-" + name)
    {
    }
    ~TempPath() { std::remove(path_.c_str()); }
    const std::string &path() const { return path_; }

  private:
    std::string path_;
};

std::shared_ptr<const PictureFile> readFile(const std::string &path)
{
    std::string error;
    auto file = readPictureFile(path, &error);
    EXPECT_TRUE(file) << error;
    return file;
}

using Param = std::tuple<FileCase, FormatCase, int32_t>;

class PictureFileCaptureTest : public DriverTest, public ::testing::WithParamInterface<Param> {};

TEST_P(PictureFileCaptureTest, EveryPixelIsTheFilesAtTheWindowsPosition)
{
    const auto [file, format, scanMode] = GetParam();
    const bool twoFields = scanMode == kScanTwoFields;
    TempPath path("capture");
    BoardConfig config;
    config.type = format.type;
    config.inputs[0].file = readFile(writeFile(file.kind, path.path()));
    ASSERT_TRUE(config.inputs[0].file);
    auto board = makeBoard(config);
    const int32_t lines = twoFields ? kWindowLines : kWindowLines / 2;
    const Rect source{kWindowLeft, kWindowTop, kWindowLeft + kWindowWidth, kWindowTop + lines};
    const Rect dest{kDestLeft, kDestTop, kDestLeft + kWindowWidth, kDestTop + lines};
    DriverContext *ctx = openWithWindow(board, source, dest);
    ASSERT_NE(ctx, nullptr);
    driver().SetCaptureParam(ctx, kCaptureCodeBufferFormat, format.format);
    driver().SetCaptureParam(ctx, kCaptureCodeScanMode, scanMode);

    /* Three captures one after the other: the first shows file frame 0,
     * the later ones the frame as many video frames on (a still picture
     * has one). */
    uint32_t firstVideoFrame = 0;
    for (int capture = 0; capture < 3; ++capture) {
        SCOPED_TRACE("capture " + std::to_string(capture));
        const auto fields = captureOnce(board, ctx, 500'000);
        ASSERT_EQ(fields.size(), twoFields ? 2u : 1u);
        if (capture == 0)
            firstVideoFrame = fields[0].frame;
        const uint32_t n = isVideo(file.kind) ? (fields[0].frame - firstVideoFrame) % kVideoFrames : 0;
        for (const FieldTransfer &f : fields)
            EXPECT_EQ(f.fileFrame, n);
        const int32_t pitch = board->info().bufferTarget.pitch;
        const uint8_t *rect = board->bufferFrame(0) + kDestTop * pitch + kDestLeft * bytesPerPixel(format.layout);
        EXPECT_TRUE(rowsShowTheFile(rect, pitch, lines, kWindowLeft, file.kind, format.layout, Levels{},
                                    [&](int32_t row, uint32_t *frame, int32_t *y) {
                                        *frame = n;
                                        *y =
                                            twoFields ? kWindowTop + row : 2 * (kWindowTop / 2 + row) + fields[0].field;
                                    }));
    }
}

INSTANTIATE_TEST_SUITE_P(FilesFormatsScanModes, PictureFileCaptureTest,
                         ::testing::Combine(::testing::ValuesIn(kFiles), ::testing::ValuesIn(kFormats),
                                            ::testing::Values(kScanTwoFields, kScanOneField)),
                         [](const ::testing::TestParamInfo<Param> &info) {
                             return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name +
                                    (std::get<2>(info.param) == kScanTwoFields ? "TwoFields" : "OneField");
                         });

/* The levels act on a file as on a test picture, and an upside-down
 * capture (a family A board, in 8-bit grey) puts the file's last line of
 * the window first. */
TEST_F(DriverTest, PictureFileTakesTheLevelsAndComesUpsideDown)
{
    /* 1010 starts its window in steps of 4 pixels from its scan offset 147. */
    constexpr int32_t kLeft1010 = 17;
    TempPath path("levels.png");
    BoardConfig config;
    config.type = 1010;
    config.inputs[0].file = readFile(writeFile(Kind::PngRgb8, path.path()));
    ASSERT_TRUE(config.inputs[0].file);
    auto board = makeBoard(config);
    const Rect source{kLeft1010, kWindowTop, kLeft1010 + kWindowWidth, kWindowTop + kWindowLines};
    const Rect dest{kDestLeft, kDestTop, kDestLeft + kWindowWidth, kDestTop + kWindowLines};
    DriverContext *ctx = openWithWindow(board, source, dest);
    ASSERT_NE(ctx, nullptr);
    driver().SetCaptureParam(ctx, kCaptureCodeBufferFormat, 14);
    driver().SetCaptureParam(ctx, kCaptureCodeScanMode, kScanTwoFields);
    driver().SetCaptureParam(ctx, kCaptureCodeOrientation, kUpsideDown);
    driver().SetVideoParam(ctx, kVideoCodeLevel2, 200);
    driver().SetVideoParam(ctx, kVideoCodeLevel3, 90);
    const Levels levels = board->levels();
    ASSERT_FALSE(levels.gain == Levels{}.gain && levels.offset == Levels{}.offset) << "the levels did not change";

    ASSERT_EQ(captureOnce(board, ctx, 500'000).size(), 2u);
    const int32_t pitch = board->info().bufferTarget.pitch;
    const uint8_t *rect = board->bufferFrame(0) + kDestTop * pitch + kDestLeft;
    EXPECT_TRUE(rowsShowTheFile(rect, pitch, kWindowLines, kLeft1010, Kind::PngRgb8, PixelLayout::Grey8, levels,
                                [&](int32_t row, uint32_t *frame, int32_t *y) {
                                    *frame = 0;
                                    *y = kWindowTop + kWindowLines - 1 - row;
                                }));
}

/* A video that holds stays on its last frame; one set anew starts again
 * from frame 0 at the next capture. */
TEST_F(DriverTest, PictureFileHeldOnItsLastFrameAndRestartedWhenSetAgain)
{
    TempPath path("hold.y4m");
    BoardConfig config;
    config.type = 1060;
    config.inputs[0].file = readFile(writeFile(Kind::Y4mMono, path.path()));
    config.inputs[0].fileEnd = PictureEnd::Hold;
    ASSERT_TRUE(config.inputs[0].file);
    auto board = makeBoard(config);
    const Rect source{kWindowLeft, kWindowTop, kWindowLeft + kWindowWidth, kWindowTop + kWindowLines};
    DriverContext *ctx = openWithWindow(board, source);
    ASSERT_NE(ctx, nullptr);
    driver().SetCaptureParam(ctx, kCaptureCodeScanMode, kScanTwoFields);
    std::vector<uint32_t> shown;
    for (int capture = 0; capture < 5; ++capture) {
        const auto fields = captureOnce(board, ctx, 500'000);
        ASSERT_FALSE(fields.empty());
        shown.push_back(fields[0].fileFrame);
    }
    EXPECT_EQ(shown.front(), 0u);
    EXPECT_EQ(shown.back(), kVideoFrames - 1);
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
    board->setInput(0, config.inputs[0]);
    const auto again = captureOnce(board, ctx, 500'000);
    ASSERT_FALSE(again.empty());
    EXPECT_EQ(again[0].fileFrame, 0u);
}

} // namespace
} // namespace simtest
