/* The check and the view of a frame slot describe the latest capture into
 * it, whatever earlier captures left there; a host may clear a slot. */
#include <cstring>
#include <vector>

#include "capi_fixture.h"

namespace capitest {
namespace {

constexpr int32_t kCodeBufferFormat = 4;

class CapiFrameCheck : public CapiTest {
  protected:
    pcigrab_sim_check captureInto(DriverContext *ctx, pcigrab_sim_board *board, const Rect &window)
    {
        EXPECT_EQ(SetTargetRect(ctx, kTargetBuffer, &window), 1);
        EXPECT_EQ(CaptureSingleTo(ctx, kTargetBuffer, 0), 1);
        EXPECT_TRUE(waitIdle(ctx));
        return check(board);
    }
    pcigrab_sim_check check(pcigrab_sim_board *board)
    {
        pcigrab_sim_check c;
        std::memset(&c, 0, sizeof c);
        EXPECT_EQ(pcigrab_sim_board_check_frame(board, kTargetBuffer, 0, &c), PCIGRAB_SIM_OK)
            << pcigrab_sim_last_error();
        return c;
    }
};

/* Two captures into one slot, the second at another window or with fewer
 * lines: the check judges the second alone. */
TEST_F(CapiFrameCheck, ASlotReusedIsJudgedByItsLatestCapture)
{
    const struct {
        const char *what;
        Rect first;
        Rect second;
        int64_t lines;
    } cases[] = {
        {"another window", {0, 0, 640, 480}, {64, 48, 704, 528}, 480},
        {"fewer lines over more", {0, 0, 768, 576}, {0, 0, 768, 480}, 480},
        {"more lines over fewer", {0, 0, 768, 480}, {0, 0, 768, 576}, 576},
    };
    pcigrab_sim_board *board = makeBoard(kBoard1022);
    DriverContext *ctx = open(infoOf(board));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(captureInto(ctx, board, c.first).lines_wrong, 0);
        const pcigrab_sim_check second = captureInto(ctx, board, c.second);
        EXPECT_EQ(second.lines_checked, c.lines);
        EXPECT_EQ(second.lines_wrong, 0) << "first wrong row " << second.first_wrong_row;
        EXPECT_EQ(second.rows_unwritten, 0);
        pcigrab_sim_frame frame;
        ASSERT_EQ(pcigrab_sim_board_frame(board, kTargetBuffer, 0, &frame), PCIGRAB_SIM_OK);
        EXPECT_EQ(frame.fields, 2) << "the view counts the latest capture's two fields";
        EXPECT_GT(frame.end_us, frame.start_us);
        EXPECT_LE(frame.end_us, now());
    }
}

TEST_F(CapiFrameCheck, AClearedSlotHasNothingToCheck)
{
    pcigrab_sim_board *board = makeBoard(kBoard1022);
    DriverContext *ctx = open(infoOf(board));
    ASSERT_EQ(captureInto(ctx, board, Rect{0, 0, 640, 480}).lines_checked, 480);
    ASSERT_EQ(pcigrab_sim_board_clear_frame(board, kTargetBuffer, 0), PCIGRAB_SIM_OK);
    const pcigrab_sim_check c = check(board);
    EXPECT_EQ(c.lines_checked, 0);
    EXPECT_EQ(c.rows_unwritten, 480);
    pcigrab_sim_frame frame;
    ASSERT_EQ(pcigrab_sim_board_frame(board, kTargetBuffer, 0, &frame), PCIGRAB_SIM_OK);
    EXPECT_EQ(frame.fields, 0);
    EXPECT_EQ(frame.start_us, 0u);
    for (size_t i = 0; i < frame.bytes; i += 997)
        ASSERT_EQ(frame.pixels[i], 0) << "byte " << i;
    EXPECT_EQ(pcigrab_sim_board_clear_frame(board, kTargetBuffer, 7), PCIGRAB_SIM_ERR_RANGE);
}

/* The buffer's main region moved onto the host's memory, as an IOMMU
 * moves a mapping: the bus addresses in the record stay, the capture lands
 * in the host's memory, the view and the check follow it there, and the
 * board's own memory comes back as it was left. */
TEST_F(CapiFrameCheck, ABufferMovedOntoHostMemoryIsCapturedThere)
{
    pcigrab_sim_board *board = makeBoard(kBoard1022);
    BoardInfo *info = infoOf(board);
    DriverContext *ctx = open(info);
    const uint32_t bus = info->bufferTarget.baseAddress;
    const size_t mainBytes = static_cast<size_t>(info->bufferTarget.pitch) *
                             static_cast<size_t>(info->bufferTarget.lines) * static_cast<size_t>(info->firstFrameIndex);
    pcigrab_sim_frame own;
    ASSERT_EQ(pcigrab_sim_board_frame(board, kTargetBuffer, 0, &own), PCIGRAB_SIM_OK);

    const struct {
        const char *what;
        bool null;
        size_t bytes;
        int status;
    } refusals[] = {
        {"too small", false, 4096, PCIGRAB_SIM_ERR_RANGE},
        {"a frame short", false, 0, PCIGRAB_SIM_ERR_RANGE},
        {"null with bytes", true, 4096, PCIGRAB_SIM_ERR_NULL},
    };
    std::vector<uint8_t> host(mainBytes + 4096, 0xEE);
    for (const auto &r : refusals) {
        SCOPED_TRACE(r.what);
        const size_t bytes = r.bytes != 0 ? r.bytes : mainBytes - static_cast<size_t>(info->bufferTarget.pitch);
        EXPECT_EQ(pcigrab_sim_board_map_buffer(board, r.null ? nullptr : host.data(), bytes), r.status);
    }

    ASSERT_EQ(pcigrab_sim_board_map_buffer(board, host.data(), mainBytes), PCIGRAB_SIM_OK) << pcigrab_sim_last_error();
    EXPECT_EQ(info->bufferTarget.baseAddress, bus);
    const pcigrab_sim_check c = captureInto(ctx, board, Rect{0, 0, 640, 480});
    EXPECT_EQ(c.lines_checked, 480);
    EXPECT_EQ(c.lines_wrong, 0);
    pcigrab_sim_frame moved;
    ASSERT_EQ(pcigrab_sim_board_frame(board, kTargetBuffer, 0, &moved), PCIGRAB_SIM_OK);
    EXPECT_EQ(moved.pixels, host.data());
    EXPECT_EQ(host[mainBytes], 0xEE) << "written past the region";

    ASSERT_EQ(pcigrab_sim_board_map_buffer(board, nullptr, 0), PCIGRAB_SIM_OK);
    const std::vector<uint8_t> given = host;
    pcigrab_sim_frame back;
    ASSERT_EQ(pcigrab_sim_board_frame(board, kTargetBuffer, 0, &back), PCIGRAB_SIM_OK);
    EXPECT_EQ(back.pixels, own.pixels);
    for (size_t i = 0; i < back.bytes; i += 997)
        ASSERT_EQ(back.pixels[i], 0) << "the board's own memory took the capture at byte " << i;
    EXPECT_EQ(captureInto(ctx, board, Rect{0, 0, 640, 480}).lines_wrong, 0);
    EXPECT_TRUE(host == given) << "the host's memory was written after it was given back";
}

/* The field log from C: the two fields of a frame capture, the second
 * at the field offset, with their board times. */
TEST_F(CapiFrameCheck, TheFieldLogShowsEachTransfer)
{
    pcigrab_sim_board *board = makeBoard(kBoard1030);
    DriverContext *ctx = open(infoOf(board));
    SetCaptureParam(ctx, kCodeBufferFormat, kFormatGrey8);
    ASSERT_EQ(captureInto(ctx, board, Rect{0, 0, 640, 480}).lines_wrong, 0);
    size_t count = 0;
    ASSERT_EQ(pcigrab_sim_board_transfers(board, nullptr, 0, &count), PCIGRAB_SIM_OK);
    ASSERT_GE(count, 2u);
    std::vector<pcigrab_sim_transfer> log(count);
    ASSERT_EQ(pcigrab_sim_board_transfers(board, log.data(), log.size(), &count), PCIGRAB_SIM_OK);
    const pcigrab_sim_transfer &a = log[count - 2], &b = log[count - 1];
    EXPECT_EQ(a.acquisition, b.acquisition);
    EXPECT_EQ(a.field + b.field, 1);
    EXPECT_EQ(a.completed + b.completed, 2);
    EXPECT_EQ(a.lines, 240);
    EXPECT_EQ(a.line_bytes, 640);
    EXPECT_EQ(a.pixel_format, PCIGRAB_SIM_PIXELS_GREY8);
    EXPECT_EQ(b.start_us, a.end_us);
    EXPECT_EQ(b.address - a.address, 768u * 4u) << "the second field starts a line of the frame lower";
    pcigrab_sim_frame frame;
    ASSERT_EQ(pcigrab_sim_board_frame(board, kTargetBuffer, 0, &frame), PCIGRAB_SIM_OK);
    EXPECT_EQ(frame.start_us, a.start_us);
    EXPECT_EQ(frame.end_us, b.end_us);
    EXPECT_EQ(pcigrab_sim_board_transfers(board, nullptr, 1, &count), PCIGRAB_SIM_ERR_NULL);
}

/* A continuous acquisition that outlives the field log: the view and the
 * check of its slot keep to what the log holds (its fields of the latest
 * acquisition, first and last), whether asked after every field or once
 * at the end by a handle that never looked before. */
TEST_F(CapiFrameCheck, AStreamLongerThanTheLogIsViewedAsTheLogSays)
{
    constexpr int32_t kStartContinuous = -2;
    constexpr uint64_t kStepUs = 19000; /* under a field, so that no step misses a view */
    constexpr int kSteps = 5500;        /* beyond the log's 4,096 fields */
    pcigrab_sim_board *board = makeBoard(kBoard1030);
    DriverContext *ctx = open(infoOf(board));
    ASSERT_EQ(CaptureSingleTo(ctx, kStartContinuous, 0), 1);
    auto logged = [&](pcigrab_sim_frame *want) {
        size_t count = 0;
        ASSERT_EQ(pcigrab_sim_board_transfers(board, nullptr, 0, &count), PCIGRAB_SIM_OK);
        std::vector<pcigrab_sim_transfer> log(count);
        ASSERT_EQ(pcigrab_sim_board_transfers(board, log.data(), log.size(), &count), PCIGRAB_SIM_OK);
        std::memset(want, 0, sizeof *want);
        for (const pcigrab_sim_transfer &t : log)
            if (t.to_memory && t.completed && !t.blocked && t.lines > 0) {
                if (want->fields++ == 0)
                    want->start_us = t.start_us;
                want->end_us = t.end_us;
                want->video_frame = t.video_frame;
            }
    };
    for (int step = 1; step <= kSteps; ++step) {
        ASSERT_EQ(pcigrab_sim_session_run_us(session_, kStepUs), PCIGRAB_SIM_OK);
        pcigrab_sim_frame got;
        ASSERT_EQ(pcigrab_sim_board_frame(board, kTargetBuffer, 0, &got), PCIGRAB_SIM_OK);
        if (step % 500 != 0 && step != kSteps)
            continue;
        SCOPED_TRACE(step);
        pcigrab_sim_frame want;
        logged(&want);
        EXPECT_EQ(got.fields, want.fields);
        EXPECT_EQ(got.start_us, want.start_us);
        EXPECT_EQ(got.end_us, want.end_us);
        EXPECT_EQ(got.video_frame, want.video_frame);
        const pcigrab_sim_check c = check(board);
        EXPECT_EQ(c.lines_checked, 576);
        EXPECT_EQ(c.lines_wrong, 0);
    }
    pcigrab_sim_frame last;
    ASSERT_EQ(pcigrab_sim_board_frame(board, kTargetBuffer, 0, &last), PCIGRAB_SIM_OK);
    EXPECT_EQ(last.fields, 4096) << "every field of the log went into the one slot";
    uint16_t location = 0;
    ASSERT_EQ(pcigrab_sim_board_location(board, &location), PCIGRAB_SIM_OK);
    pcigrab_sim_board *fresh = nullptr;
    ASSERT_EQ(pcigrab_sim_board_at(location, &fresh), PCIGRAB_SIM_OK);
    boards_.push_back(fresh);
    pcigrab_sim_frame once;
    ASSERT_EQ(pcigrab_sim_board_frame(fresh, kTargetBuffer, 0, &once), PCIGRAB_SIM_OK);
    EXPECT_EQ(once.fields, last.fields);
    EXPECT_EQ(once.start_us, last.start_us);
    EXPECT_EQ(once.end_us, last.end_us);
    const pcigrab_sim_check a = check(board), b = check(fresh);
    EXPECT_EQ(a.lines_checked, b.lines_checked);
    EXPECT_EQ(b.lines_wrong, 0);
    StopCapture(ctx);
}

} // namespace
} // namespace capitest
