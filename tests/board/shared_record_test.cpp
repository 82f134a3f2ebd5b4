/* Two contexts on one board's record, the first closed, the second
 * capturing: the record's transfer pointer comes back null at the first
 * close and the second context takes over its own block, which must lead
 * the interrupt service as a block filled by an open does. Every capture
 * is run once by a context opened alone on the same board, and the second
 * context's must match it: the same fields, a ring that ends, the same
 * header in the armed block. */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "driver_fixture.h"

namespace simtest {
namespace {

enum class Capture { Single, Ring, Continuous };

constexpr int32_t kRingSlots = 4;
constexpr uint32_t kContinuousMs = 200;
constexpr size_t kContinuousFieldsAtLeast = 8; /* 200 ms of 20 ms fields, with the start */

struct Outcome {
    std::vector<FieldTransfer> fields;
    TransferBlock block{}; /* the block in use once the capture has ended */
    bool ended = false;
};

/* The header the interrupt service drives the board by, as the open
 * writes it; the rest of the block belongs to each start. */
struct HeaderField {
    const char *name;
    size_t offset;
    size_t size;
};
#define PCIGRAB_HEADER_FIELD(f)                                                                                        \
    {                                                                                                                  \
#f, offsetof(TransferBlock, f), sizeof(TransferBlock::f)                                                       \
    }
const HeaderField kHeader[] = {
    PCIGRAB_HEADER_FIELD(statusAddress),    PCIGRAB_HEADER_FIELD(irqNumber),    PCIGRAB_HEADER_FIELD(boardClass),
    PCIGRAB_HEADER_FIELD(controlRegOffset), PCIGRAB_HEADER_FIELD(auxRegOffset), PCIGRAB_HEADER_FIELD(addressRegOffset),
    PCIGRAB_HEADER_FIELD(unitCode),         PCIGRAB_HEADER_FIELD(interlaced),   PCIGRAB_HEADER_FIELD(fieldsPerGrab),
    PCIGRAB_HEADER_FIELD(startValue),       PCIGRAB_HEADER_FIELD(runValue),     PCIGRAB_HEADER_FIELD(reg44Value),
    PCIGRAB_HEADER_FIELD(address0),         PCIGRAB_HEADER_FIELD(frameBytes),   PCIGRAB_HEADER_FIELD(fieldOffset),
    PCIGRAB_HEADER_FIELD(frameTarget),
};
#undef PCIGRAB_HEADER_FIELD

class SharedRecordBoard : public DriverTest {
  protected:
    std::shared_ptr<VirtualBoard> boardOf(int32_t type)
    {
        BoardConfig config;
        config.type = type;
        config.inputs[0].picture = Picture::MovingBox;
        config.bufferFrames = kRingSlots;
        config.pitch = 1024;
        config.lines = 256;
        return makeBoard(config);
    }

    /* One capture on `ctx`, set up as a host does, until it has ended. */
    Outcome capture(VirtualBoard &board, DriverContext *ctx, Capture kind)
    {
        DriverLoader &d = driver();
        const Rect window{0, 0, 320, 240};
        d.SetTargetRect(ctx, 0, &window);
        d.SetTargetRect(ctx, 1, &window);
        d.SetCaptureParam(ctx, kCaptureCodeScanMode, kScanTwoFields);
        board.info().ringMode = kind == Capture::Ring ? kRingMode : 0;
        board.info().ringStart = kRingSlots;
        board.clearTransfers();

        Outcome out;
        if (kind == Capture::Continuous) {
            EXPECT_EQ(d.CaptureSingleTo(ctx, kTargetContinuousFixed, 0), 1);
            ZizirUv(kContinuousMs);
            EXPECT_EQ(d.GetCaptureStatus(ctx), -1) << "still running";
            EXPECT_EQ(d.StopCapture(ctx), 1);
            out.ended = d.GetCaptureStatus(ctx) == 0;
        } else {
            EXPECT_EQ(d.CaptureSingleTo(ctx, 1, 0), 1);
            out.ended = waitIdle(ctx, 2'000'000) != kForever;
        }
        out.fields = captured(board.transfers());
        if (board.info().transfer != nullptr)
            out.block = *board.info().transfer;
        return out;
    }

