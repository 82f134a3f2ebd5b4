/* Every export on a dead board comes back within the longest run that
 * docs/reliability.md gives it.
 *
 * Three ways a board is dead: its status register stuck at 0x00000000, or
 * at 0xFFFFFFFF (in both cases it raises no interrupt that could end an
 * acquisition), or a live board whose interrupt service never ends an
 * acquisition. Each export runs along its longest path (the board state and
 * arguments that make it wait the most) on the board types whose waits
 * differ, and the virtual time it takes must stay within the row's bound.
 *
 * The bounds are built from the same figures as the table:
 *   F  the frame period (BoardInfo.frameTimeMs),
 *   W  one bounded field wait, 2 pollBudget + 2 status reads; pollBudget is
 *      five thirds of the calibration steps (one status read and one tick
 *      read each) that fit into a frame period,
 *   f  a field period plus its blanking, the longest a field wait lasts
 *      while the status register follows the video,
 *   L  one 120 ms phase of the table window on the system tick.
 *
 * PCIGRAB_DEAD_BOARD_REPORT=1 prints the longest time measured per row;
 * PCIGRAB_DEAD_BOARD_ACCESS_US sets the cost of an access (default 10 us). */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "driver_fixture.h"

namespace simtest {
namespace {

enum class Dead { StuckLow, StuckHigh, NeverEnds };
constexpr Dead kDeadKinds[] = {Dead::StuckLow, Dead::StuckHigh, Dead::NeverEnds};

const char *nameOf(Dead d)
{
    switch (d) {
    case Dead::StuckLow:
        return "status 0x00000000";
    case Dead::StuckHigh:
        return "status 0xFFFFFFFF";
    default:
        return "service never ends";
    }
}

constexpr uint64_t kMs = 1000;
constexpr uint64_t kLutPhaseUs = 120 * kMs;
constexpr uint64_t kStopSettleUs = 30 * kMs;
constexpr uint64_t kStopBusyUs = 51 * kMs;
constexpr uint64_t kSignalQueryUs = 241 * kMs;
constexpr uint64_t kTransferSettleUs = 20 * kMs;
constexpr uint64_t kTransferMinimumUs = 100 * kMs;
constexpr uint64_t kTransferFrames = 10;
/* Beside its waits an export makes register traffic (a table load the
 * most, 1026 writes) and may overrun a time-out by a tick. */
constexpr uint64_t kTrafficAccesses = 1200;
constexpr uint64_t kTickSlackUs = 2 * kMs;
/* The test runs its boards with dearer accesses than the default 1 us so
 * that the waits take fewer reads; the bounds scale with it. */
constexpr uint32_t kAccessCostUs = 10;
constexpr uint32_t kTimeoutMs = 100;
constexpr int32_t kLutEntries = 256;

struct Figures {
    uint64_t frame;     /* F */
    uint64_t fieldWait; /* W */
    uint64_t field;     /* f */
};

/* The calibration runs until the host tick has passed the frame period,
 * which on a millisecond tick can take a millisecond more. */
Figures figuresOf(const Session &s, int16_t frameTimeMs)
{
    const uint64_t a = s.accessCostUs();
    const uint64_t step = a + s.tickCostUs();
    const uint64_t frameUs = static_cast<uint64_t>(frameTimeMs) * kMs;
    const uint64_t steps = (frameUs + kMs) / step + 1;
    const uint64_t budget = steps * 5 / 3;
    const StandardTiming t = timingOf(Standard::Lines625);
    return {frameUs, (2 * budget + 2) * a, t.fieldUs + t.blankUs};
}

bool stuck(Dead d)
{
    return d != Dead::NeverEnds;
}

/* The longest runs, one per export (docs/reliability.md). */
uint64_t frameStartWait(const Figures &f, Dead d)
{
    return stuck(d) ? 2 * f.fieldWait : 2 * f.field;
}

uint64_t stop(const Figures &f, Dead d)
{
    if (stuck(d))
        return 4 * f.fieldWait + kStopSettleUs;
    return std::max(4 * f.field + kStopSettleUs, 2 * f.field + kStopBusyUs);
}

/* A status poll waits for the busy bit only in a one-field ring at its
 * last frame, at most one frame period (and a tick). */
uint64_t statusPoll(const Figures &f, Dead d)
{
    return d == Dead::StuckLow ? 0 : f.frame + kMs;
}

uint64_t lutWindow(const Figures &f, Dead d)
{
    return stuck(d) ? kLutPhaseUs : f.field;
}

using Bound = uint64_t (*)(const Figures &, Dead);

const std::map<std::string, Bound> kRows = {
    {"InitImageBoard", [](const Figures &f, Dead d) { return f.frame + kMs + lutWindow(f, d); }},
    {"ExitImageBoard", [](const Figures &, Dead) -> uint64_t { return 0; }},
    {"SetVideoParam", [](const Figures &f, Dead d) { return 3 * statusPoll(f, d) + lutWindow(f, d); }},
    {"SetCaptureParam", [](const Figures &, Dead) -> uint64_t { return 0; }},
    {"SetTargetRect", [](const Figures &, Dead) -> uint64_t { return 0; }},
    {"CaptureSingleTo", [](const Figures &f, Dead d) { return stop(f, d) + frameStartWait(f, d); }},
    {"GetCaptureStatus", statusPoll},
    {"StopCapture", stop},
    {"CaptureSingleFrom",
     [](const Figures &f, Dead d) {
         if (d == Dead::StuckLow)
             return f.fieldWait;
         return d == Dead::StuckHigh ? f.fieldWait / 2 : 3 * f.field;
     }},
    {"TransferFrame",
     [](const Figures &f, Dead d) {
         const uint64_t start = frameStartWait(f, d);
         const uint64_t wait = std::max({kTransferFrames * f.frame, kTransferMinimumUs, kTransferSettleUs + start});
         return start + wait + kMs + statusPoll(f, d) + stop(f, d);
     }},
    {"GetSignalParam", [](const Figures &f, Dead d) { return std::max(stop(f, d) + 4 * kMs, kSignalQueryUs); }},
    {"WaitSignalEvent",
     [](const Figures &f, Dead d) {
         const uint64_t timeout = kTimeoutMs * kMs + kMs;
         return stuck(d) ? timeout : std::min(timeout, 2 * f.field);
     }},
    {"FillOutLUT", [](const Figures &f, Dead d) { return statusPoll(f, d) + lutWindow(f, d); }},
};

class DeadBoardTest : public DriverTest {
  protected:
    void SetUp() override
    {
        const char *cost = std::getenv("PCIGRAB_DEAD_BOARD_ACCESS_US");
        const uint32_t us = cost != nullptr ? static_cast<uint32_t>(std::atoi(cost)) : kAccessCostUs;
        session().setAccessCostUs(us);
        session().setTickCostUs(us);
    }

