/* Signal queries and waits against a scripted status register: each code's
 * result, how many status reads it makes and how long it may take. */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/context.h"
#include "pcigrab/pcigrab.h"
#include "test_host.h"
#include "video_fixture.h"

using testhost::CallKind;
using testhost::host;
using testhost::RegWrite;

namespace {

namespace hw = testhost::hw;

/* Status bits (register 0x40 as read). */
constexpr uint32_t kParity = hw::st::kParity;
constexpr uint32_t kSignalBusy = hw::st::kNotLocked;
constexpr uint32_t kMeasureBusy = hw::st::kMeasureBusy; /* also the state bit of 1011, 1014 */
constexpr uint32_t kStateB = hw::st::kSignalB;
constexpr uint32_t kField = hw::st::kField;
constexpr uint32_t kLines525 = hw::st::kLines525;
constexpr uint32_t kHandshake = hw::st::kHandshake;
constexpr uint32_t kBusy = hw::st::kBusy;
constexpr uint32_t kStateA = hw::st::kSignalA;

constexpr uint32_t kMeasureRequestB = hw::ctlB::kMeasureRequest; /* register 0x40 */
constexpr uint32_t kMeasureRequestA = hw::r48::kAMeasureRequest; /* register 0x48 */
// Bit 19. The capture defaults leave it set on family A, and a measurement there must write
// register 0x44 with it cleared.
constexpr uint32_t kSwitchA = hw::r44::kAFrameLines;             /* register 0x44, video code 8 */
/* What StopCapture does to the control registers. */
constexpr uint32_t kStopClear40 =
    hw::ctlB::kIrqEnable | hw::ctlB::kSource.set(0, 2) | hw::ctlB::kRunSingle | hw::ctlB::kRunRing;
// Together with kStopClear40 this gives the value a stop writes to register 0x40 on a family B
// board: (shadow & ~clear) | set.
constexpr uint32_t kStopSet40 = hw::ctlB::kToMemory;
// Family A splits the stop over two registers: only bits to clear in 0x44, bits to clear and one
// to set in 0x48.
constexpr uint32_t kStopClear44 = hw::r44::kAIrqEnable;
constexpr uint32_t kStopClear48 = (1u << 16) | (1u << 17);
constexpr uint32_t kStopSet48 = 1u << 18;

// Upper limit of queries 1, 2 and 3, counted from entry into GetSignalParam. Tests that reach it
// let the call run slightly longer, because the host tick counts whole milliseconds.
constexpr uint32_t kQueryBoundUs = 240'000;
// As a time-out this means none at all: the wait ends only with its event.
constexpr uint32_t kForever = 0xFFFFFFFF;
// One field lasts 20 ms. Parity alternates from field to field, so the scripted source repeats
// every 40 ms.
constexpr uint32_t kFieldUs = 20'000;

// Adds a stopwatch on the virtual clock to the board fixture. Call markStart() directly before the
// call under test, after opening the board and scripting the status, so that neither the count of
// calls nor the time includes the set-up.
class SignalTest : public videotest::VideoBoardTest {
  protected:
    /* Virtual time from the start of the call under test to its last call
     * to the host. */
    uint64_t span() const
    {
        // The end is the time stamp of the last recorded call, not the present clock. A call that
        // never reached the host has no last entry, so it counts as 0 instead of reading from an
        // empty list.
        const auto &calls = host().calls();
        return calls.empty() ? 0 : calls.back().timeUs - start_;
    }

    void markStart()
    {
        // Drops the traffic of the open, which would otherwise count in readsOf(), writes() and
        // span().
        host().clearCalls();
        start_ = host().nowUs();
    }

    /* Puts the virtual clock at the start of a field of videoTiming(). */
    void alignToField() { host().advanceUs(kFieldUs - host().nowUs() % kFieldUs); }

