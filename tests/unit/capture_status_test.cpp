/* Capture status and stop, and the two field waits. */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "capture/capture.h"
#include "core_fixtures.h"

using namespace coretest;
using testhost::CallKind;
using testhost::host;

namespace {

constexpr int32_t kFrameTimeout = 40;
constexpr int32_t kFastHost = 2000; /* from here the busy bit is tested */
constexpr int32_t kSlowHost = 1999;
constexpr uint32_t kSentinel44 = 0x000FFFFF;
constexpr uint32_t kSentinel48 = 0x000FFFFF;
/* 0x40 of a running family B acquisition: interrupt, both run bits, no bit 2. */
constexpr uint32_t kRunning40 = (kReset40 & ~testhost::hw::ctlB::kToMemory) | testhost::hw::ctlB::kIrqEnable |
                                testhost::hw::ctlB::kRunSingle | testhost::hw::ctlB::kRunRing;
constexpr int32_t kUntouchedFrames = -77;
constexpr uint8_t kExtSyncOption = 0x10;

class Status : public CoreTest {
  protected:
    /* An acquisition that ends by itself is running on a freshly opened board. */
    void prepare(int32_t type)
    {
        ASSERT_NE(openQuick(type), nullptr);
        host().clearCalls();
        ctx->captureState = 1;
        ctx->frameTimeout = kFrameTimeout;
        ctx->pollBudget = kSlowHost;
        ctx->shadow[0] = kRunning40;
        ctx->shadow[1] = kSentinel44;
        ctx->shadow[2] = kSentinel48;
        board.framesDone = kUntouchedFrames;
        tb = block();
        tb->runMode = 1;
        tb->frameCount = 3;
        elapsed(kFrameTimeout); /* old enough by default */
    }
    void elapsed(int32_t ms) { ctx->startTick = static_cast<int32_t>(host().hostTick() - static_cast<uint32_t>(ms)); }
    void ring(uint8_t interlaced, int32_t current, int32_t target, int16_t count)
    {
        board.ringMode = kRingMode;
        tb->interlaced = interlaced;
        tb->currentFrame = current;
        tb->frameTarget = target;
        tb->frameCount = count;
    }
    void status(uint32_t value) { host().scriptStatus(constant(value)); }
    /* The completed acquisition's idle state. */
    void expectRetired()
    {
        EXPECT_EQ(ctx->captureState, 0);
        EXPECT_EQ(tb->frameCount, 0);
    }