    std::shared_ptr<VirtualBoard> deadBoard(int32_t type, Dead d)
    {
        auto board = makeBoard(type);
        board->setFault(Fault::IsrNeverEnds, 0);
        if (d == Dead::StuckLow)
            board->setFault(Fault::StatusStuckLow, 0);
        if (d == Dead::StuckHigh)
            board->setFault(Fault::StatusStuckHigh, 0);
        return board;
    }

    /* Checks one call against its row; remembers the longest per row. */
    void expectWithinRow(const std::string &row, int32_t type, Dead d, const std::function<void()> &call)
    {
        auto it = kRows.find(row);
        ASSERT_NE(it, kRows.end()) << row;
        const Figures f = figuresOf(session(), frameTimeMs_);
        const uint64_t slack = kTickSlackUs + kTrafficAccesses * session().accessCostUs();
        const uint64_t bound = it->second(f, d) + (row == "ExitImageBoard" ? 0 : slack);
        const uint64_t took = timed(call);
        EXPECT_LE(took, bound) << row << " on type " << type << ", " << nameOf(d);
        uint64_t &longest = longest_[{row, static_cast<int>(d)}];
        longest = std::max(longest, took);
    }

    /* Opens a dead board of `type` (the open itself checked), runs the
     * state set-up, checks `call` and closes the board (checked too). */
    void run(const std::string &row, std::initializer_list<int32_t> types,
             const std::function<void(DriverContext *, VirtualBoard &)> &setUp,
             const std::function<void(DriverContext *)> &call)
    {
        for (Dead d : kDeadKinds) {
            for (int32_t type : types) {
                SCOPED_TRACE(std::string(row) + ", type " + std::to_string(type) + ", " + nameOf(d));
                auto board = deadBoard(type, d);
                frameTimeMs_ = board->info().frameTimeMs;
                DriverContext *ctx = nullptr;
                expectWithinRow("InitImageBoard", type, d, [&] { ctx = driver().InitImageBoard(&board->info()); });
                ASSERT_NE(ctx, nullptr);
                setUp(ctx, *board);
                expectWithinRow(row, type, d, [&] { call(ctx); });
                expectWithinRow("ExitImageBoard", type, d, [&] { driver().ExitImageBoard(ctx); });
            }
        }
    }

    static void nothing(DriverContext *, VirtualBoard &) {}

    /* A continuous acquisition running, and acqMode still 255: the next
     * start stops it first. */
    static void continuousRunning(DriverContext *ctx, VirtualBoard &board)
    {
        board.info().acqMode = kAcqContinuous;
        ASSERT_EQ(driver().CaptureSingleTo(ctx, kTargetContinuousFixed, 0), 1);
    }

