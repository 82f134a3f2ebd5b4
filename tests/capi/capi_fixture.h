/* The C interface of the virtual board as a host uses it: a session of its
 * own per test, and the driver linked in (no loader), its imports bound to
 * the virtual host library's. */
#ifndef PCIGRAB_TESTS_CAPI_FIXTURE_H
#define PCIGRAB_TESTS_CAPI_FIXTURE_H

#include <gtest/gtest.h>

#include <string>

#include "pcigrab/pcigrab.h"
#include "pcigrab/sim.h"

namespace capitest {

// Boards made with makeBoard and contexts opened with open are recorded here, so a test may stop
// at any assertion and teardown still releases them. A test usually passes a board through infoOf
// to open, then drives the context and polls it with waitIdle. The helpers that return a pointer
// report a failure and carry on, so their result can be null.
class CapiTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(pcigrab_sim_session_create(PCIGRAB_SIM_TRACE_ON, &session_), PCIGRAB_SIM_OK); }
    void TearDown() override
    {
        // Contexts go first, while the boards whose records they were opened on still exist, and
        // the session goes last.
        for (DriverContext *ctx : opened_)
            ExitImageBoard(ctx);
        for (pcigrab_sim_board *b : boards_)
            pcigrab_sim_board_destroy(b);
        pcigrab_sim_session_destroy(session_);
    }

    pcigrab_sim_board *makeBoard(int32_t type)
    {
        pcigrab_sim_board_config config;
        EXPECT_EQ(pcigrab_sim_board_config_init(&config, type), PCIGRAB_SIM_OK);
        return makeBoard(config);
    }
    pcigrab_sim_board *makeBoard(const pcigrab_sim_board_config &config)
    {
        pcigrab_sim_board *board = nullptr;
        EXPECT_EQ(pcigrab_sim_board_create(session_, &config, &board), PCIGRAB_SIM_OK) << pcigrab_sim_last_error();
        // A failed creation leaves nothing for teardown to destroy.
        if (board != nullptr)
            boards_.push_back(board);
        return board;
    }
    BoardInfo *infoOf(pcigrab_sim_board *board)
    {
        BoardInfo *info = nullptr;
        EXPECT_EQ(pcigrab_sim_board_info(board, &info), PCIGRAB_SIM_OK);
        return info;
    }
    DriverContext *open(BoardInfo *info)
    {
        DriverContext *ctx = InitImageBoard(info);
        EXPECT_NE(ctx, nullptr);
        if (ctx != nullptr)
            opened_.push_back(ctx);
        return ctx;
    }
    void close(DriverContext *ctx)
    {
        // Dropped from the list before the exit, or TearDown would exit the same context a second
        // time.
        for (auto it = opened_.begin(); it != opened_.end(); ++it)
            if (*it == ctx) {
                opened_.erase(it);
                break;
            }
        EXPECT_EQ(ExitImageBoard(ctx), 1);
    }
    uint64_t now() const
    {
        uint64_t t = 0;
        pcigrab_sim_session_now_us(session_, &t);
        return t;
    }
    /* Polls the capture status a millisecond apart, at most boundMs. */
    bool waitIdle(DriverContext *ctx, uint32_t boundMs = 1000)
    {
        // With boundMs 3 the status is read three times, and not again after the last ZizirUv;
        // with 0 it is never read and the result is false.
        for (uint32_t ms = 0; ms < boundMs; ++ms) {
            if (GetCaptureStatus(ctx) == 0)
                return true;
            ZizirUv(1);
        }
        return false;
    }

    pcigrab_sim_session *session_ = nullptr;
    std::vector<pcigrab_sim_board *> boards_;
    std::vector<DriverContext *> opened_;
};

} // namespace capitest

#endif
