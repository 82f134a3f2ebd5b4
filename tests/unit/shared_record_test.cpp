/* Two contexts on one record, the first closed: the second one's starts
 * arm the interrupt service with exactly the block a context opened alone
 * would arm, byte for byte, and make the same register writes.
 *
 * The second context shares the first one's block until that one closes;
 * its close gives the record a null pointer, and the second context's next
 * use points the record at its own block, which must then hold everything
 * an open puts into a block. */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "board_fixture.h"
#include "core/transfer.h"
#include "test_host.h"

namespace {

using testhost::CallKind;
using testhost::host;
using testhost::RegWrite;

constexpr int32_t kBoard1010 = 1010;
constexpr int32_t kBoard1022 = 1022;
constexpr int32_t kBoard1060 = 1060;
constexpr int16_t kRingMode = 64;
constexpr uint8_t kAcqContinuous = 255;
constexpr int32_t kTargetBuffer = 1;
constexpr int32_t kTargetContinuous = -2;
using testhost::kQuickFrameMs;

/* What a block holds that an open writes for the test record (bus 9,
 * device 3, interrupt line 11). */
constexpr uint32_t kStatusAddress = 0x80091840;
constexpr int16_t kIrq = testhost::kIrq;

enum class Start { Single, Ring, Continuous };

struct Outcome {
    std::vector<TransferBlock> armed; /* each block as the service first saw it */
    TransferBlock inUse{};            /* the block in use after the start */
    std::vector<RegWrite> writes;     /* the start's register writes */
    int32_t result = 0;
};

void prepare(BoardInfo &b, Start start)
{
    b.frameTimeMs = testhost::kFrameTimeMs;
    b.ringMode = start == Start::Ring ? kRingMode : 0;
    b.acqMode = start == Start::Continuous ? kAcqContinuous : 1;
}

/* Opens the record (twice, closing the first context, when `shared`), then
 * starts one acquisition on the context left. */
Outcome run(int32_t type, Start start, bool shared)
{
    host().reset();
    host().scriptStatus(testhost::videoTiming());
    Outcome out;
    host().onSetIrq([&out](uint16_t, TransferBlock *tb) {
        out.armed.push_back(*tb);
        tb->notifyA = 1;
        tb->notifyB = 1;
    });

    BoardInfo b = testhost::makeBoard(type);
    b.frameTimeMs = kQuickFrameMs; /* a short calibration */
    DriverContext *first = InitImageBoard(&b);
    EXPECT_NE(first, nullptr);
    DriverContext *ctx = first;
    if (shared) {
        ctx = InitImageBoard(&b);
        EXPECT_NE(ctx, nullptr);
        EXPECT_EQ(b.transfer, &first->ownTransfer);
        ExitImageBoard(first);
        EXPECT_EQ(b.transfer, nullptr);
    }
    if (ctx == nullptr)
        return out;

    prepare(b, start);
    host().clearCalls();
    out.result = CaptureSingleTo(ctx, start == Start::Continuous ? kTargetContinuous : kTargetBuffer, 2);
    out.writes = host().writes();
    EXPECT_EQ(b.transfer, &ctx->ownTransfer);
    out.inUse = *pcigrab::transferBlock(ctx);
    ExitImageBoard(ctx);
    EXPECT_EQ(host().liveAllocations(), 0u);
    return out;
}

bool sameBytes(const TransferBlock &a, const TransferBlock &b)
{
    return std::memcmp(&a, &b, sizeof(TransferBlock)) == 0;
}

struct Case {
    int32_t type;
    Start start;
    size_t arms;        /* how many times the start arms the service */
    int16_t boardClass; /* as the armed block carries it */
    int16_t addressOffset;
};

const Case kCases[] = {
    {kBoard1010, Start::Single, 1, 2, 0},      {kBoard1010, Start::Ring, 1, 2, 0},
    {kBoard1010, Start::Continuous, 1, 3, 0},  {kBoard1022, Start::Single, 1, 1, 16},
    {kBoard1022, Start::Ring, 1, 1, 16},       {kBoard1022, Start::Continuous, 0, 1, 16}, /* runs without the service */
    {kBoard1060, Start::Single, 1, 1, 16},     {kBoard1060, Start::Ring, 1, 1, 16},
    {kBoard1060, Start::Continuous, 0, 1, 16},
};

TEST(SharedRecord, SecondContextArmsTheBlockAnOpenFills)
{
    for (const Case &c : kCases) {
        SCOPED_TRACE(testing::Message() << c.type << " start " << static_cast<int>(c.start));
        const Outcome alone = run(c.type, c.start, false);
        const Outcome second = run(c.type, c.start, true);

        EXPECT_EQ(second.result, alone.result);
        EXPECT_EQ(second.writes, alone.writes);
        ASSERT_EQ(alone.armed.size(), c.arms);
        ASSERT_EQ(second.armed.size(), c.arms);
        for (size_t i = 0; i < c.arms; ++i)
            EXPECT_TRUE(sameBytes(second.armed[i], alone.armed[i])) << "armed block " << i;
        EXPECT_TRUE(sameBytes(second.inUse, alone.inUse)) << "block in use after the start";

        /* The header the service needs to find and drive the board. */
        const TransferBlock &tb = c.arms > 0 ? second.armed[0] : second.inUse;
        EXPECT_EQ(tb.statusAddress, kStatusAddress);
        EXPECT_EQ(tb.irqNumber, kIrq);
        EXPECT_EQ(tb.boardClass, c.boardClass);
        EXPECT_EQ(tb.addressRegOffset, c.addressOffset);
    }
}

/* The record reopened by a third context after the second took over its
 * own block: the third shares the second's block, as any second open does. */
TEST(SharedRecord, ThirdContextSharesTheBlockTheSecondTookOver)
{
    host().reset();
    host().scriptStatus(testhost::videoTiming());
    BoardInfo b = testhost::makeBoard(kBoard1022);
    b.frameTimeMs = kQuickFrameMs;
    DriverContext *first = InitImageBoard(&b);
    DriverContext *second = InitImageBoard(&b);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ExitImageBoard(first);
    b.frameTimeMs = testhost::kFrameTimeMs;
    EXPECT_EQ(CaptureSingleTo(second, kTargetBuffer, 0), 1);
    EXPECT_EQ(StopCapture(second), 1);
    ASSERT_EQ(b.transfer, &second->ownTransfer);
    DriverContext *third = InitImageBoard(&b);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(b.transfer, &second->ownTransfer);
    EXPECT_EQ(b.transfer->statusAddress, kStatusAddress);
    ExitImageBoard(third);
    EXPECT_EQ(b.transfer, &second->ownTransfer);
    ExitImageBoard(second);
    EXPECT_EQ(b.transfer, nullptr);
}

} // namespace