    /* A one-field ring acquisition at its last frame: the status poll waits
     * for the busy bit. */
    static void ringAtLastFrame(DriverContext *ctx, VirtualBoard &board)
    {
        driver().SetCaptureParam(ctx, kCaptureCodeScanMode, kScanOneField);
        board.info().ringMode = kRingMode;
        board.info().ringStart = 0;
        ASSERT_EQ(driver().CaptureSingleTo(ctx, kTargetBuffer, 0), 1);
    }

    static void report(const std::map<std::pair<std::string, int>, uint64_t> &longest)
    {
        const char *env = std::getenv("PCIGRAB_DEAD_BOARD_REPORT");
        if (env == nullptr || *env == '0')
            return;
        std::printf("| export | %s | %s | %s |\n", nameOf(Dead::StuckLow), nameOf(Dead::StuckHigh),
                    nameOf(Dead::NeverEnds));
        for (const auto &row : kRows) {
            std::printf("| %s |", row.first.c_str());
            for (Dead d : kDeadKinds) {
                auto it = longest.find({row.first, static_cast<int>(d)});
                if (it == longest.end())
                    std::printf(" - |");
                else
                    std::printf(" %.1f ms |", static_cast<double>(it->second) / kMs);
            }
            std::printf("\n");
        }
    }

    static void TearDownTestSuite()
    {
        report(longest_);
        const char *env = std::getenv("PCIGRAB_DEAD_BOARD_REPORT");
        if (env == nullptr || *env == '0')
            return;
        for (const auto &row : stalled_)
            std::printf("| %s | %.1f ms |\n", row.first.c_str(), static_cast<double>(row.second) / kMs);
    }

    /* A call on a host whose tick has stopped, against its bound. */
    void expectStalledWithin(const std::string &row, uint64_t boundUs, const std::function<void()> &call)
    {
        const uint64_t took = timed(call);
        EXPECT_LE(took, boundUs + kTrafficAccesses * session().accessCostUs()) << row;
        uint64_t &longest = stalled_[row];
        longest = std::max(longest, took);
    }

