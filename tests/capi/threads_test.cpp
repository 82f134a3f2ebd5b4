/* Boards driven from two threads at once, each thread with a session of its
 * own made through the C interface: each thread's sleeps and ticks run its
 * own clock, and each board's pictures are right. */
#include <thread>

#include "capi_fixture.h"

namespace capitest {
namespace {

/* One thread's host: its session, a board, a checked capture. */
void hostOnThisThread(int32_t type, int32_t format, pcigrab_sim_check *check, uint64_t *clockUs, int *failures)
{
    pcigrab_sim_session *session = nullptr;
    if (pcigrab_sim_session_create(PCIGRAB_SIM_TRACE_OFF, &session) != PCIGRAB_SIM_OK) {
        ++*failures;
        return;
    }
    pcigrab_sim_board_config config;
    pcigrab_sim_board *board = nullptr;
    BoardInfo *info = nullptr;
    if (pcigrab_sim_board_config_init(&config, type) || pcigrab_sim_board_create(session, &config, &board) ||
        pcigrab_sim_board_info(board, &info)) {
        ++*failures;
        pcigrab_sim_session_destroy(session);
        return;
    }
    DriverContext *ctx = InitImageBoard(info);
    const Rect window{16, 8, 336, 248};
    SetCaptureParam(ctx, 4, format);
    SetTargetRect(ctx, kTargetBuffer, &window);
    CaptureSingleTo(ctx, kTargetBuffer, 0);
    int ms = 0;
    while (GetCaptureStatus(ctx) != 0 && ms++ < 1000)
        ZizirUv(1); /* this thread's session */
    pcigrab_sim_board_check_frame(board, kTargetBuffer, 0, check);
    pcigrab_sim_session_now_us(session, clockUs);
    ExitImageBoard(ctx);
    pcigrab_sim_board_destroy(board);
    pcigrab_sim_session_destroy(session);
}

TEST(CapiThreads, EachThreadRunsItsOwnSession)
{
#if defined(_WIN32)
    GTEST_SKIP() << "boards from several threads run in the Linux builds (see tests/board/CMakeLists.txt)";
#endif
    pcigrab_sim_check checks[2] = {};
    uint64_t clocks[2] = {};
    int failures[2] = {};
    std::thread a(hostOnThisThread, kBoard1030, kFormatGrey10, &checks[0], &clocks[0], &failures[0]);
    std::thread b(hostOnThisThread, kBoard1022, kFormatRgb32, &checks[1], &clocks[1], &failures[1]);
    a.join();
    b.join();
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(failures[i], 0);
        EXPECT_EQ(checks[i].lines_checked, 240);
        EXPECT_EQ(checks[i].lines_wrong, 0);
        EXPECT_EQ(checks[i].rows_unwritten, 0);
        /* An open and one capture: a few frame periods of its own clock,
         * not the other thread's time added to it. */
        EXPECT_GT(clocks[i], 40000u);
        EXPECT_LT(clocks[i], 400000u);
    }
}

} // namespace
} // namespace capitest