    TransferBlock *tb = nullptr;
};

TEST_F(Status, IdleAndContinuousAnswerTheStateAndTouchNothing)
{
    for (int16_t state : {0, -1}) {
        SCOPED_TRACE(state);
        prepare(kBoard1022);
        ctx->captureState = state;
        TransferBlock before = *tb;
        DriverContext *c = ctx;
        uint32_t shadows[7];
        std::memcpy(shadows, c->shadow, sizeof shadows);
        EXPECT_EQ(GetCaptureStatus(ctx), state);
        EXPECT_TRUE(host().calls().empty());
        EXPECT_EQ(std::memcmp(&before, tb, sizeof before), 0);
        EXPECT_EQ(std::memcmp(shadows, c->shadow, sizeof shadows), 0);
    }
}

/* On family A (and on types outside both lists) runMode alone decides,
 * however little time has passed. */
TEST_F(Status, FamilyAGoesByRunModeAlone)
{
    const std::vector<RegWrite> kFamilyARetire = {
        {0x44, kSentinel44 & ~(1u << 17)},
        {0x48, (kSentinel48 & ~((1u << 16) | (1u << 17))) | (1u << 18)},
        {0x44, kSentinel44 & ~(1u << 17)},
    };
    for (int32_t type : {kBoard1010, kBoard1012, kBoard1021}) {
        SCOPED_TRACE(type);
        prepare(type);
        elapsed(0);
        status(kStatusBusy);
        EXPECT_EQ(GetCaptureStatus(ctx), 1);
        EXPECT_TRUE(host().calls().empty());

        tb->runMode = 0;
        EXPECT_EQ(GetCaptureStatus(ctx), 0);
        EXPECT_EQ(host().writes(), kFamilyARetire);
        EXPECT_EQ(host().readsOf(0x40), 0u);
        expectRetired();
        EXPECT_EQ(shadow(0), kRunning40);
    }
}

/* Family B is retired in the 0x40 shadow only; the next write carries it. */
TEST_F(Status, UnlistedTypeIsTestedLikeFamilyAAndRetiredLikeFamilyB)
{
    prepare(kBoard1224);
    elapsed(0);
    tb->runMode = 0;
    status(kStatusBusy);
    EXPECT_EQ(GetCaptureStatus(ctx), 0);
    EXPECT_TRUE(host().calls().empty());
    expectRetired();
    EXPECT_EQ(shadow(0), kReset40);
    EXPECT_EQ(shadow(1), kSentinel44);
    EXPECT_EQ(shadow(2), kSentinel48);
}

/* A single family B acquisition: below a budget of 2000 the clock alone
 * decides, with 6 ms of slack; from 2000 on the busy bit must be clear and
 * the whole frameTimeout must have passed. */
TEST_F(Status, FamilyBTimeTest)
{
    const struct {
        int32_t budget;
        int16_t runMode;
        int32_t elapsedMs;
        uint32_t status;
        int32_t result;
        size_t statusReads;
    } cases[] = {
        {kSlowHost, 0, kFrameTimeout - 7, 0, 1, 0},
        {kSlowHost, 0, kFrameTimeout - 6, 0, 0, 0},
        {kSlowHost, 0, kFrameTimeout - 6, kStatusBusy, 0, 0},
        {kSlowHost, 0, -5, 0, 1, 0}, /* a start tick ahead of the clock */
        {kSlowHost, 1, kFrameTimeout + 100, 0, 1, 0},
        {kFastHost, 0, kFrameTimeout - 6, 0, 1, 1},
        {kFastHost, 0, kFrameTimeout - 1, 0, 1, 1},
        {kFastHost, 0, kFrameTimeout, 0, 0, 1},
        {kFastHost, 0, kFrameTimeout + 100, kStatusBusy, 1, 1},
        {kFastHost, 64, kFrameTimeout + 100, 0, 1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "budget " << c.budget << " runMode " << c.runMode << " elapsed "
                                        << c.elapsedMs << " status " << c.status);
        prepare(kBoard1022);
        ctx->pollBudget = c.budget;
        tb->runMode = c.runMode;
        elapsed(c.elapsedMs);
        status(c.status);
        EXPECT_EQ(GetCaptureStatus(ctx), c.result);
        EXPECT_EQ(host().readsOf(0x40), c.statusReads);
        EXPECT_TRUE(host().writes().empty()) << "family B completion writes no register";
        EXPECT_EQ(ctx->captureState, c.result == 0 ? 0 : 1);
        EXPECT_EQ(shadow(0), c.result == 0 ? kReset40 : kRunning40);
        EXPECT_EQ(tb->frameCount, c.result == 0 ? 0 : 3);
        EXPECT_EQ(board.framesDone, kUntouchedFrames) << "not a ring acquisition";
    }
}

TEST_F(Status, TimeTestAcrossTheTickWrap)
{
    prepare(kBoard1030);
    host().setHostTickBase(0xFFFFFFF0u - host().hostTick());
    ctx->startTick = static_cast<int32_t>(0xFFFFFFF0u); /* now */
    host().advanceUs(static_cast<uint64_t>(kFrameTimeout) * 1000);
    tb->runMode = 0;
    ctx->pollBudget = kFastHost;
    status(0);
    EXPECT_EQ(GetCaptureStatus(ctx), 0);
}

/* With external sync in force family B goes by runMode alone. */
TEST_F(Status, ExternalSync)
{
    const struct {
        int16_t extSync;
        uint8_t options;
        int32_t result;
    } cases[] = {
        {1, 0x08, 0}, {1, 0x10, 0}, {-1, 0x20, 0}, {1, 0x38, 0}, {1, 0x07, 1}, /* other option bits do not count */
        {0, 0x38, 1},                                                          /* nor the options without extSync */
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "extSync " << c.extSync << " options " << int(c.options));
        prepare(kBoard1060);
        board.extSync = c.extSync;
        board.optionBits = c.options;
        ctx->pollBudget = kFastHost;
        tb->runMode = 0;
        elapsed(0);
        status(kStatusBusy);
        EXPECT_EQ(GetCaptureStatus(ctx), c.result);
        EXPECT_EQ(host().readsOf(0x40), c.result == 0 ? 0u : 1u);
    }
}

