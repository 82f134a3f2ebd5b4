/* Boards driven from two threads at once, each thread with a session of its
 * own made through the C interface: each thread's sleeps and ticks run its
 * own clock, and each board's pictures are right. Two threads sharing one
 * session, and a session whose clock follows the wall clock. */
#include <chrono>
#include <cstring>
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

/* One host thread on a shared session: binds it, captures, checks. */
void hostOnSharedSession(pcigrab_sim_session *session, pcigrab_sim_check *check, int *finished)
{
    pcigrab_sim_board_config config;
    pcigrab_sim_board *board = nullptr;
    BoardInfo *info = nullptr;
    if (pcigrab_sim_session_bind(session) || pcigrab_sim_board_config_init(&config, kBoard1022) ||
        pcigrab_sim_board_create(session, &config, &board) || pcigrab_sim_board_info(board, &info))
        return;
    DriverContext *ctx = InitImageBoard(info);
    const Rect window{16, 8, 336, 248};
    SetTargetRect(ctx, kTargetBuffer, &window);
    CaptureSingleTo(ctx, kTargetBuffer, 0);
    int ms = 0;
    while (GetCaptureStatus(ctx) != 0 && ms++ < 2000)
        ZizirUv(1);
    *finished = ms < 2000;
    pcigrab_sim_board_check_frame(board, kTargetBuffer, 0, check);
    ExitImageBoard(ctx);
    pcigrab_sim_board_destroy(board);
    pcigrab_sim_session_bind(nullptr);
}

/* Both threads move the one clock, and whichever moves it runs both
 * boards: no board's field may wait for its own thread. */
TEST(CapiThreads, TwoThreadsShareOneSession)
{
#if defined(_WIN32)
    GTEST_SKIP() << "boards from several threads run in the Linux builds (see tests/board/CMakeLists.txt)";
#endif
    for (int run = 0; run < 60; ++run) {
        SCOPED_TRACE(run);
        pcigrab_sim_session *session = nullptr;
        ASSERT_EQ(pcigrab_sim_session_create(PCIGRAB_SIM_TRACE_OFF, &session), PCIGRAB_SIM_OK);
        pcigrab_sim_check checks[2] = {};
        int finished[2] = {};
        std::thread a(hostOnSharedSession, session, &checks[0], &finished[0]);
        std::thread b(hostOnSharedSession, session, &checks[1], &finished[1]);
        a.join();
        b.join();
        uint64_t t = 0;
        pcigrab_sim_session_now_us(session, &t);
        pcigrab_sim_session_destroy(session);
        for (int i = 0; i < 2; ++i) {
            ASSERT_EQ(finished[i], 1) << "thread " << i << ": the capture never ended; clock at " << t << " us";
            ASSERT_EQ(checks[i].lines_checked, 240) << "thread " << i;
            ASSERT_EQ(checks[i].lines_wrong, 0) << "thread " << i;
        }
        /* An open and a capture each, in one clock both threads move: far
         * below the two seconds of a lost field. */
        ASSERT_LT(t, 600000u);
    }
}

class CapiRealClock : public CapiTest {};

/* A host written for a real board: it polls GetCaptureStatus between
 * sleeps of the system's own, which make no access. With the clock
 * following the wall clock the capture ends in about its real time. */
TEST_F(CapiRealClock, AHostThatSleepsWithTheSystemSeesTheCaptureEnd)
{
    ASSERT_EQ(pcigrab_sim_session_set_clock(session_, PCIGRAB_SIM_CLOCK_REAL), PCIGRAB_SIM_OK);
    pcigrab_sim_board *board = makeBoard(kBoard1022);
    DriverContext *ctx = open(infoOf(board));
    const Rect window{0, 0, 640, 480};
    ASSERT_EQ(SetTargetRect(ctx, kTargetBuffer, &window), 1);
    ASSERT_EQ(CaptureSingleTo(ctx, kTargetBuffer, 0), 1);
    const uint64_t before = now();
    const auto realStart = std::chrono::steady_clock::now();
    int polls = 0;
    while (GetCaptureStatus(ctx) != 0 && polls++ < 2000)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto realMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - realStart).count();
    ASSERT_LT(polls, 2000) << "virtual time did not follow the wall clock";
    const uint64_t virtualMs = (now() - before) / 1000;
    EXPECT_GT(virtualMs, 0u);
    EXPECT_LE(virtualMs, static_cast<uint64_t>(realMs) + 50) << "the clock ran ahead of real time";
    pcigrab_sim_check check;
    ASSERT_EQ(pcigrab_sim_board_check_frame(board, kTargetBuffer, 0, &check), PCIGRAB_SIM_OK);
    EXPECT_EQ(check.lines_checked, 480);
    EXPECT_EQ(check.lines_wrong, 0);

    /* Back to manual: nothing moves the clock but the host. */
    ASSERT_EQ(pcigrab_sim_session_set_clock(session_, PCIGRAB_SIM_CLOCK_MANUAL), PCIGRAB_SIM_OK);
    const uint64_t stopped = now();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(now(), stopped);
    EXPECT_EQ(pcigrab_sim_session_set_clock(session_, 2), PCIGRAB_SIM_ERR_RANGE);
}

/* In the manual mode the same host waits forever: its sleeps move no
 * clock. */
TEST_F(CapiRealClock, TheManualClockStandsStillForTheSystemsSleep)
{
    pcigrab_sim_board *board = makeBoard(kBoard1022);
    DriverContext *ctx = open(infoOf(board));
    ASSERT_EQ(CaptureSingleTo(ctx, kTargetBuffer, 0), 1);
    const uint64_t before = now();
    for (int i = 0; i < 5; ++i) {
        EXPECT_NE(GetCaptureStatus(ctx), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(now(), before);
    StopCapture(ctx);
}

} // namespace
} // namespace capitest