    void expectEveryField(const Outcome &o, VirtualBoard &board, Capture kind)
    {
        EXPECT_TRUE(o.ended) << "the acquisition ends";
        EXPECT_EQ(board.dmaStats().faultLines, 0u);
        const size_t expected = kind == Capture::Single ? 2u : 2u * kRingSlots;
        if (kind == Capture::Continuous) {
            EXPECT_GE(o.fields.size(), kContinuousFieldsAtLeast);
        } else {
            EXPECT_EQ(o.fields.size(), expected);
        }
        for (size_t i = 0; i + 1 < o.fields.size(); i += 2) {
            SCOPED_TRACE(testing::Message() << "field pair " << i / 2);
            EXPECT_EQ(o.fields[i].field, 0);
            EXPECT_EQ(o.fields[i + 1].field, 1);
            EXPECT_EQ(o.fields[i + 1].frame, o.fields[i].frame);
            const int32_t slot = kind == Capture::Ring ? static_cast<int32_t>(i / 2) : 0;
            EXPECT_EQ(o.fields[i].address, board.bufferFrameAddress(slot));
        }
    }
};

struct Case {
    int32_t type;
    Capture kind;
    const char *name;
};

const Case kCases[] = {
    {1010, Capture::Single, "1010 single"},
    {1010, Capture::Ring, "1010 ring"},
    {1010, Capture::Continuous, "1010 continuous"},
    {1022, Capture::Single, "1022 single"},
    {1022, Capture::Ring, "1022 ring"},
    {1022, Capture::Continuous, "1022 continuous"},
    {1060, Capture::Single, "1060 single"},
    {1060, Capture::Ring, "1060 ring"},
    {1060, Capture::Continuous, "1060 continuous"},
};

TEST_F(SharedRecordBoard, SecondContextCapturesEveryField)
{
    DriverLoader &d = driver();
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        auto board = boardOf(c.type);
        ASSERT_NE(board, nullptr);

        /* A context opened alone on the board. */
        DriverContext *alone = d.InitImageBoard(&board->info());
        ASSERT_NE(alone, nullptr);
        const Outcome reference = capture(*board, alone, c.kind);
        d.ExitImageBoard(alone);
        ASSERT_EQ(board->info().transfer, nullptr);
        {
            SCOPED_TRACE("alone");
            expectEveryField(reference, *board, c.kind);
        }

        /* Two contexts, the first closed before the second captures. */
        DriverContext *first = d.InitImageBoard(&board->info());
        DriverContext *second = d.InitImageBoard(&board->info());
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        TransferBlock *firstBlock = board->info().transfer;
        d.ExitImageBoard(first);
        ASSERT_EQ(board->info().transfer, nullptr);
        const Outcome shared = capture(*board, second, c.kind);
        EXPECT_NE(board->info().transfer, nullptr);
        EXPECT_NE(board->info().transfer, firstBlock);
        {
            SCOPED_TRACE("second context");
            expectEveryField(shared, *board, c.kind);
        }
        if (c.kind != Capture::Continuous) {
            EXPECT_EQ(shared.fields.size(), reference.fields.size());
        }

        const auto *a = reinterpret_cast<const uint8_t *>(&reference.block);
        const auto *b = reinterpret_cast<const uint8_t *>(&shared.block);
        for (const HeaderField &f : kHeader)
            EXPECT_EQ(std::memcmp(a + f.offset, b + f.offset, f.size), 0) << "block field " << f.name;
        EXPECT_EQ(shared.block.statusAddress,
                  0x80000000u + ((static_cast<uint32_t>(board->location()) & 0x1FFF) << 11) + 0x40);
        EXPECT_EQ(shared.block.irqNumber, board->info().irqNumber);
        d.ExitImageBoard(second);
        EXPECT_EQ(board->info().transfer, nullptr);
    }
}

} // namespace
} // namespace simtest