    int16_t frameTimeMs_ = 0;
    static std::map<std::pair<std::string, int>, uint64_t> longest_;
    static std::map<std::string, uint64_t> stalled_;
};

std::map<std::pair<std::string, int>, uint64_t> DeadBoardTest::longest_;
std::map<std::string, uint64_t> DeadBoardTest::stalled_;

/* A host whose tick has stopped: a wait timed on that tick ends after its
 * read ceiling, 20,000 status reads for every millisecond of the wait and
 * one more, each read followed by a tick read. */
constexpr uint64_t kCeilingReadsPerMs = 20000;
constexpr uint64_t kAckWaitMs = 20;
constexpr uint64_t kAckWaitsPerLevel = 6; /* three bytes, each sent twice */
constexpr uint64_t kLutPhaseMs = 120;

uint64_t ceilingUs(const Session &s, uint64_t ms)
{
    return (ms + 1) * kCeilingReadsPerMs * (s.accessCostUs() + s.tickCostUs());
}

TEST_F(DeadBoardTest, VideoParametersEndInTheirBound)
{
    run("SetVideoParam", {1040, 1060}, ringAtLastFrame, [](DriverContext *ctx) { driver().SetVideoParam(ctx, 0, 0); });
    run("SetVideoParam", {1010, 1012, 1224, 3012, 1030}, nothing,
        [](DriverContext *ctx) { driver().SetVideoParam(ctx, kVideoCodeLevel2, 200); });
    run("SetVideoParam", {1030, 1022}, ringAtLastFrame,
        [](DriverContext *ctx) { driver().SetVideoParam(ctx, 6, kFormatGrey8); });
}

TEST_F(DeadBoardTest, CaptureSetUpMakesNoWait)
{
    run("SetCaptureParam", {1010, 1030}, nothing, [](DriverContext *ctx) {
        driver().SetCaptureParam(ctx, kCaptureCodeScanMode, kScanOneField);
        driver().SetCaptureParam(ctx, 0, 0);
    });
    const Rect window{16, 8, 656, 488};
    run("SetTargetRect", {1010, 1012, 1030}, nothing,
        [&](DriverContext *ctx) { driver().SetTargetRect(ctx, kTargetBoard, &window); });
}

TEST_F(DeadBoardTest, StartsStatusPollsAndStopsEndInTheirBound)
{
    run("CaptureSingleTo", {1010, 1012, 1030, 9999}, continuousRunning,
        [](DriverContext *ctx) { EXPECT_EQ(driver().CaptureSingleTo(ctx, kTargetBuffer, 0), 1); });
    run("GetCaptureStatus", {1030, 1022, 1010}, ringAtLastFrame,
        [](DriverContext *ctx) { EXPECT_EQ(driver().GetCaptureStatus(ctx), 1); });
    run("StopCapture", {1010, 1012, 1030}, continuousRunning,
        [](DriverContext *ctx) { EXPECT_EQ(driver().StopCapture(ctx), 1); });
    run("CaptureSingleFrom", {1030, 1040, 1060}, nothing,
        [](DriverContext *ctx) { EXPECT_EQ(driver().CaptureSingleFrom(ctx, 1, 0), 1); });
}

TEST_F(DeadBoardTest, FrameTransferGivesUpAfterTenFramePeriods)
{
    run("TransferFrame", {1010, 1012, 1030}, nothing,
        [](DriverContext *ctx) { EXPECT_EQ(driver().TransferFrame(ctx, 0, kTargetBuffer, 0), 0); });
    run("TransferFrame", {1030, 1022}, ringAtLastFrame,
        [](DriverContext *ctx) { EXPECT_EQ(driver().TransferFrame(ctx, 0, kTargetBuffer, 0), 0); });
}

TEST_F(DeadBoardTest, SignalQueriesAndWaitsEndInTheirBound)
{
    for (int32_t code : {1, 2, 3})
        run("GetSignalParam", {1010, 1012, 1030}, nothing,
            [code](DriverContext *ctx) { driver().GetSignalParam(ctx, code); });
    for (int32_t code : {1, 2, 3, 4, 5, 5 | (1 << 16)})
        run("WaitSignalEvent", {1010, 1030}, nothing,
            [code](DriverContext *ctx) { driver().WaitSignalEvent(ctx, code, kTimeoutMs); });
}

TEST_F(DeadBoardTest, TableLoadEndsInItsBound)
{
    std::vector<uint8_t> table(kLutEntries * 3, 0x5A);
    run("FillOutLUT", {1040, 1060}, ringAtLastFrame,
        [&](DriverContext *ctx) { EXPECT_EQ(driver().FillOutLUT(ctx, table.data(), 0, kLutEntries), 1); });
}

/* The host tick stops before the open: the poll calibration counts up to
 * its ceiling for the frame period instead of running for ever. */
TEST_F(DeadBoardTest, OpenOnAStoppedHostTickEndsAtTheCalibrationCeiling)
{
    session().freezeHostTick();
    for (Dead d : {Dead::NeverEnds, Dead::StuckLow}) {
        for (int32_t type : {1010, 1022, 9999}) {
            SCOPED_TRACE(std::to_string(type) + ", " + nameOf(d));
            auto board = deadBoard(type, d);
            const uint64_t frameMs = static_cast<uint64_t>(board->info().frameTimeMs);
            DriverContext *ctx = nullptr;
            expectStalledWithin("InitImageBoard, host tick stopped", ceilingUs(session(), frameMs),
                                [&] { ctx = driver().InitImageBoard(&board->info()); });
            ASSERT_NE(ctx, nullptr);
            driver().ExitImageBoard(ctx);
        }
    }
}

/* The system tick stops: a level write that no device acknowledges, a
 * table load and an open of a table board whose field bit never moves each
 * end at the read ceilings of their waits. */
TEST_F(DeadBoardTest, WaitsOnAStoppedSystemTickEndAtTheirCeilings)
{
    for (int32_t type : {1010, 1012, 1224}) {
        SCOPED_TRACE(type);
        auto board = makeBoard(type);
        board->setFault(Fault::BusNoAck, 0);
        DriverContext *ctx = open(board);
        ASSERT_NE(ctx, nullptr);
        session().freezeSystemTick();
        expectStalledWithin("SetVideoParam (a level write), system tick stopped, no acknowledge",
                            kAckWaitsPerLevel * ceilingUs(session(), kAckWaitMs),
                            [&] { driver().SetVideoParam(ctx, kVideoCodeLevel2, 200); });
    }
    std::vector<uint8_t> table(kLutEntries * 3, 0x5A);
    for (Dead d : {Dead::StuckLow, Dead::StuckHigh}) {
        for (int32_t type : {1040, 1060}) {
            SCOPED_TRACE(std::to_string(type) + ", " + nameOf(d));
            auto board = deadBoard(type, d);
            const uint64_t frameUs = static_cast<uint64_t>(board->info().frameTimeMs) * kMs;
            DriverContext *ctx = nullptr;
            expectStalledWithin("InitImageBoard (1040, 1060), system tick stopped",
                                frameUs + kTickSlackUs + ceilingUs(session(), kLutPhaseMs),
                                [&] { ctx = driver().InitImageBoard(&board->info()); });
            ASSERT_NE(ctx, nullptr);
            expectStalledWithin("FillOutLUT, system tick stopped", ceilingUs(session(), kLutPhaseMs),
                                [&] { EXPECT_EQ(driver().FillOutLUT(ctx, table.data(), 0, kLutEntries), 1); });
            driver().ExitImageBoard(ctx);
        }
    }
}

} // namespace
} // namespace simtest