    uint64_t start_ = 0;
};

/* ---- no board location -------------------------------------------------- */

TEST_F(SignalTest, BoardWithoutLocationAnswersMinus1WithoutAnyRead)
{
    // Both values mean no location: the top three bits are replaced by copies of bit 12, which
    // turns 0xE000 into 0.
    for (uint16_t location : {uint16_t{0}, uint16_t{0xE000}}) {
        for (int32_t type : {1010, 1022}) {
            SCOPED_TRACE(testing::Message() << "type " << type << " location " << location);
            openBoard(type, location);
            // A live signal is scripted, so the -1 answers cannot come from a lack of video.
            host().scriptStatus(testhost::videoTiming());
            markStart();
            for (int32_t code : {1, 2, 3, 7, 8, 4})
                EXPECT_EQ(GetSignalParam(ctx, code), -1) << code;
            for (int32_t code : {1, 2, 3, 4, 5, 6})
                EXPECT_EQ(WaitSignalEvent(ctx, code, kForever), -1) << code;
            // No host call of any kind is allowed, so the location has to be checked before the
            // first status read, sleep or register write.
            EXPECT_TRUE(host().calls().empty());
            ExitImageBoard(ctx);
            // The context is closed at this point; clearing the pointer keeps it from being used
            // again before the next openBoard().
            ctx = nullptr;
        }
    }
}

/* ---- GetSignalParam codes 1 and 2 ---------------------------------------- */

struct ReadyCase {
    const char *what;
    int32_t type;
    int32_t code;
    // Status values handed out in order, one per read; when they run out, each further read
    // returns `then`.
    std::vector<uint32_t> reads;
    uint32_t then;
    int32_t result;
    // Exact number of reads: the busy ones plus the one that answers. Two busy values therefore
    // expect 3.
    size_t statusReads;
};

// GoogleTest finds this by overload and prints the case name instead of the raw bytes of the
// struct.
void PrintTo(const ReadyCase &c, std::ostream *os)
{
    *os << c.what;
}

class SignalReady : public SignalTest, public ::testing::WithParamInterface<ReadyCase> {};

// These queries poll without sleeping and leave the registers alone, so the capture state is
// unchanged by them.
TEST_P(SignalReady, AnswersAtTheFirstReadWithBit1Clear)
{
    const ReadyCase &c = GetParam();
    openBoard(c.type);
    scriptStatusSequence(c.reads, c.then);
    markStart();
    EXPECT_EQ(GetSignalParam(ctx, c.code), c.result);
    EXPECT_EQ(host().readsOf(0x40), c.statusReads);
    EXPECT_EQ(host().count(CallKind::Sleep), 0u);
    EXPECT_TRUE(host().writes().empty());
}

// The code is taken from the low 16 bits, so 0x10001 acts as code 1. Code 2 returns bit 6 of the
// first read that has bit 1 clear. In Code2Bit6Clear the busy read has bit 6 set and the next has
// every bit except 1 and 6, so the answer 0 shows that neither the busy read nor another bit
// counts.
INSTANTIATE_TEST_SUITE_P(
    Codes, SignalReady,
    ::testing::Values(ReadyCase{"Code1AtOnce", 1022, 1, {}, 0, 1, 1},
                      ReadyCase{"Code1AfterTwo", 1010, 1, {kSignalBusy, kSignalBusy | kLines525}, kParity, 1, 3},
                      ReadyCase{"Code1HighHalfIgnored", 1022, 0x10001, {kSignalBusy}, 0, 1, 2},
                      ReadyCase{"Code2Bit6Set", 1022, 2, {kSignalBusy, kSignalBusy}, kLines525, 1, 3},
                      ReadyCase{
                          "Code2Bit6Clear", 1013, 2, {kSignalBusy | kLines525}, ~(kSignalBusy | kLines525), 0, 2}),
    [](const ::testing::TestParamInfo<ReadyCase> &info) { return info.param.what; });

// The time-out value differs by code: 0 already means "not ready" for code 1, but for code 2 it is
// a valid answer, so -1 marks the failure there.
TEST_F(SignalTest, Bit1HeldSetEndsCode1With0AndCode2WithMinus1After240ms)
{
    struct Case {
        int32_t code;
        int32_t result;
    };
    for (Case c : {Case{1, 0}, Case{2, -1}}) {
        SCOPED_TRACE(c.code);
        // Each access moves the virtual clock by 100 us. The poll loop never sleeps, so the
        // accesses are what carries it to 240 ms, after roughly 2400 reads.
        host().setAccessCostUs(100);
        openBoard(1022);
        /* The host tick wraps during the wait. */
        host().setHostTickBase(0xFFFFFF80u - static_cast<uint32_t>(host().nowUs() / 1000));
        host().scriptStatus([](uint64_t, uint64_t) { return kSignalBusy | kLines525; });
        markStart();
        EXPECT_EQ(GetSignalParam(ctx, c.code), c.result);
        // The tick stands at 0xFFFFFF80 on entry and passes zero 128 ms later, inside the wait.
        // Elapsed time must come from an unsigned difference; comparing against an absolute end
        // tick would end the wait at the wrong moment.
        EXPECT_GT(span(), kQueryBoundUs);
        // The slack is one millisecond of tick resolution plus one access of 100 us.
        EXPECT_LE(span(), kQueryBoundUs + 1'000 + 100);
        ExitImageBoard(ctx);
        ctx = nullptr;
    }
}

/* ---- GetSignalParam code 3 --------------------------------------------- */

/* A board that measures on request: after the request bit is written the
 * status register shows the handshake bit once, then the value in its high
 * half (family A: in register 0x44). */
struct MeasuringBoard {
    // Selects the register that carries the request (0x48 or 0x40) and the one that carries the
    // result (0x44 or the status).
    bool familyA = false;
    uint32_t value = 0;
    bool handshake = true;
    uint32_t whileReading = 0; /* extra status bits from the third read on */
    // Bits present in each status read, with or without a request pending.
    uint32_t idle = 0;

    bool requested = false;
    uint64_t readsSinceRequest = 0;
    // Counts rounds: only a change of the request bit from clear to set adds one, not a repeated
    // write with the bit still set.
    int requests = 0;

    // The callbacks hold a pointer to this object, so it must outlive their use. They read the
    // fields when called, which lets a test set `value` and the others before or after attaching.
    void attach()
    {
        host().onWrite([this](uint16_t reg, uint32_t v) {
            if (reg == (familyA ? 0x48 : 0x40)) {
                bool now = (v & (familyA ? kMeasureRequestA : kMeasureRequestB)) != 0;
                requests += now && !requested;
                requested = now;
                // Each write to the request register restarts the count, so every round sees the
                // handshake on its first read again.
                readsSinceRequest = 0;
            }
        });
        host().scriptStatus([this](uint64_t, uint64_t) {
            // Once the request bit is cleared the value is gone as well. A caller has to fetch the
            // result while its request is still set.
            if (!requested)
                return idle;
            uint64_t n = readsSinceRequest++;
            if (n == 0 && handshake)
                return idle | kHandshake;
            // With the handshake enabled, read 0 shows only the handshake bit, read 1 the value,
            // and reads from 2 on also `whileReading`. On family A the status never carries the
            // value.
            uint32_t bits = idle | (n >= 2 ? whileReading : 0);
            return familyA ? bits : bits | (value << 16);
        });
        host().scriptRead(0x44, [this](uint64_t, uint64_t) { return value << 16; });
    }
};

// Type 4711 is among the types measured the family B way, through register 0x40.
TEST_F(SignalTest, MeasurementOnFamilyBIsTheHighHalfOfTheStatusAfterTheHandshake)
{
    for (int32_t type : {1022, 3012, 4711}) {
        SCOPED_TRACE(type);
        openBoard(type);
        MeasuringBoard m;
        m.value = 500;
        m.attach();
        // Computed before the query because the query itself stops the capture and changes the
        // shadow.
        uint32_t stopped = (shadowOf(0x40) & ~kStopClear40) | kStopSet40;
        markStart();
        EXPECT_EQ(GetSignalParam(ctx, 3), 500);
        // Three writes in order: stop, request set, request cleared. A request left set would show
        // up in the shadow and go out again with the next write of 0x40.
        EXPECT_EQ(host().writes(),
                  (std::vector<RegWrite>{{0x40, stopped}, {0x40, stopped | kMeasureRequestB}, {0x40, stopped}}));
        EXPECT_EQ(shadowOf(0x40) & kMeasureRequestB, 0u);
        EXPECT_EQ(ctx->lastStatus >> 16, 500u);
        ExitImageBoard(ctx);
        ctx = nullptr;
        host().onWrite(nullptr);
    }
}

TEST_F(SignalTest, MeasurementOnFamilyAIsReadFromRegister0x44)
{
    for (int32_t type : {1010, 1014, 1021}) {
        SCOPED_TRACE(type);
        openBoard(type);
        MeasuringBoard m;
        m.familyA = true;
        m.value = 0x1234;
        m.attach();
        const uint32_t s44 = shadowOf(0x44);
        // Precondition: if the bit were already clear, the later check that the measurement
        // switches it off would prove nothing.
        ASSERT_NE(s44 & kSwitchA, 0u) << "the capture defaults set bit 19";
        const uint32_t stopped44 = s44 & ~kStopClear44;
        const uint32_t stopped48 = (shadowOf(0x48) & ~kStopClear48) | kStopSet48;
        markStart();
        EXPECT_EQ(GetSignalParam(ctx, 3), 0x1234);
        // The first three writes are the stop. Then 0x44 goes out with bit 19 off, and 0x48 is
        // written without, with and again without the request bit, so that the request is a clean
        // pulse.
        EXPECT_EQ(host().writes(), (std::vector<RegWrite>{{0x44, stopped44},
                                                          {0x48, stopped48},
                                                          {0x40, 0},
                                                          {0x44, stopped44 & ~kSwitchA},
                                                          {0x48, stopped48},
                                                          {0x48, stopped48 | kMeasureRequestA},
                                                          {0x48, stopped48}}));
        EXPECT_EQ(ctx->lastReg44, 0x1234u << 16);
        /* Bit 19 comes back with the next write of 0x44; 0x40 stays 0. */
        EXPECT_EQ(shadowOf(0x44), stopped44);
        // The hardware keeps bit 19 off while the shadow still has it on: the measurement wrote
        // the changed value without storing it.
        EXPECT_EQ(host().registerValue(0x44) & kSwitchA, 0u);
        EXPECT_EQ(shadowOf(0x40), 0u);
        // Picks out the pauses alone, so that their lengths and order can be compared whatever
        // calls lie between them.
        std::vector<uint32_t> sleeps;
        for (const testhost::Call &call : host().calls())
            if (call.kind == CallKind::Sleep)
                sleeps.push_back(call.value);
        EXPECT_EQ(sleeps, (std::vector<uint32_t>{30, 2, 1, 1}));
        ExitImageBoard(ctx);
        ctx = nullptr;
        host().onWrite(nullptr);
    }
}

// A missing handshake is not an error: the high half is returned as found. 0xBEEF has its top bit
// set and must come back as 48879, not as a negative number.
TEST_F(SignalTest, MeasurementWithoutHandshakeIsReadAnywayAfter240ms)
{
    struct Case {
        uint32_t value;
        int32_t result;
    };
    for (Case c : {Case{0xBEEF, 0xBEEF}, Case{0, 0}}) {
        SCOPED_TRACE(c.value);
        host().setAccessCostUs(100);
        openBoard(1030);
        MeasuringBoard m;
        m.value = c.value;
        m.handshake = false;
        m.attach();
        markStart();
        EXPECT_EQ(GetSignalParam(ctx, 3), c.result);
        EXPECT_GT(span(), kQueryBoundUs);
        EXPECT_LE(span(), kQueryBoundUs + 1'000 + 300);
        // The bound was used up waiting for the handshake, so no second request may follow, even
        // when the value is 0.
        EXPECT_EQ(m.requests, 1);
        ExitImageBoard(ctx);
        ctx = nullptr;
        host().onWrite(nullptr);
    }
}

// A zero with bit 2 set means the value is not there yet, so the query asks again with a new
// request. Bit 2 shows only from the third read of a round and only while the request is set.
TEST_F(SignalTest, ZeroMeasurementWhileBit2IsSetRepeatsWithin240msOfEntry)
{
    openBoard(1022);
    MeasuringBoard m;
    m.value = 0;
    m.whileReading = kMeasureBusy;
    m.attach();
    markStart();
    EXPECT_EQ(GetSignalParam(ctx, 3), 0);
    // More than 100 rounds in 240 ms means less than 2.4 ms per round.
    EXPECT_GT(m.requests, 100);
    EXPECT_GT(span(), kQueryBoundUs);
    /* The round in which the bound passes may still finish its 1 ms pause. */
    EXPECT_LE(span(), kQueryBoundUs + 2'000 + 50);
}

TEST_F(SignalTest, ZeroMeasurementWithBit2ClearAnswers0AtOnce)
{
    openBoard(1022);
    MeasuringBoard m;
    m.attach();
    markStart();
    EXPECT_EQ(GetSignalParam(ctx, 3), 0);
    // With bit 2 clear, zero is a valid result, and one round is enough.
    EXPECT_EQ(m.requests, 1);
    EXPECT_LT(span(), 10'000u);
}

TEST_F(SignalTest, The240msOfAMeasurementIncludeTheStop)
{
    host().setAccessCostUs(100);
    openBoard(1022);
    markStart();
    // A local copy, so the status callback can hold the start time by value.
    const uint64_t t0 = start_;
    /* The board stays busy past the stop's 50 ms and never gets ready. */
    host().scriptStatus([t0](uint64_t now, uint64_t) { return kSignalBusy | (now - t0 < 100'000 ? kBusy : 0); });
    EXPECT_EQ(GetSignalParam(ctx, 3), 0);
    EXPECT_GT(span(), kQueryBoundUs);
    // If the 240 ms began only after the stop's 50 ms, the span would come to about 290 ms and
    // fail here.
    EXPECT_LE(span(), kQueryBoundUs + 1'000 + 100);
    EXPECT_EQ(host().writesTo(0x40).size(), 1u) << "only the stop; no request";
}

/* ---- GetSignalParam codes 7 and 8 --------------------------------------- */

struct StateCase {
    int32_t type;
    uint32_t stateBit;
};

// Code 7 takes three reads and ORs them, so a state bit that flickers is caught if one read shows
// it.
TEST_F(SignalTest, Code7ReportsTheTypesStateBitSeenInAnyOfThreeReads)
{
    const StateCase cases[] = {{1010, kStateA},      {1012, kStateA},      {1013, kStateA}, {1021, kStateA},
                               {1011, kMeasureBusy}, {1014, kMeasureBusy}, {1022, kStateB}, {1030, kStateB},
                               {3012, kStateB},      {1224, kStateB},      {4711, kStateB}};
    const uint32_t allStates = kStateA | kMeasureBusy | kStateB;
    for (const StateCase &c : cases) {
        SCOPED_TRACE(c.type);
        openBoard(c.type);
        for (int seenAt = 0; seenAt < 3; ++seenAt) {
            // Field and parity sit in different reads, so the expected lastStatus can only come
            // from combining all three.
            std::vector<uint32_t> reads{kField, kParity, 0};
            reads[seenAt] |= c.stateBit;
            scriptStatusSequence(reads, c.stateBit);
            markStart();
            EXPECT_EQ(GetSignalParam(ctx, 7), 1) << seenAt;
            EXPECT_EQ(host().readsOf(0x40), 3u);
            EXPECT_EQ(ctx->lastStatus, kField | kParity | c.stateBit);
        }
        /* The other types' state bits do not count. */
        scriptStatusSequence({allStates & ~c.stateBit, 0, 0}, c.stateBit);
        // A fourth read would show the type's own state bit and turn the answer into 1, so this
        // also pins the number of reads.
        EXPECT_EQ(GetSignalParam(ctx, 7), 0);
        EXPECT_EQ(ctx->lastStatus, allStates & ~c.stateBit);
        ExitImageBoard(ctx);
        ctx = nullptr;
    }
}

struct ParityCase {
    int32_t type;
    uint32_t parityRead;
    int32_t result;
};

// Types 1010, 1012 and 1021 deliver the parity inverted: 1010 reading 0 answers 1. Types 1011,
// 1013 and 1014 belong to family A too but answer the bit as read, so the family test cannot
// decide this.
TEST_F(SignalTest, Code8ReportsTheParityInTheSenseOfTheBoardType)
{
    const ParityCase cases[] = {{1010, 0, 1}, {1010, 1, 0}, {1012, 0, 1}, {1021, 0, 1}, {1021, 1, 0}, {1011, 0, 0},
                                {1013, 0, 0}, {1014, 1, 1}, {1022, 0, 0}, {1022, 1, 1}, {3020, 1, 1}, {1224, 0, 0}};
    constexpr uint32_t kOther = kField | kHandshake;
    for (const ParityCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " reads " << c.parityRead);
        openBoard(c.type);
        scriptStatusSequence({kOther | c.parityRead}, ~0u);
        markStart();
        EXPECT_EQ(GetSignalParam(ctx, 8), c.result);
        EXPECT_EQ(host().readsOf(0x40), 1u);
        // lastStatus keeps the normalised parity, not the raw bit: 1010 reading 0 stores kOther |
        // 1. The other bits stay as read.
        EXPECT_EQ(ctx->lastStatus, kOther | static_cast<uint32_t>(c.result));
        ExitImageBoard(ctx);
        ctx = nullptr;
    }
}

TEST_F(SignalTest, OtherQueryCodesAnswerMinus1WithoutReadingTheStatus)
{
    openBoard(1022);
    // 0x10000 has a low half of 0, and 0xFFFF fills the low half; neither selects a query.
    for (int32_t code : {0, 4, 5, 6, 9, 0x10000, 0xFFFF}) {
        markStart();
        EXPECT_EQ(GetSignalParam(ctx, code), -1) << code;
        EXPECT_EQ(host().readsOf(0x40), 0u);
    }
}

/* ---- WaitSignalEvent codes 1 to 4 ---------------------------------------- */

TEST_F(SignalTest, Code1WaitsForTheNextRisingEdgeOfTheFieldBit)
{
    /* Entered in the blanking (field bit set) or in the picture: either way
     * the wait ends at the start of the next field. */
    for (uint32_t offsetUs : {0u, 800u, 5'000u}) {
        // A field bit already set on entry does not count as an edge; the wait must see it clear
        // first. Entered 800 us into the field, it takes 19,200 us plus one read.
        SCOPED_TRACE(offsetUs);
        openBoard(1022);
        host().scriptStatus(testhost::videoTiming(kFieldUs));
        alignToField();
        host().advanceUs(offsetUs);
        markStart();
        EXPECT_EQ(WaitSignalEvent(ctx, 1, 100), 1);
        EXPECT_EQ(host().nowUs() - start_ + offsetUs, kFieldUs + 1) << "one read past the edge";
        EXPECT_NE(ctx->lastStatus & kField, 0u);
        ExitImageBoard(ctx);
        ctx = nullptr;
    }
}

TEST_F(SignalTest, Code1TimesOutWhenTheFieldBitStopsMoving)
{
    // Stuck at 0 the bit never rises; stuck at 1 it never falls. The time-out has to cover both
    // phases of the edge search.
    for (uint32_t stuck : {0u, kField}) {
        SCOPED_TRACE(stuck);
        host().setAccessCostUs(100);
        openBoard(1022);
        host().scriptStatus([stuck](uint64_t, uint64_t) { return stuck; });
        markStart();
        EXPECT_EQ(WaitSignalEvent(ctx, 1, 50), 0);
        EXPECT_GT(span(), 50'000u);
        EXPECT_LE(span(), 51'000u + 100);
        ExitImageBoard(ctx);
        ctx = nullptr;
    }
}

struct EdgeCase {
    const char *what;
    int32_t type;
    int32_t code;
    uint32_t timeoutMs;
    int32_t result;
    // Not looked at when `result` is 0; such a case only checks that the time-out has passed.
    uint64_t endUs; /* from the start of a field-0 (parity 0) blanking */
};

void PrintTo(const EdgeCase &c, std::ostream *os)
{
    *os << c.what;
}

class SignalEdge : public SignalTest, public ::testing::WithParamInterface<EdgeCase> {};

TEST_P(SignalEdge, EndsAtTheExpectedField)
{
    const EdgeCase &c = GetParam();
    openBoard(c.type);
    /* Field 0 of the source has parity bit 0, field 1 parity bit 1. */
    host().scriptStatus(testhost::videoTiming(kFieldUs));
    // Aligns to the 40 ms pair of fields rather than to one field, because a start in field 1
    // would swap the parities and shift the expected ends.
    host().advanceUs(2 * kFieldUs - host().nowUs() % (2 * kFieldUs));
    markStart();
    EXPECT_EQ(WaitSignalEvent(ctx, c.code, c.timeoutMs), c.result);
    // The extra microsecond is the read that sees the event, at the default access cost.
    if (c.result == 1)
        EXPECT_EQ(host().nowUs() - start_, c.endUs + 1);
    else
        EXPECT_GT(span(), uint64_t{c.timeoutMs} * 1000);
}

// The edge at 20 ms starts field 1, read as parity 1. Type 1022 takes that as is, so code 2 goes
// on to 40 ms; type 1010 inverts it to 0 and stops at 20 ms. With 30 ms allowed, 40 ms is
// reachable only because each edge has its own time-out, while 15 ms ends before the first edge.
// Codes 3 and 4 test the level, so they can end at 0.
INSTANTIATE_TEST_SUITE_P(Codes, SignalEdge,
                         ::testing::Values(
                             /* code 2: the first edge whose normalised parity is 0, else the next */
                             EdgeCase{"Code2_1022_SecondEdge", 1022, 2, 100, 1, 2 * kFieldUs},
                             EdgeCase{"Code2_1010_FirstEdge", 1010, 2, 100, 1, kFieldUs},
                             EdgeCase{"Code2_1021_FirstEdge", 1021, 2, 100, 1, kFieldUs},
                             EdgeCase{"Code2_1011_SecondEdge", 1011, 2, 100, 1, 2 * kFieldUs},
                             /* the second edge gets a time-out of its own */
                             EdgeCase{"Code2_SecondEdgeTimedAfresh", 1022, 2, 30, 1, 2 * kFieldUs},
                             EdgeCase{"Code2_FirstEdgeTimesOut", 1022, 2, 15, 0, 0},
                             /* codes 3 and 4: normalised parity 1 and 0 */
                             EdgeCase{"Code3_1022_NextField", 1022, 3, 100, 1, kFieldUs},
                             EdgeCase{"Code3_1010_AtOnce", 1010, 3, 100, 1, 0},
                             EdgeCase{"Code4_1022_AtOnce", 1022, 4, 100, 1, 0},
                             EdgeCase{"Code4_1012_NextField", 1012, 4, 100, 1, kFieldUs},
                             EdgeCase{"Code3_TimesOut", 1022, 3, 10, 0, 0}),
                         [](const ::testing::TestParamInfo<EdgeCase> &info) { return info.param.what; });

TEST_F(SignalTest, OtherWaitCodesAnswerMinus1)
{
    openBoard(1022);
    // 0x20006 has a low half of 6, which is no wait code; the high half does not change that.
    for (int32_t code : {0, 6, 7, 0x10000, 0x20006}) {
        markStart();
        EXPECT_EQ(WaitSignalEvent(ctx, code, kForever), -1) << code;
        EXPECT_EQ(host().readsOf(0x40), 0u);
    }
}

/* ---- WaitSignalEvent code 5 ------------------------------------------------ */

TEST_F(SignalTest, Code5WithTarget0AndNoSignalTimesOutWith0)
{
    openBoard(1022);
    // Starting on a whole millisecond makes the number of samples exact; a start in mid-tick could
    // shift it by one.
    alignToMs();
    markStart();
    EXPECT_EQ(WaitSignalEvent(ctx, 5, 20), 0);
    EXPECT_EQ(ctx->eventLatch, 0);
    EXPECT_EQ(host().count(CallKind::Sleep), 21u) << "one sample a millisecond until more than 20 ms";
    // Each sample makes three status reads, as query 7 does.
    EXPECT_EQ(host().readsOf(0x40), 3u * 21);
}

TEST_F(SignalTest, Code5WithAnotherTargetAnswers1AfterOneSample)
{
    // The high half of the code is the target. On entry the latch is 0, so targets 1, 7 and 0xFFFF
    // differ from it at once. The cast keeps all list elements int32_t, since 0xFFFF0005 does not
    // fit that type.
    for (int32_t code : {0x10005, 0x70005, static_cast<int32_t>(0xFFFF0005)}) {
        SCOPED_TRACE(code);
        openBoard(1022);
        markStart();
        EXPECT_EQ(WaitSignalEvent(ctx, code, 100), 1);
        EXPECT_EQ(host().count(CallKind::Sleep), 1u);
        EXPECT_EQ(host().readsOf(0x40), 3u);
        EXPECT_EQ(ctx->eventLatch, 0);
        ExitImageBoard(ctx);
        ctx = nullptr;
    }
}

TEST_F(SignalTest, Code5ComparesEachSampleOneSampleLate)
{
    openBoard(1022);
    /* Samples 1 and 2 see no signal, sample 3 sees it: the wait answers
     * after sample 4. Meanwhile the latch holds the latest sample. */
    scriptStatusSequence({0, 0, 0, 0, 0, 0}, kStateB);
    std::vector<int16_t> latchAtRead;
    // Records the latch as it stands at each status read, which shows when a sample is stored
    // relative to the next one.
    host().onStatusRead([&](uint64_t) { latchAtRead.push_back(ctx->eventLatch); });
    markStart();
    EXPECT_EQ(WaitSignalEvent(ctx, 5, kForever), 1);
    EXPECT_EQ(host().count(CallKind::Sleep), 4u);
    // Twelve reads are four samples of three. The latch turns 1 after read 9, the end of sample 3,
    // and is seen during sample 4.
    EXPECT_EQ(latchAtRead, (std::vector<int16_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1}));
    EXPECT_EQ(ctx->eventLatch, 0);
}

TEST_F(SignalTest, Code5WithTimeOut0ReturnsThePreviousSample)
{
    openBoard(1022);
    host().scriptStatus([](uint64_t, uint64_t) { return kStateB; });
    markStart();
    // The one sample sees the signal, but the answer is the latch from before it, which is 0.
    EXPECT_EQ(WaitSignalEvent(ctx, 5, 0), 0);
    EXPECT_EQ(host().count(CallKind::Sleep), 1u);
    EXPECT_EQ(ctx->eventLatch, 0);
}

/* ---- waits without a time-out of their own -------------------------------- */

struct ForeverCase {
    const char *what;
    int32_t code;
    /* The status before and after the event at 10 s. */
    uint32_t before;
    bool videoAfter;
    uint32_t after;
};

TEST_F(SignalTest, WaitsWithTimeOutAllOnesEndOnlyWithTheirEvent)
{
    constexpr uint64_t kEventUs = 10'000'000;
    const ForeverCase cases[] = {
        {"field edge", 1, 0, true, 0},          {"field edge at parity 0", 2, 0, true, 0},
        {"parity 1", 3, 0, false, kParity},     {"parity 0", 4, kParity, false, 0},
        {"state change", 5, 0, false, kStateB},
    };
    for (const ForeverCase &c : cases) {
        SCOPED_TRACE(c.what);
        // At 1 ms per access a poll loop covers the 10 s in about ten thousand reads.
        host().setAccessCostUs(1000);
        openBoard(1022);
        /* The host tick wraps about 4 s into the wait. */
        host().setHostTickBase(0xFFFFF000u - static_cast<uint32_t>(host().nowUs() / 1000));
        markStart();
        const uint64_t t0 = start_;
        auto video = testhost::videoTiming(kFieldUs);
        host().scriptStatus([&, t0](uint64_t now, uint64_t index) {
            if (now - t0 < kEventUs)
                return c.before;
            // The video runs on the absolute clock, so the event at 10 s can fall anywhere in a
            // field.
            return c.videoAfter ? video(now, index) : c.after;
        });
        EXPECT_EQ(WaitSignalEvent(ctx, c.code, kForever), 1);
        EXPECT_GE(host().nowUs() - t0, kEventUs);
        // Code 2 may need two edges after the event, up to 40 ms; three fields leave room for that
        // and the last reads.
        EXPECT_LT(host().nowUs() - t0, kEventUs + 3 * kFieldUs);
        ExitImageBoard(ctx);
        ctx = nullptr;
    }
}

} // namespace