/* Two-field ring: no frame counted yet holds completion back, one frame
 * short keeps it busy, and on the last frame the busy bit decides. */
TEST_F(Status, InterlacedRing)
{
    const struct {
        const char *name;
        int16_t runMode;
        int16_t count;
        int32_t current;
        uint32_t status;
        int32_t result;
        int32_t framesDone;
        size_t statusReads;
    } cases[] = {
        {"no frame counted", 0, 0, 3, 0, 1, kUntouchedFrames, 0},
        {"one frame short", 0, 1, 4, 0, 1, 5, 0},
        {"still running", 64, 1, 2, 0, 1, 3, 0},
        {"service done early", 0, 1, 2, 0, 0, 3, 0},
        {"last frame, board done", 0, 0, 5, 0, 0, 6, 1},
        {"last frame, board busy", 0, 1, 5, kStatusBusy, 1, kUntouchedFrames, 1},
        {"last frame, ring still armed", 64, 1, 5, 0, 1, 6, 1},
        {"last frame, single still armed", 1, 1, 5, 0, 1, kUntouchedFrames, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        prepare(kBoard1022);
        ring(1, c.current, 5, c.count);
        tb->runMode = c.runMode;
        status(c.status);
        EXPECT_EQ(GetCaptureStatus(ctx), c.result);
        EXPECT_EQ(board.framesDone, c.framesDone);
        EXPECT_EQ(host().readsOf(0x40), c.statusReads);
        EXPECT_EQ(tb->currentFrame, c.current);
        EXPECT_EQ(ctx->captureState, c.result == 0 ? 0 : 1);
    }
}

/* One-field ring, frame by frame: one below the end the poll steps the
 * frame on itself; on the last frame it first waits for the board. */
TEST_F(Status, FrameRingStepsOnAndWaitsForTheLastTransfer)
{
    prepare(kBoard1070);
    ring(0, 4, 5, 1);
    tb->runMode = 0;
    host().scriptStatus(fromNow([](uint64_t i) { return i < 3 ? kStatusBusy : 0u; }));

    EXPECT_EQ(GetCaptureStatus(ctx), 1);
    EXPECT_EQ(tb->currentFrame, 5);
    EXPECT_EQ(board.framesDone, 4);
    EXPECT_EQ(host().readsOf(0x40), 0u);

    EXPECT_EQ(GetCaptureStatus(ctx), 0);
    EXPECT_EQ(host().readsOf(0x40), 4u) << "three busy reads, then the clear one";
    EXPECT_EQ(board.framesDone, 5);
    expectRetired();
}

/* The host's interrupt service owns currentFrame as much as the driver
 * does; frame numbers at the ends of the int32 range wrap like every other
 * figure instead of overflowing (the sanitiser build would stop here). */
TEST_F(Status, RingFrameNumbersWrapAtTheEndsOfTheRange)
{
    struct WrapCase {
        const char *name;
        int32_t type;
        uint8_t interlaced;
        int32_t current, target;
        int32_t framesDone, currentAfter;
    };
    const WrapCase cases[] = {
        {"one field, one below a target at the minimum", kBoard1070, 0, INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN},
        {"one field, the minimum frame", kBoard1070, 0, INT32_MIN, 0, INT32_MIN, INT32_MIN},
        {"two fields, the maximum frame", kBoard1030, 1, INT32_MAX, 0, INT32_MIN, INT32_MAX},
        {"family A ring at the maximum frame", kBoard1011, 0, INT32_MAX, 0, INT32_MIN, INT32_MAX},
    };
    for (const WrapCase &c : cases) {
        SCOPED_TRACE(c.name);
        prepare(c.type);
        ring(c.interlaced, c.current, c.target, 1);
        status(0);

        EXPECT_EQ(GetCaptureStatus(ctx), 1);
        EXPECT_EQ(board.framesDone, c.framesDone);
        EXPECT_EQ(tb->currentFrame, c.currentAfter);
        ExitImageBoard(ctx);
        ctx = nullptr;
    }
}

TEST_F(Status, FrameRingBusyWaitBounds)
{
    const struct {
        const char *name;
        int8_t noWait;
        int32_t current;
        int32_t frameTimeout;
        size_t reads;
        int32_t framesDone;
    } cases[] = {
        /* 1 ms per read: reads while no more than frameTimeout ms have passed. */
        {"busy throughout", 0, 5, 3, 4, 5},    {"no time at all", 0, 5, -1, 0, 5}, {"waits skipped", 1, 5, 3, 0, 5},
        {"not the last frame", 0, 2, 3, 0, 2}, {"first frame", 0, 0, 3, 0, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        prepare(kBoard1022);
        host().setAccessCostUs(1000);
        ring(0, c.current, 5, 1);
        board.noWaitFlag = c.noWait;
        ctx->frameTimeout = c.frameTimeout;
        tb->runMode = 64;
        status(kStatusBusy);
        EXPECT_EQ(GetCaptureStatus(ctx), 1);
        EXPECT_EQ(host().readsOf(0x40), c.reads);
        EXPECT_EQ(board.framesDone, c.framesDone);
    }
}

/* --- StopCapture ------------------------------------------------------ */

class Stop : public Status {
  protected:
    void prepareStop(int32_t type)
    {
        prepare(type);
        ctx->pollBudget = 0; /* each field wait: at most two reads */
        ctx->eventLatch = 1;
        board.captureParam[1] = 0;
        board.captureParam[10] = 0;
        status(0);
        host().onSetIrq([this](uint16_t mode, TransferBlock *armed) {
            irqMode = mode;
            irqBlock = armed;
        });
    }
    void expectStopped()
    {
        EXPECT_EQ(ctx->captureState, 0);
        EXPECT_EQ(tb->frameCount, 0);
        EXPECT_EQ(ctx->eventLatch, 0);
    }
    int irqMode = -1;
    TransferBlock *irqBlock = nullptr;
};

TEST_F(Stop, FamilyBWritesTheStopValuesAndWaitsForTheBoard)
{
    constexpr uint32_t kStopBits = (1u << 3) | (1u << 9) | (1u << 12) | (1u << 13);
    constexpr uint32_t kBusy40 = kRunning40 | (1u << 9) | (1u << 14);
    const struct {
        int32_t type;
        int32_t scanMode;
        uint8_t ringMode;
        int16_t state;
        uint32_t written;
        bool disarms;
    } cases[] = {
        {kBoard1022, 0, 0, 1, ((kBusy40 & ~kStopBits) | (1u << 2)), false},
        {kBoard1022, 4, 0, -1, ((kBusy40 & ~kStopBits & ~(1u << 14)) | (1u << 2)), false},
        {kBoard1060, 0, kRingMode, 1, ((kBusy40 & ~kStopBits) | (1u << 2)), true},
        {kBoard1224, 0, 0, 0, ((kBusy40 & ~kStopBits) | (1u << 2)), false}, /* idle: stops all the same */
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " scan " << c.scanMode << " ring " << int(c.ringMode));
        prepareStop(c.type);
        ctx->captureState = c.state;
        ctx->shadow[0] = kBusy40;
        board.captureParam[10] = c.scanMode;
        board.ringMode = c.ringMode;
        EXPECT_EQ(StopCapture(ctx), 1);
        EXPECT_EQ(host().writes(), (std::vector<RegWrite>{{0x40, c.written}}));
        EXPECT_EQ(host().count(CallKind::SetIrq), c.disarms ? 1u : 0u);
        if (c.disarms) {
            EXPECT_EQ(irqMode, 0);
            EXPECT_EQ(irqBlock, tb);
            EXPECT_EQ(host().calls().back().kind, CallKind::SetIrq) << "disarmed after the stop values";
        }
        expectStopped();
    }
}

/* The busy wait after the stop lasts no more than 50 ms (1 ms per access). */
TEST_F(Stop, FamilyBBusyWaitBound)
{
    const struct {
        const char *name;
        testhost::ReadSource status;
        size_t readsAfterWrite;
    } cases[] = {
        {"board done", constant(0), 1},
        /* the first read is the frame-start wait's */
        {"busy for three reads", fromNow([](uint64_t i) { return i < 4 ? kStatusBusy : 0u; }), 4},
        {"busy for ever", constant(kStatusBusy), 50},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        prepareStop(kBoard1040);
        host().setAccessCostUs(1000);
        host().scriptStatus(c.status);
        EXPECT_EQ(StopCapture(ctx), 1);
        const auto &calls = host().calls();
        size_t reads = 0;
        bool written = false;
        for (const testhost::Call &call : calls) {
            written = written || call.kind == CallKind::Write;
            reads += written && call.kind == CallKind::Read;
        }
        EXPECT_EQ(reads, c.readsAfterWrite);
        expectStopped();
    }
}

TEST_F(Stop, FamilyAStopsThroughItsControlRegisters)
{
    const std::vector<RegWrite> kStopWrites = {
        {0x44, kSentinel44 & ~(1u << 17)},
        {0x48, (kSentinel48 & ~((1u << 16) | (1u << 17))) | (1u << 18)},
    };
    for (uint8_t ringMode : {uint8_t{0}, uint8_t{kRingMode}}) {
        SCOPED_TRACE(int(ringMode));
        prepareStop(kBoard1013);
        board.ringMode = ringMode;
        EXPECT_EQ(StopCapture(ctx), 1);
        EXPECT_EQ(host().writes(), kStopWrites);
        EXPECT_EQ(shadow(0), kRunning40) << "0x40 is the frame address on family A";

        /* A frame start before and after the stop values, then 30 ms. */
        std::vector<CallKind> kinds;
        for (const testhost::Call &call : host().calls())
            if (kinds.empty() || kinds.back() != call.kind)
                kinds.push_back(call.kind);
        std::vector<CallKind> expected = {CallKind::Read, CallKind::HostTick, CallKind::Write, CallKind::Read,
                                          CallKind::Sleep};
        if (ringMode == kRingMode)
            expected.push_back(CallKind::SetIrq);
        EXPECT_EQ(kinds, expected);
        EXPECT_EQ(host().count(CallKind::Sleep), 1u);
        for (const testhost::Call &call : host().calls()) {
            if (call.kind == CallKind::Sleep) {
                EXPECT_EQ(call.value, 30u);
            }
        }
        expectStopped();
    }
}

/* --- field waits ------------------------------------------------------ */

TEST_F(Status, FieldPolarityWaitBounds)
{
    const struct {
        int32_t budget;
        uint8_t level;
        testhost::ReadSource status;
        size_t reads;
    } cases[] = {
        /* At most twice pollBudget plus one tests, one read more than that. */
        {0, 0, constant(kStatusField), 2},
        {0, 0, constant(0), 1},
        {5, 1, constant(0), 12},
        {5, 1, fromNow([](uint64_t i) { return i == 3 ? kStatusField : 0u; }), 4},
        {5, 1, fromNow([](uint64_t i) { return i == 11 ? kStatusField : 0u; }), 12},
        {5, 0, fromNow([](uint64_t i) { return i < 10 ? kStatusField : 0u; }), 11},
        {-1, 1, constant(kStatusField), 1},
        {INT32_MAX, 1, fromNow([](uint64_t i) { return i == 2 ? kStatusField : 0u; }), 3},
        /* Only bit 5 counts. */
        {5, 1, constant(~kStatusField), 12},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "budget " << c.budget << " level " << int(c.level));
        prepare(kBoard1022);
        ctx->pollBudget = c.budget;
        host().scriptStatus(c.status);
        pcigrab::WaitFieldPolarity(ctx, c.level);
        EXPECT_EQ(host().readsOf(0x40), c.reads);
        EXPECT_EQ(ctx->lastStatus, host().calls().back().value) << "the last read is kept";
    }
}

