/* Picture files through the C interface: an input configured with one, a
 * video set at run time that holds its last frame, and bad files refused
 * with PCIGRAB_SIM_ERR_PICTURE_FILE and a message, the input left as it
 * was. */
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <unistd.h>

#include "capi_fixture.h"
#include "pictures/tests/picture_files.h"

namespace capitest {
namespace {

// The code passed to SetCaptureParam when the pixel format is chosen.
constexpr int32_t kCodeBufferFormat = 4;
// The window starts at the picture's origin, so frame coordinates equal picture coordinates, and
// its 480 rows are the lines_checked the tests expect.
constexpr Rect kWindow{0, 0, 640, 480};
/* A 640 x 480 file in the 768 x 576 active picture stands at (64, 48). */
constexpr int32_t kFileWidth = 640, kFileHeight = 480, kFileX = 64, kFileY = 48;

// A test writes its files with file(), gives one to a board, opens the board with openRgb24() and
// then calls capture(), which relies on the format and target set there.
class CapiPictureFile : public CapiTest {
  protected:
    // The base fixture shuts down first, while the picture files still exist; they are deleted
    // after it.
    void TearDown() override
    {
        CapiTest::TearDown();
        for (const std::string &p : paths_)
            std::remove(p.c_str());
    }
    template <typename Bytes> std::string file(const std::string &name, const Bytes &bytes)
    {
        // The process number in the name keeps test processes that run at the same time from
        // overwriting each other's files. Within one test the names must differ, or the later file
        // replaces the earlier.
        const std::string path = std::string(::testing::TempDir()) + "/" + std::to_string(::getpid()) + "-capi-" + name;
        EXPECT_TRUE(picturefiles::writeFile(path, bytes));
        // The path is noted even if writing failed, because EXPECT does not stop; a half-written
        // file is then removed too.
        paths_.push_back(path);
        return path;
    }
    // Captures into buffer frame 0 and compares it with what the input should show. The wait for
    // idle must come before the check, or a frame still being written would be compared.
    pcigrab_sim_check capture(pcigrab_sim_board *board, DriverContext *ctx)
    {
        EXPECT_EQ(CaptureSingleTo(ctx, kTargetBuffer, 0), 1);
        EXPECT_TRUE(waitIdle(ctx));
        pcigrab_sim_check check;
        // If the check call fails, the caller gets zeros instead of stray values, and a test that
        // expects 480 checked lines fails cleanly.
        std::memset(&check, 0, sizeof check);
        EXPECT_EQ(pcigrab_sim_board_check_frame(board, kTargetBuffer, 0, &check), PCIGRAB_SIM_OK)
            << pcigrab_sim_last_error();
        return check;
    }
    DriverContext *openRgb24(pcigrab_sim_board *board)
    {
        DriverContext *ctx = open(infoOf(board));
        SetCaptureParam(ctx, kCodeBufferFormat, kFormatRgb24);
        EXPECT_EQ(SetTargetRect(ctx, kTargetBuffer, &kWindow), 1);
        return ctx;
    }
    /* The frame's pixel at picture (x, y) is the file's. */
    void expectFilePixel(pcigrab_sim_board *board, int32_t fx, int32_t fy)
    {
        pcigrab_sim_frame frame;
        ASSERT_EQ(pcigrab_sim_board_frame(board, kTargetBuffer, 0, &frame), PCIGRAB_SIM_OK);
        uint8_t rgb[3];
        ASSERT_EQ(pcigrab_sim_frame_pixel(&frame, kFileX + fx, kFileY + fy, rgb), PCIGRAB_SIM_OK);
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(rgb[c], picturefiles::channel(c, 0, fx, fy)) << "channel " << c;
    }

