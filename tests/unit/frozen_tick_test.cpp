/* Waits timed on a tick, on a host whose tick has stopped: each ends after
 * a count of status reads, 20,000 for every millisecond of the wait and one
 * more, where a working host makes about a thousand (one read a
 * microsecond, as on the test host). */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "lut/lut.h"
#include "test_host.h"
#include "video/video.h"
#include "video_fixture.h"

namespace {

using testhost::CallKind;
using testhost::host;

constexpr uint64_t kReadsPerMs = 20000;
constexpr uint64_t ceilingOf(uint64_t ms)
{
    return (ms + 1) * kReadsPerMs;
}
constexpr uint64_t kAckWaitMs = 20;
constexpr uint64_t kLutPhaseMs = 120;
constexpr uint32_t kStatusNoAck = testhost::hw::st::kBusNoAck;
using testhost::kStatusField;

/* Counts the status reads from now on, whatever the log keeps. */
std::shared_ptr<uint64_t> countStatusReads()
{
    auto n = std::make_shared<uint64_t>(0);
    host().onStatusRead([n](uint64_t) { ++*n; });
    return n;
}

class FrozenTick : public videotest::VideoBoardTest {};

/* The calibration ends at the ceiling of its period (a negative period is
 * measured as 0), and the budget is five thirds of the reads counted. */
TEST_F(FrozenTick, HostTickStoppedEndsThePollCalibration)
{
    struct Case {
        int16_t frameTimeMs;
        uint64_t reads;
    };
    const Case cases[] = {{0, ceilingOf(0)}, {1, ceilingOf(1)}, {3, ceilingOf(3)}, {-7, ceilingOf(0)}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.frameTimeMs);
        SetUp();
        host().scriptStatus(testhost::videoTiming());
        host().freezeHostTick();
        board = testhost::makeBoard(1022);
        board.frameTimeMs = c.frameTimeMs;
        ASSERT_NE(reopen(true), nullptr);
        /* The calibration is the open's last step: the status reads after
         * its last register write. */
        uint64_t calibrationReads = 0;
        for (const testhost::Call &call : host().calls()) {
            if (call.kind == CallKind::Write)
                calibrationReads = 0;
            calibrationReads += call.kind == CallKind::Read && call.reg == 0x40;
        }
        EXPECT_EQ(calibrationReads, c.reads);
        EXPECT_EQ(ctx->pollBudget, static_cast<int32_t>(c.reads * 5 / 3));
        ExitImageBoard(ctx);
        ctx = nullptr;
    }
}

/* No acknowledge and a stopped system tick: the wait answers 0 after its
 * ceiling; an acknowledge still ends it at the first read that shows it. */
TEST_F(FrozenTick, SystemTickStoppedEndsTheAcknowledgeWait)
{
    struct Case {
        uint64_t ackAtRead; /* 0: never */
        int32_t result;
        uint64_t reads;
    };
    const Case cases[] = {
        {0, 0, ceilingOf(kAckWaitMs)},
        {1000, 1, 1000},
        {ceilingOf(kAckWaitMs), 1, ceilingOf(kAckWaitMs)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ackAtRead);
        SetUp();
        openBoard(1010);
        host().freezeSystemTick();
        auto reads = countStatusReads();
        host().scriptStatus([&c, reads](uint64_t, uint64_t) {
            /* the hook counts after the answer: this is read number *reads + 1 */
            return c.ackAtRead != 0 && *reads + 1 >= c.ackAtRead ? 0u : kStatusNoAck;
        });
        EXPECT_EQ(pcigrab::WaitBusAck(ctx), c.result);
        EXPECT_EQ(*reads, c.reads);
        ExitImageBoard(ctx);
        ctx = nullptr;
    }
}

/* The table window on a board whose field bit never moves: each of its two
 * phases ends at its ceiling when the system tick has stopped. */
TEST_F(FrozenTick, SystemTickStoppedEndsTheTableWindow)
{
    struct Case {
        uint32_t status;
        uint64_t reads;
    };
    /* Field bit low: the first phase (waiting for low) ends at once. */
    const Case cases[] = {{0, 1 + ceilingOf(kLutPhaseMs)}, {kStatusField, ceilingOf(kLutPhaseMs) + 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status);
        SetUp();
        openBoard(1040);
        host().freezeSystemTick();
        const uint32_t status = c.status;
        host().scriptStatus([status](uint64_t, uint64_t) { return status; });
        auto reads = countStatusReads();
        pcigrab::WaitLutWindow(ctx);
        EXPECT_EQ(*reads, c.reads);
        EXPECT_EQ(host().count(CallKind::HostTick), 0u) << "the window runs on the system tick";
        ExitImageBoard(ctx);
        ctx = nullptr;
    }
}

} // namespace
