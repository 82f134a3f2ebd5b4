/* Captures through the C interface: frames compared with the test picture,
 * a window that the default buffer format of a 1030 cuts short, faults, and
 * the trace and waveform files. */
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "capi_fixture.h"

namespace capitest {
namespace {

constexpr int32_t kCodeBufferFormat = 4;
constexpr Rect kWindow{0, 0, 640, 480};

class CapiCapture : public CapiTest {
  protected:
    /* One frame into buffer frame `slot`, then its check. */
    pcigrab_sim_check capture(pcigrab_sim_board *board, DriverContext *ctx, int32_t slot)
    {
        EXPECT_EQ(CaptureSingleTo(ctx, kTargetBuffer, slot), 1);
        EXPECT_TRUE(waitIdle(ctx));
        pcigrab_sim_check check;
        std::memset(&check, 0, sizeof check);
        EXPECT_EQ(pcigrab_sim_board_check_frame(board, kTargetBuffer, slot, &check), PCIGRAB_SIM_OK)
            << pcigrab_sim_last_error();
        return check;
    }
};

TEST_F(CapiCapture, FormatsOfA1030MatchThePicture)
{
    const struct {
        int32_t code;
        int32_t pixels;
        int32_t bytes;
    } formats[] = {
        {kFormatGrey8, PCIGRAB_SIM_PIXELS_GREY8, 1},
        {kFormatGrey10, PCIGRAB_SIM_PIXELS_GREY10, 2},
        {kFormatRgb24, PCIGRAB_SIM_PIXELS_RGB24, 3},
        {kFormatRgb32, PCIGRAB_SIM_PIXELS_RGB32, 4},
    };
    pcigrab_sim_board *board = makeBoard(kBoard1030);
    DriverContext *ctx = open(infoOf(board));
    for (const auto &f : formats) {
        SCOPED_TRACE(f.code);
        SetCaptureParam(ctx, kCodeBufferFormat, f.code);
        ASSERT_EQ(SetTargetRect(ctx, kTargetBuffer, &kWindow), 1);
        const pcigrab_sim_check check = capture(board, ctx, 0);
        EXPECT_EQ(check.lines_checked, 480);
        EXPECT_EQ(check.lines_wrong, 0) << "first wrong row " << check.first_wrong_row;
        EXPECT_EQ(check.rows_unwritten, 0);
        pcigrab_sim_frame frame;
        ASSERT_EQ(pcigrab_sim_board_frame(board, kTargetBuffer, 0, &frame), PCIGRAB_SIM_OK);
        EXPECT_EQ(frame.width, 640);
        EXPECT_EQ(frame.height, 480);
        EXPECT_EQ(frame.pixel_format, f.pixels);
        EXPECT_EQ(frame.bytes_per_pixel, f.bytes);
        /* The first bar is white: every channel well above the others'
         * dark level, whatever the format. */
        uint8_t rgb[3];
        ASSERT_EQ(pcigrab_sim_frame_pixel(&frame, 10, 10, rgb), PCIGRAB_SIM_OK);
        EXPECT_GE(rgb[0], 180);
        EXPECT_GE(rgb[1], 180);
        EXPECT_GE(rgb[2], 180);
    }
}

/* What a start leaves for the host: a start zeroes the frame count that
 * the host's interrupt service left in its own transfer block and gives it
 * the first frame index; output from memory with a fixed source takes the
 * source bits a continuous capture set in the control register away. */
TEST_F(CapiCapture, AStartLeavesTheHostsBlockAndTheControlRegisterClean)
{
    pcigrab_sim_board_config config;
    ASSERT_EQ(pcigrab_sim_board_config_init(&config, kBoard1030), PCIGRAB_SIM_OK);
    config.host_transfer_block = 1;
    pcigrab_sim_board *board = makeBoard(config);
    BoardInfo *info = infoOf(board);
    DriverContext *ctx = open(info);
    ASSERT_NE(info->transfer, nullptr);
    info->transfer->frameCount = 5;
    ASSERT_EQ(CaptureSingleTo(ctx, kTargetBuffer, 0), 1);
    EXPECT_EQ(info->transfer->frameCount & 0xFFFF, 0) << "the start kept the count the host left";
    ASSERT_TRUE(waitIdle(ctx));

    constexpr uint32_t kSourceBits = (1u << 8) | (1u << 9);
    info->transfer->frameIndex = 77;
    ASSERT_EQ(CaptureSingleTo(ctx, -2, 0), 1);
    EXPECT_EQ(info->transfer->frameIndex, info->firstFrameIndex) << "a continuous start keeps the host's frame index";
    uint32_t r40 = 0;
    ASSERT_EQ(pcigrab_sim_board_register(board, 0x40, &r40), PCIGRAB_SIM_OK);
    ASSERT_NE(r40 & kSourceBits, 0u) << "a continuous capture selects its source";
    CaptureSingleFrom(ctx, -2, 0);
    ASSERT_EQ(pcigrab_sim_board_register(board, 0x40, &r40), PCIGRAB_SIM_OK);
    EXPECT_EQ(r40 & kSourceBits, 0u) << "0x40 = 0x" << std::hex << r40;
    EXPECT_NE(r40 & (1u << 10), 0u) << "0x40 = 0x" << std::hex << r40;
    StopCapture(ctx);
}

/* Opened with the defaults, a 1030 sizes its lines for 8-bit pixels while
 * the buffer takes 10-bit words: half of every line of the window stays
 * unwritten until the host sets the buffer's format. */
TEST_F(CapiCapture, DefaultFormatOfA1030LeavesHalfOfEachLine)
{
    pcigrab_sim_board *board = makeBoard(kBoard1030);
    DriverContext *ctx = open(infoOf(board));
    ASSERT_EQ(SetTargetRect(ctx, kTargetBuffer, &kWindow), 1);
    pcigrab_sim_check check = capture(board, ctx, 0);
    EXPECT_EQ(check.lines_wrong, 0);
    EXPECT_EQ(check.rows_unwritten, 480);

    SetCaptureParam(ctx, kCodeBufferFormat, kFormatGrey10);
    ASSERT_EQ(SetTargetRect(ctx, kTargetBuffer, &kWindow), 1);
    check = capture(board, ctx, 1);
    EXPECT_EQ(check.lines_wrong, 0);
    EXPECT_EQ(check.rows_unwritten, 0);
}

TEST_F(CapiCapture, AWrongPictureIsFound)
{
    pcigrab_sim_board *board = makeBoard(kBoard1022);
    DriverContext *ctx = open(infoOf(board));
    ASSERT_EQ(SetTargetRect(ctx, kTargetBuffer, &kWindow), 1);
    ASSERT_EQ(capture(board, ctx, 0).lines_wrong, 0);
    pcigrab_sim_frame frame;
    ASSERT_EQ(pcigrab_sim_board_frame(board, kTargetBuffer, 0, &frame), PCIGRAB_SIM_OK);
    const_cast<uint8_t *>(frame.pixels)[5 * frame.pitch + 7] ^= 1; /* one bit of row 5 */
    pcigrab_sim_check check;
    ASSERT_EQ(pcigrab_sim_board_check_frame(board, kTargetBuffer, 0, &check), PCIGRAB_SIM_OK);
    EXPECT_EQ(check.lines_wrong, 1);
    EXPECT_EQ(check.first_wrong_row, 5);
    EXPECT_EQ(check.first_wrong_byte, 7);
}

TEST_F(CapiCapture, DmaOutsideMemoryIsCountedAndWritesNothing)
{
    pcigrab_sim_board *board = makeBoard(kBoard1060);
    DriverContext *ctx = open(infoOf(board));
    ASSERT_EQ(SetTargetRect(ctx, kTargetBuffer, &kWindow), 1);
    ASSERT_EQ(pcigrab_sim_board_set_fault(board, PCIGRAB_SIM_FAULT_DMA_OUTSIDE, 0, PCIGRAB_SIM_FOREVER),
              PCIGRAB_SIM_OK);
    /* Lines sent outside host memory never reached the slot: none is
     * checked, every row of the rectangle is unwritten. */
    const pcigrab_sim_check check = capture(board, ctx, 1);
    EXPECT_EQ(check.lines_checked, 0);
    EXPECT_EQ(check.lines_wrong, 0);
    EXPECT_EQ(check.rows_unwritten, 480);
    pcigrab_sim_dma dma;
    ASSERT_EQ(pcigrab_sim_board_dma(board, &dma), PCIGRAB_SIM_OK);
    EXPECT_EQ(dma.fault_lines, 480u);
    EXPECT_EQ(dma.lines_written, 0u);

    ASSERT_EQ(pcigrab_sim_board_clear_fault(board, PCIGRAB_SIM_FAULT_DMA_OUTSIDE), PCIGRAB_SIM_OK);
    EXPECT_EQ(capture(board, ctx, 1).lines_wrong, 0);
}

/* A fault with an end in virtual time: no signal for 200 ms, then the
 * signal is back. */
TEST_F(CapiCapture, FaultWindowEndsInVirtualTime)
{
    pcigrab_sim_board *board = makeBoard(kBoard1030);
    DriverContext *ctx = open(infoOf(board));
    const uint64_t t0 = now();
    ASSERT_EQ(pcigrab_sim_board_set_fault(board, PCIGRAB_SIM_FAULT_NO_SIGNAL, t0, t0 + 200000), PCIGRAB_SIM_OK);
    const int32_t signalCode = 7;
    EXPECT_EQ(GetSignalParam(ctx, signalCode), 0);
    ASSERT_EQ(pcigrab_sim_session_run_us(session_, 250000), PCIGRAB_SIM_OK);
    EXPECT_EQ(GetSignalParam(ctx, signalCode), 1);
}

TEST_F(CapiCapture, TraceAndWaveformFiles)
{
    pcigrab_sim_board *board = makeBoard(kBoard1030);
    DriverContext *ctx = open(infoOf(board));
    ASSERT_EQ(pcigrab_sim_trace_clear(session_), PCIGRAB_SIM_OK);
    SetVideoParam(ctx, 2, 100); /* a level write over the three-wire port */
    size_t count = 0;
    ASSERT_EQ(pcigrab_sim_trace_entries(session_, nullptr, 0, &count), PCIGRAB_SIM_OK);
    ASSERT_GT(count, 0u);

    const std::string dir = ::testing::TempDir();
    const std::string text = dir + "capi_trace.txt", vcd = dir + "capi_lines.vcd";
    ASSERT_EQ(pcigrab_sim_trace_write(session_, text.c_str()), PCIGRAB_SIM_OK);
    ASSERT_EQ(pcigrab_sim_trace_write_vcd(session_, board, vcd.c_str()), PCIGRAB_SIM_OK);
    std::ifstream in(text);
    std::string line;
    size_t lines = 0;
    bool writes = false;
    while (std::getline(in, line)) {
        ++lines;
        writes = writes || line.find("write 0x40") != std::string::npos;
    }
    EXPECT_GT(lines, 0u); /* runs of alike accesses are folded into one line */
    EXPECT_TRUE(writes);
    std::ifstream wave(vcd);
    std::stringstream all;
    all << wave.rdbuf();
    EXPECT_NE(all.str().find("$enddefinitions"), std::string::npos);
    std::remove(text.c_str());
    std::remove(vcd.c_str());
}

} // namespace
} // namespace capitest
