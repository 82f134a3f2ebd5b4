/* What the driver and the board do where a host might expect otherwise,
 * as docs/api.md describes it, and the helpers for the acquisition fields
 * that hosts otherwise set by hand. */
#include <cstring>

#include "capi_fixture.h"

namespace capitest {
namespace {

constexpr int32_t kTargetSource = 0;
constexpr int32_t kStartContinuous = -2;

class CapiBoardFacts : public CapiTest {
  protected:
    pcigrab_sim_check check(pcigrab_sim_board *board, int32_t slot)
    {
        pcigrab_sim_check c;
        std::memset(&c, 0, sizeof c);
        EXPECT_EQ(pcigrab_sim_board_check_frame(board, kTargetBuffer, slot, &c), PCIGRAB_SIM_OK)
            << pcigrab_sim_last_error();
        return c;
    }
    void captureInto(DriverContext *ctx, int32_t slot)
    {
        ASSERT_EQ(CaptureSingleTo(ctx, kTargetBuffer, slot), 1);
        ASSERT_TRUE(waitIdle(ctx, 3000));
    }
};

/* Output from memory reads one field's lines: 288 rows of a 576-line frame,
 * not the two fields interleaved. */
TEST_F(CapiBoardFacts, OutputFromMemoryIsOneField)
{
    pcigrab_sim_board *board = makeBoard(kBoard1040);
    DriverContext *ctx = open(infoOf(board));
    const Rect full{0, 0, 768, 576};
    ASSERT_EQ(SetTargetRect(ctx, kTargetBuffer, &full), 1);
    captureInto(ctx, 0);
    ASSERT_EQ(CaptureSingleFrom(ctx, 1, 0), 1);
    ASSERT_TRUE(waitIdle(ctx));
    int32_t width = 0, height = 0;
    ASSERT_EQ(pcigrab_sim_board_output(board, nullptr, 0, &width, &height), PCIGRAB_SIM_OK);
    EXPECT_EQ(width, 768);
    EXPECT_EQ(height, 288);
}

/* The source window is clipped at the line length less the scan offset,
 * down to a multiple of 4 pixels (788 here), not at the 768 pixels of the active picture: what lies
 * beyond 768 is the line's blanking. */
TEST_F(CapiBoardFacts, TheSourceWindowClipsAtTheLineLength)
{
    pcigrab_sim_board *board = makeBoard(kBoard1040);
    BoardInfo *info = infoOf(board);
    DriverContext *ctx = open(info);
    const Rect wide{0, 0, 800, 576};
    ASSERT_EQ(SetTargetRect(ctx, kTargetSource, &wide), 1);
    EXPECT_EQ(info->sourceRect.right, 788);
    /* The line length less the scan offset, 945 - 156, down to a multiple of 4. */
    EXPECT_EQ(info->sourceRect.right, (info->captureParam[11] - (info->videoParam[9] & 0xFFFF)) & ~3)
        << "line length " << info->captureParam[11] << ", scan offset " << (info->videoParam[9] & 0xFFFF);
    EXPECT_EQ(info->sourceRect.bottom, 576);
}

/* A destination rectangle taller than its frame is programmed as given: the
 * lines past the frame go into the next slot, which is host memory, so no
 * fault is counted. The view and the check refuse such a rectangle. */
TEST_F(CapiBoardFacts, ADestinationPastItsFrameRunsIntoTheNextSlot)
{
    pcigrab_sim_board *board = makeBoard(kBoard1040);
    DriverContext *ctx = open(infoOf(board));
    const Rect tall{0, 100, 640, 676};
    ASSERT_EQ(SetTargetRect(ctx, kTargetBuffer, &tall), 1);
    captureInto(ctx, 0);
    pcigrab_sim_dma dma;
    ASSERT_EQ(pcigrab_sim_board_dma(board, &dma), PCIGRAB_SIM_OK);
    EXPECT_EQ(dma.lines_written, 576u);
    EXPECT_EQ(dma.fault_lines, 0u);
    pcigrab_sim_frame frame;
    EXPECT_EQ(pcigrab_sim_board_frame(board, kTargetBuffer, 0, &frame), PCIGRAB_SIM_ERR_RANGE);
    EXPECT_NE(std::strstr(pcigrab_sim_last_error(), "does not lie inside a frame"), nullptr);
    /* Slot 1's first 100 lines hold the picture's last ones. */
    const Rect inside{0, 0, 640, 100};
    ASSERT_EQ(SetTargetRect(ctx, kTargetBuffer, &inside), 1);
    ASSERT_EQ(pcigrab_sim_board_frame(board, kTargetBuffer, 1, &frame), PCIGRAB_SIM_OK);
    int64_t lit = 0;
    for (int32_t y = 0; y < frame.height; ++y)
        for (int32_t x = 0; x < frame.width * frame.bytes_per_pixel; ++x)
            lit += frame.pixels[static_cast<size_t>(y) * frame.pitch + x] != 0;
    EXPECT_EQ(lit, int64_t{100} * frame.width * frame.bytes_per_pixel);
}

/* A continuous start leaves acqMode at 255: the next start of code 1 is
 * continuous too, until the host sets it back. */
TEST_F(CapiBoardFacts, AContinuousStartStaysContinuous)
{
    pcigrab_sim_board *board = makeBoard(kBoard1040);
    BoardInfo *info = infoOf(board);
    DriverContext *ctx = open(info);
    ASSERT_EQ(CaptureSingleTo(ctx, kStartContinuous, 0), 1);
    EXPECT_EQ(info->acqMode, kAcqContinuous);
    EXPECT_EQ(GetCaptureStatus(ctx), -1);
    ASSERT_EQ(StopCapture(ctx), 1);
    ASSERT_EQ(CaptureSingleTo(ctx, kTargetBuffer, 0), 1);
    EXPECT_EQ(GetCaptureStatus(ctx), -1) << "code 1 after a continuous start runs continuously";
    ASSERT_EQ(StopCapture(ctx), 1);

    ASSERT_EQ(pcigrab_sim_info_set_single(info), PCIGRAB_SIM_OK);
    EXPECT_EQ(info->acqMode, kAcqSingle);
    ASSERT_EQ(CaptureSingleTo(ctx, kTargetBuffer, 0), 1);
    EXPECT_EQ(GetCaptureStatus(ctx), 1);
    ASSERT_TRUE(waitIdle(ctx));
    EXPECT_EQ(check(board, 0).lines_wrong, 0);
}

/* A ring of ringStart frames from frame f fills the slots f to
 * f + ringStart - 1; framesDone ends at f + ringStart + 1. */
TEST_F(CapiBoardFacts, ARingFillsItsSlotsAndCountsFramesDone)
{
    pcigrab_sim_board_config config;
    ASSERT_EQ(pcigrab_sim_board_config_init(&config, kBoard1022), PCIGRAB_SIM_OK);
    config.buffer_frames = 6;
    pcigrab_sim_board *board = makeBoard(config);
    BoardInfo *info = infoOf(board);
    DriverContext *ctx = open(info);
    const Rect r{0, 0, 640, 480};
    ASSERT_EQ(SetTargetRect(ctx, kTargetBuffer, &r), 1);
    ASSERT_EQ(pcigrab_sim_info_set_ring(info, 3), PCIGRAB_SIM_OK);
    EXPECT_EQ(info->ringMode, 64);
    EXPECT_EQ(info->ringStart, 3);
    captureInto(ctx, 1);
    EXPECT_EQ(info->framesDone, 1 + 3 + 1);
    const int64_t lines[6] = {0, 480, 480, 480, 0, 0};
    for (int32_t slot = 0; slot < 6; ++slot) {
        SCOPED_TRACE(slot);
        const pcigrab_sim_check c = check(board, slot);
        EXPECT_EQ(c.lines_checked, lines[slot]);
        EXPECT_EQ(c.lines_wrong, 0);
    }
    ASSERT_EQ(pcigrab_sim_info_set_ring(info, 0), PCIGRAB_SIM_OK);
    EXPECT_EQ(info->ringMode, 0);

    EXPECT_EQ(pcigrab_sim_info_set_ring(info, -1), PCIGRAB_SIM_ERR_RANGE);
    EXPECT_EQ(pcigrab_sim_info_set_ring(info, 65536), PCIGRAB_SIM_ERR_RANGE);
    EXPECT_EQ(pcigrab_sim_info_set_single(nullptr), PCIGRAB_SIM_ERR_NULL);
    BoardInfo notOne;
    std::memset(&notOne, 0, sizeof notOne);
    EXPECT_EQ(pcigrab_sim_info_set_single(&notOne), PCIGRAB_SIM_ERR_RANGE);
    EXPECT_NE(std::strstr(pcigrab_sim_last_error(), "not a BoardInfo"), nullptr);
}

} // namespace
} // namespace capitest