/* With pollBudget 0 and a constant status whose field bit is 0, a wait for
 * 0 takes one read and a wait for 1 takes two: the reads count the waits. */
TEST_F(Status, FrameStartWaits)
{
    constexpr uint32_t kParityLow = 0;
    constexpr uint32_t kParityHigh = kStatusParity;
    const struct {
        int32_t type;
        int32_t grabsLessOne;
        int32_t scanMode;
        uint32_t status;
        size_t reads;
    } cases[] = {
        {kBoard1022, 0, 0, kParityLow, 1}, /* one wait for 0 */
        {kBoard1010, 0, 0, kParityLow, 3}, /* a wait for 1, then for 0 */
        {kBoard1022, 1, 0, kParityLow, 4}, /* odd grabs: one more field pair on parity 0 */
        {kBoard1022, 1, 0, kParityHigh, 1},
        {kBoard1022, -1, 0, kParityLow, 4},
        {kBoard1022, -2, 0, kParityLow, 1},
        {kBoard1022, 0, 1, kParityLow, 4},
        {kBoard1022, 0, 3, kParityLow, 4},
        {kBoard1022, 0, 4, kParityLow, 1},
        {kBoard1224, 0, 3, kParityLow, 4},
        /* 1010, 1011, 1013, 1014 wait the extra pair on parity 1 ... */
        {kBoard1010, 1, 0, kParityHigh, 6},
        {kBoard1011, 0, 1, kParityHigh, 6},
        {kBoard1013, 1, 0, kParityLow, 3},
        {kBoard1014, 0, 3, kParityLow, 3},
        /* ... 1012 and 1021 on parity 0. */
        {kBoard1012, 1, 0, kParityLow, 6},
        {kBoard1021, 0, 1, kParityLow, 6},
        {kBoard1012, 1, 0, kParityHigh, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " grabs " << c.grabsLessOne << " scan " << c.scanMode << " status "
                                        << c.status);
        prepare(c.type);
        ctx->pollBudget = 0;
        board.captureParam[1] = c.grabsLessOne;
        board.captureParam[10] = c.scanMode;
        status(c.status);
        pcigrab::WaitFrameStart(ctx);
        EXPECT_EQ(host().readsOf(0x40), c.reads);
    }
}

TEST_F(Status, FrameStartSkipped)
{
    const struct {
        uint16_t location;
        int8_t noWait;
        size_t reads;
    } cases[] = {
        {0x0000, 0, 0},
        {0xE000, 0, 0}, /* no hardware: bits 13-15 are not the location */
        {testhost::kPciLocation, 1, 0},
        {testhost::kPciLocation, 127, 0},
        {testhost::kPciLocation, -1, 1}, /* a negative flag waits */
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.location << " noWait " << std::dec << int(c.noWait));
        prepare(kBoard1022);
        ctx->pollBudget = 0;
        board.pciLocation = c.location;
        board.noWaitFlag = c.noWait;
        board.captureParam[10] = 0; /* one wait for 0 when it runs */
        status(0);
        pcigrab::WaitFrameStart(ctx);
        EXPECT_EQ(host().readsOf(0x40), c.reads);
    }
}

} // namespace