    std::vector<std::string> paths_;
};

TEST_F(CapiPictureFile, AConfiguredFileIsCapturedAndChecked)
{
    const std::string png = file("rgb.png", picturefiles::patternPng(kFileWidth, kFileHeight, 3, 8));
    pcigrab_sim_board_config config;
    ASSERT_EQ(pcigrab_sim_board_config_init(&config, kBoard1022), PCIGRAB_SIM_OK);
    // The configuration holds a bare pointer into png, so that string has to stay alive until the
    // board has been made.
    config.inputs[0].picture_file = png.c_str();
    pcigrab_sim_board *board = makeBoard(config);
    ASSERT_NE(board, nullptr);
    DriverContext *ctx = openRgb24(board);
    const pcigrab_sim_check check = capture(board, ctx);
    EXPECT_EQ(check.lines_checked, 480);
    EXPECT_EQ(check.lines_wrong, 0) << "first wrong row " << check.first_wrong_row;
    // These pixels are compared with the pattern itself, not through the board's check, so a
    // capture and a check that agree on a wrong picture are still found out.
    expectFilePixel(board, 10, 10);
    expectFilePixel(board, 300, 201);

    /* The check compares with the file: one changed bit is found. */
    pcigrab_sim_frame frame;
    ASSERT_EQ(pcigrab_sim_board_frame(board, kTargetBuffer, 0, &frame), PCIGRAB_SIM_OK);
    // The view points at the frame's own memory, so writing through it changes what the next check
    // reads. The offset is row 100, pixel 200 at 3 bytes each, first byte; flipping its lowest bit
    // must give exactly one wrong line.
    const_cast<uint8_t *>(frame.pixels)[100 * frame.pitch + 3 * 200] ^= 1;
    pcigrab_sim_check wrong;
    ASSERT_EQ(pcigrab_sim_board_check_frame(board, kTargetBuffer, 0, &wrong), PCIGRAB_SIM_OK);
    EXPECT_EQ(wrong.lines_wrong, 1);
    EXPECT_EQ(wrong.first_wrong_row, 100);
}

TEST_F(CapiPictureFile, AVideoSetAtRunTimeHoldsItsLastFrame)
{
    const std::string y4m = file("v.y4m", picturefiles::patternY4m(kFileWidth, kFileHeight, 3, "444"));
    pcigrab_sim_board *board = makeBoard(kBoard1022);
    // The test stops here on failure: the board would otherwise keep its test picture, and the
    // captures below would match that and pass without any video.
    ASSERT_EQ(pcigrab_sim_board_set_picture_file(board, 0, y4m.c_str(), PCIGRAB_SIM_PICTURE_END_HOLD), PCIGRAB_SIM_OK)
        << pcigrab_sim_last_error();
    DriverContext *ctx = openRgb24(board);
    for (int n = 0; n < 5; ++n) {
        // Each round must match in full; no round may show a blank or a mixed frame once the video
        // has run out.
        SCOPED_TRACE(n);
        const pcigrab_sim_check check = capture(board, ctx);
        EXPECT_EQ(check.lines_checked, 480);
        EXPECT_EQ(check.lines_wrong, 0) << "first wrong row " << check.first_wrong_row;
    }
}

TEST_F(CapiPictureFile, BadFilesAreRefusedAndTheInputStaysAsItWas)
{
    // An 8 x 4 mono frame needs 32 bytes and only 4 follow the FRAME line, hence "4 of its 32
    // bytes" below.
    const std::string cutVideo = file("cut.y4m", std::string("YUV4MPEG2 W8 H4 Cmono\nFRAME\nxxxx"));
    const std::string text = file("text.png", std::string("no picture here\n"));
    // PNG colour type 6 is RGB with alpha: 2 x 2 pixels of 4 bytes make the 16 bytes, 8 to a row.
    const std::string alpha = file("alpha.png", picturefiles::pngBytes(2, 2, 8, 6, std::vector<uint8_t>(16, 9), 8));
    // A file that can be shown, so the rows using it are refused for the end mode or the input
    // number and not for the picture.
    const std::string good = file("good.png", picturefiles::patternPng(kFileWidth, kFileHeight, 3, 8));
    pcigrab_sim_board *board = makeBoard(kBoard1022);
    const struct {
        const char *message;
        int status;
        std::function<int()> call;
    } cases[] = {
        {"input 0: picture file '/nonexistent-dir/p.png': cannot open it", PCIGRAB_SIM_ERR_PICTURE_FILE,
         [&] { return pcigrab_sim_board_set_picture_file(board, 0, "/nonexistent-dir/p.png", 0); }},
        {"frame 0 of the YUV4MPEG2 video is cut short: 4 of its 32 bytes", PCIGRAB_SIM_ERR_PICTURE_FILE,
         [&] { return pcigrab_sim_board_set_picture_file(board, 0, cutVideo.c_str(), 0); }},
        {"neither a PNG picture nor a YUV4MPEG2 video", PCIGRAB_SIM_ERR_PICTURE_FILE,
         [&] { return pcigrab_sim_board_set_picture_file(board, 0, text.c_str(), 0); }},
        {"alpha channel", PCIGRAB_SIM_ERR_PICTURE_FILE,
         [&] {
             pcigrab_sim_input in;
             std::memset(&in, 0, sizeof in);
             in.signal = 1;
             in.picture_file = alpha.c_str();
             return pcigrab_sim_board_set_input(board, 0, &in);
         }},
        {"end 2 is not 0 (loop) or 1 (hold)", PCIGRAB_SIM_ERR_RANGE,
         [&] { return pcigrab_sim_board_set_picture_file(board, 0, good.c_str(), 2); }},
        {"input 4 is not 0-3", PCIGRAB_SIM_ERR_RANGE,
         [&] { return pcigrab_sim_board_set_picture_file(board, 4, good.c_str(), 0); }},
        {"path", PCIGRAB_SIM_ERR_NULL, [&] { return pcigrab_sim_board_set_picture_file(board, 0, nullptr, 0); }},
        {"pcigrab_sim_board_create: input 2: picture file", PCIGRAB_SIM_ERR_PICTURE_FILE,
         [&] {
             pcigrab_sim_board_config config;
             pcigrab_sim_board_config_init(&config, kBoard1022);
             // The bad file sits on input 2 so that the message must name the input at fault, not
             // simply the first. The refused create must also leave made null.
             config.inputs[2].picture_file = cutVideo.c_str();
             pcigrab_sim_board *made = nullptr;
             const int status = pcigrab_sim_board_create(session_, &config, &made);
             EXPECT_EQ(made, nullptr);
             return status;
         }},
    };
    // The rows act on the same board one after another, so the capture after the loop covers the
    // effects of all of them together.
    for (const auto &k : cases) {
        SCOPED_TRACE(k.message);
        EXPECT_EQ(k.call(), k.status);
        EXPECT_NE(std::strstr(pcigrab_sim_last_error(), k.message), nullptr) << pcigrab_sim_last_error();
    }
    EXPECT_STREQ(pcigrab_sim_status_name(PCIGRAB_SIM_ERR_PICTURE_FILE), "PCIGRAB_SIM_ERR_PICTURE_FILE");
    /* Still the colour bars on input 0: the capture matches the test picture. */
    DriverContext *ctx = openRgb24(board);
    // A check that failed outright would also report 0 wrong lines, but capture() has its own
    // expectation on the status and would fail the test.
    EXPECT_EQ(capture(board, ctx).lines_wrong, 0);
}

} // namespace
} // namespace capitest
