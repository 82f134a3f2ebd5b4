/* The decoder bus and the three-wire port, checked as the device on the
 * board would see them: the recorded register writes are turned back into
 * line levels and decoded into bytes and words. */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "bus_decode.h"
#include "core/context.h"
#include "pcigrab/records.h"
#include "test_host.h"
#include "video/video.h"
#include "video_fixture.h"

using namespace busdecode;
using testhost::CallKind;
using testhost::host;

namespace {

constexpr uint8_t kDeviceByte = 0x40;
constexpr uint32_t kStatusNoAck = testhost::hw::st::kBusNoAck; /* the device does not acknowledge */
constexpr uint32_t kSelectBit = 1u << 15;

/* Line positions by board type, as the board wiring has them. */
constexpr Lines kLines4CClock5{0x4C, 1u << 6, 1u << 5, 0};
constexpr Lines kLines4CClock7{0x4C, 1u << 6, 1u << 7, 0};
constexpr Lines kBusLines40{0x40, 1u << 0, 1u << 1, 0};
constexpr Lines kLines40{0x40, 1u << 0, 1u << 1, kSelectBit};

Lines linesOf(int32_t type)
{
    switch (type) {
    case 1010:
    case 1012:
    case 1013:
    case 1224:
        return kLines4CClock5;
    case 1011:
    case 1014:
        return kLines4CClock7;
    case 3012:
    case 3020:
        return kBusLines40;
    default:
        return kLines40;
    }
}

/* Moves the virtual clock to the next millisecond boundary, so that a wait
 * on the tick starts at the beginning of a tick. */
uint64_t alignToTick()
{
    host().advanceUs(1000 - host().nowUs() % 1000);
    return host().nowUs();
}

class DecoderBusTest : public videotest::VideoBoardTest {
  protected:
    /* Runs one level write and returns the writes it made. */
    std::vector<RegWrite> levelWrite(int32_t control, uint8_t level, uint16_t channel)
    {
        lines = linesOf(board.boardType);
        before = shadowOf(lines.reg);
        host().clearCalls();
        EXPECT_EQ(pcigrab::WriteLevelControl(ctx, control, level, channel), 1);
        return host().writes();
    }

    Lines lines{};
    uint32_t before = 0;
};

/* ---- the line table ------------------------------------------------- */

struct LineCase {
    int32_t type;
    uint16_t dataReg;
    uint32_t dataBit;
    uint16_t clockReg;
    uint32_t clockBit;
};

TEST_F(DecoderBusTest, EachLineIsOneBitOfItsRegisterWrittenOnce)
{
    const LineCase cases[] = {
        {1010, 0x4C, 1u << 6, 0x4C, 1u << 5}, {1011, 0x4C, 1u << 6, 0x4C, 1u << 7},
        {1012, 0x4C, 1u << 6, 0x4C, 1u << 5}, {1013, 0x4C, 1u << 6, 0x4C, 1u << 5},
        {1014, 0x4C, 1u << 6, 0x4C, 1u << 7}, {1224, 0x4C, 1u << 6, 0x4C, 1u << 5},
        {1021, 0x40, 1u << 0, 0x40, 1u << 1}, {1022, 0x40, 1u << 0, 0x40, 1u << 1},
        {1030, 0x40, 1u << 0, 0x40, 1u << 1}, {3012, 0x40, 1u << 0, 0x40, 1u << 1},
        {3020, 0x40, 1u << 0, 0x40, 1u << 1}, {4711, 0x40, 1u << 0, 0x40, 1u << 1},
    };
    for (const LineCase &c : cases) {
        SCOPED_TRACE(c.type);
        openBoard(c.type);
        struct Op {
            int32_t (*set)(DriverContext *, uint16_t);
            uint16_t reg;
            uint32_t bit;
        };
        const Op ops[] = {{pcigrab::SetBusData, c.dataReg, c.dataBit},
                          {pcigrab::SetBusClock, c.clockReg, c.clockBit},
                          {pcigrab::SetBusSelect, 0x40, kSelectBit}};
        for (const Op &op : ops) {
            /* Any nonzero 16-bit level drives the line high. */
            uint32_t low = shadowOf(op.reg) & ~op.bit;
            host().clearCalls();
            EXPECT_EQ(op.set(ctx, 0x0100), 1);
            EXPECT_EQ(host().writes(), (std::vector<RegWrite>{{op.reg, low | op.bit}}));
            host().clearCalls();
            EXPECT_EQ(op.set(ctx, 0), 1);
            EXPECT_EQ(host().writes(), (std::vector<RegWrite>{{op.reg, low}}));
        }
        EXPECT_EQ(host().readsOf(0x40), 0u);
        ExitImageBoard(ctx);
        ctx = nullptr;
    }
}

/* ---- decoder-bus transactions ------------------------------------------ */

struct BusCase {
    int32_t type;
    int32_t control;
    uint8_t level;
    uint16_t channel;
    uint8_t subAddress;
    uint8_t data;
    bool checksAck;
};

void PrintTo(const BusCase &c, std::ostream *os)
{
    *os << "type " << c.type << " control " << c.control << " level " << int{c.level} << " channel " << c.channel;
}

class DecoderBusTransaction : public DecoderBusTest, public ::testing::WithParamInterface<BusCase> {};

TEST_P(DecoderBusTransaction, DeviceReceivesDeviceByteSubAddressAndLevel)
{
    const BusCase &c = GetParam();
    openBoard(c.type);
    /* An acknowledging device, except on the three-channel boards, where the
     * bit is never looked at. */
    host().scriptStatus([&](uint64_t, uint64_t) { return c.checksAck ? 0u : kStatusNoAck; });
    std::vector<RegWrite> writes = levelWrite(c.control, c.level, c.channel);

    EXPECT_TRUE(inIdenticalPairs(writes, lines, before)) << "every line change is two identical writes";
    std::vector<Level> levels = steps(writes, lines);
    std::vector<Frame> frames = decodeBus(levelOf(before, lines), levels);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].bytes, (std::vector<uint8_t>{kDeviceByte, c.subAddress, c.data}));
    EXPECT_EQ(frames[0].releasedForAck, (std::vector<bool>{true, true, true}));
    /* Closing: data rises while the clock is low, the clock rises last. */
    ASSERT_GE(levels.size(), 3u);
    const Level tail[] = {levels[levels.size() - 3], levels[levels.size() - 2], levels.back()};
    EXPECT_EQ(tail[0], (Level{false, false, false}));
    EXPECT_EQ(tail[1], (Level{true, false, false}));
    EXPECT_EQ(tail[2], (Level{true, true, false}));
    EXPECT_EQ(frames[0].trailingClocks, 1);
    EXPECT_EQ(host().readsOf(0x40), c.checksAck ? 3u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Types, DecoderBusTransaction,
                         ::testing::Values(
                             /* 1010 and 1011 send the complement of the level */
                             BusCase{1010, 2, 200, 0, 0xF1, 13, true}, BusCase{1010, 3, 0, 0, 0xF2, 63, true},
                             BusCase{1011, 2, 255, 7, 0xF1, 0, true}, BusCase{1011, 3, 3, 0, 0xF2, 63, true},
                             BusCase{1013, 3, 127, 0, 0xF2, 31, true}, BusCase{1012, 2, 255, 0, 0xF1, 63, true},
                             BusCase{1014, 2, 4, 1, 0xF1, 1, true}, BusCase{1224, 3, 128, 0, 0xF2, 32, true},
                             /* three-channel boards: sub-address by channel, no acknowledge read */
                             BusCase{3020, 2, 126, 5, 0xF0, 31, false}, BusCase{3020, 2, 126, 1, 0xF7, 31, false},
                             BusCase{3020, 2, 126, 0, 0xF2, 31, false}, BusCase{3020, 3, 127, 0, 0xF3, 31, false},
                             BusCase{3020, 3, 127, 1, 0xF6, 31, false}, BusCase{3020, 3, 127, 2, 0xF1, 31, false},
                             BusCase{3012, 2, 0x80, 1, 0xF7, 0x20, false},
                             BusCase{3012, 3, 0xFF, 0xFFFF, 0xF1, 63, false}),
                         [](const ::testing::TestParamInfo<BusCase> &info) {
                             const BusCase &c = info.param;
                             return "T" + std::to_string(c.type) + "_L" + std::to_string(c.control) + "_V" +
                                    std::to_string(c.level) + "_C" + std::to_string(c.channel);
                         });

/* Every decoder-bus type, both controls, channels 0, 1 and any other: the
 * sub-address the device receives. The single-channel decoders take 0xF1
 * and 0xF2 on every channel; the three-channel ones have a pair per channel. */
TEST_F(DecoderBusTest, SubAddressByTypeControlAndChannel)
{
    struct Case {
        int32_t type;
        uint8_t control2[3]; /* channel 0, 1, 2 */
        uint8_t control3[3];
    };
    const Case kCases[] = {
        {1010, {0xF1, 0xF1, 0xF1}, {0xF2, 0xF2, 0xF2}}, {1011, {0xF1, 0xF1, 0xF1}, {0xF2, 0xF2, 0xF2}},
        {1012, {0xF1, 0xF1, 0xF1}, {0xF2, 0xF2, 0xF2}}, {1013, {0xF1, 0xF1, 0xF1}, {0xF2, 0xF2, 0xF2}},
        {1014, {0xF1, 0xF1, 0xF1}, {0xF2, 0xF2, 0xF2}}, {1224, {0xF1, 0xF1, 0xF1}, {0xF2, 0xF2, 0xF2}},
        {3012, {0xF2, 0xF7, 0xF0}, {0xF3, 0xF6, 0xF1}}, {3020, {0xF2, 0xF7, 0xF0}, {0xF3, 0xF6, 0xF1}},
    };
    for (const Case &c : kCases) {
        openBoard(c.type);
        for (int32_t control : {2, 3}) {
            for (uint16_t channel : {0, 1, 2}) {
                SCOPED_TRACE(testing::Message()
                             << "type " << c.type << " control " << control << " channel " << channel);
                host().scriptStatus([](uint64_t, uint64_t) { return 0u; });
                std::vector<RegWrite> writes = levelWrite(control, 0x80, channel);
                std::vector<Frame> frames = decodeBus(levelOf(before, lines), steps(writes, lines));
                ASSERT_EQ(frames.size(), 1u);
                ASSERT_EQ(frames[0].bytes.size(), 3u);
                EXPECT_EQ(frames[0].bytes[1], (control == 2 ? c.control2 : c.control3)[channel]);
            }
        }
        ExitImageBoard(ctx);
        ctx = nullptr;
    }
}

/* ---- the three-wire port ----------------------------------------------- */

struct WordCase {
    int32_t type;
    int32_t control;
    uint8_t level;
    uint32_t word;
};

void PrintTo(const WordCase &c, std::ostream *os)
{
    *os << "type " << c.type << " control " << c.control << " level " << int{c.level};
}

class ThreeWireTransaction : public DecoderBusTest, public ::testing::WithParamInterface<WordCase> {};

TEST_P(ThreeWireTransaction, DeviceReceivesTenBitsUnderSelect)
{
    const WordCase &c = GetParam();
    openBoard(c.type);
    host().scriptStatus([](uint64_t, uint64_t) { return kStatusNoAck; });
    std::vector<RegWrite> writes = levelWrite(c.control, c.level, 0);

    EXPECT_TRUE(inIdenticalPairs(writes, lines, before));
    std::vector<Level> levels = steps(writes, lines);
    std::vector<std::vector<int>> words = decodeWords(levelOf(before, lines), levels);
    ASSERT_EQ(words.size(), 1u);
    EXPECT_EQ(words[0], bitsOf(c.word, 10));
    ASSERT_FALSE(levels.empty());
    EXPECT_TRUE(levels.back().select);
    EXPECT_TRUE(levels.back().clock);
    EXPECT_EQ(host().readsOf(0x40), 0u);
}

INSTANTIATE_TEST_SUITE_P(Types, ThreeWireTransaction,
                         ::testing::Values(WordCase{1030, 2, 126, 0x07E}, WordCase{1030, 3, 126, 0x17E},
                                           WordCase{1070, 2, 0xFF, 0x0FF}, WordCase{1070, 3, 0, 0x100},
                                           WordCase{1022, 2, 126, 0x17E}, WordCase{1022, 3, 126, 0x07E},
                                           WordCase{1021, 2, 1, 0x101}, WordCase{1040, 3, 0x80, 0x080},
                                           WordCase{1060, 2, 0x55, 0x155}, WordCase{4711, 3, 0xAA, 0x0AA}),
                         [](const ::testing::TestParamInfo<WordCase> &info) {
                             const WordCase &c = info.param;
                             return "T" + std::to_string(c.type) + "_L" + std::to_string(c.control) + "_V" +
                                    std::to_string(c.level);
                         });

TEST_F(DecoderBusTest, ThreeWireWordOf1030IsSentBitByBit)
{
    openBoard(1030);
    std::vector<RegWrite> writes = levelWrite(2, 126, 0);
    std::vector<std::vector<int>> words = decodeWords(levelOf(before, lines), steps(writes, lines));
    ASSERT_EQ(words.size(), 1u);
    EXPECT_EQ(words[0], (std::vector<int>{0, 0, 0, 1, 1, 1, 1, 1, 1, 0}));
}

/* ---- acknowledge ----------------------------------------------------- */

/* Groups of status reads that follow one another without a write between:
 * one group per acknowledge wait. Each entry: first and last read time. */
std::vector<std::pair<uint64_t, uint64_t>> ackWaits()
{
    std::vector<std::pair<uint64_t, uint64_t>> waits;
    bool inWait = false;
    for (const testhost::Call &call : host().calls()) {
        if (call.kind == CallKind::Read && call.reg == 0x40) {
            if (!inWait)
                waits.push_back({call.timeUs, call.timeUs});
            waits.back().second = call.timeUs;
            inWait = true;
        } else if (call.kind == CallKind::Write) {
            inWait = false;
        }
    }
    return waits;
}

TEST_F(DecoderBusTest, DeviceThatNeverAcknowledgesGetsEachByteTwiceAndTheCallSucceeds)
{
    constexpr uint64_t kAccessUs = 50;
    openBoard(1012);
    host().setAccessCostUs(kAccessUs);
    host().scriptStatus([](uint64_t, uint64_t) { return kStatusNoAck; });
    std::vector<RegWrite> writes = levelWrite(2, 200, 0);

    EXPECT_TRUE(inIdenticalPairs(writes, lines, before));
    std::vector<Frame> frames = decodeBus(levelOf(before, lines), steps(writes, lines));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].bytes, (std::vector<uint8_t>{kDeviceByte, kDeviceByte, 0xF1, 0xF1, 50, 50}));

    auto waits = ackWaits();
    ASSERT_EQ(waits.size(), 6u);
    for (const auto &w : waits) {
        uint64_t span = w.second - w.first;
        /* 20 ticks of a millisecond: more than 19 ms, at most 20 ms and one read. */
        EXPECT_GT(span, 19'000u);
        EXPECT_LE(span, 20'000u + kAccessUs);
    }
    /* The wait runs on the system tick, not the host's. */
    EXPECT_GT(host().count(CallKind::SystemTick), 0u);
    EXPECT_EQ(host().count(CallKind::HostTick), 0u);
}

TEST_F(DecoderBusTest, AcknowledgeWaitEndsWithTheFirstReadShowingBit4Clear)
{
    openBoard(1010);
    host().setAccessCostUs(100);
    uint64_t start = alignToTick();
    /* The device answers 15 ms into the wait. */
    host().scriptStatus([start](uint64_t now, uint64_t) { return now - start < 15'000 ? kStatusNoAck : 0u; });
    EXPECT_EQ(pcigrab::WaitBusAck(ctx), 1);
    EXPECT_EQ(ctx->lastStatus & kStatusNoAck, 0u);
    EXPECT_EQ(host().readsOf(0x40), 151u);
}

TEST_F(DecoderBusTest, AcknowledgeWaitGivesUpAfter20msAcrossATickWrap)
{
    openBoard(1010);
    host().setAccessCostUs(100);
    uint64_t start = alignToTick();
    /* The system tick reads 0xFFFFFFF6 at the start and wraps 10 ms later. */
    host().setSystemTickBase(0xFFFFFFF6u - static_cast<uint32_t>(start / 1000));
    host().scriptStatus([](uint64_t, uint64_t) { return kStatusNoAck; });
    EXPECT_EQ(pcigrab::WaitBusAck(ctx), 0);
    auto waits = ackWaits();
    ASSERT_EQ(waits.size(), 1u);
    /* The last read is made once the tick shows 20 ms; the one before it
     * was not enough. */
    EXPECT_GE(waits[0].second - start, 20'000u);
    EXPECT_LT(waits[0].second - start, 20'200u);
    EXPECT_EQ(ctx->lastStatus, kStatusNoAck);
}

TEST_F(DecoderBusTest, ThreeChannelBoardSendsEachByteOnceWithoutReadingTheAcknowledge)
{
    openBoard(3012);
    host().scriptStatus([](uint64_t, uint64_t) { return kStatusNoAck; });
    lines = linesOf(3012);
    before = shadowOf(0x40);
    host().clearCalls();
    EXPECT_EQ(pcigrab::BusWriteByte(ctx, 0x1A5), 1);
    std::vector<RegWrite> writes = host().writes();
    /* No start: decode from a start put in front by hand. */
    std::vector<Level> levels{{true, true, false}, {false, true, false}, {false, false, false}};
    std::vector<Level> sent = steps(writes, lines);
    levels.insert(levels.end(), sent.begin(), sent.end());
    std::vector<Frame> frames = decodeBus(Level{true, true, false}, levels);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].bytes, (std::vector<uint8_t>{0xA5}));
    EXPECT_EQ(host().readsOf(0x40), 0u);
}

TEST_F(DecoderBusTest, ByteNotAcknowledgedTwiceAnswers0)
{
    openBoard(1013);
    host().scriptStatus([](uint64_t, uint64_t) { return kStatusNoAck; });
    EXPECT_EQ(pcigrab::BusWriteByte(ctx, 0x40), 0);
    EXPECT_EQ(ackWaits().size(), 2u);
}

TEST_F(DecoderBusTest, SecondTryThatIsAcknowledgedAnswers1)
{
    openBoard(1013);
    host().setAccessCostUs(100);
    /* Silent through the first try (5 ms of bits, 20 ms of waiting), answering in the second. */
    uint64_t start = host().nowUs();
    host().scriptStatus([start](uint64_t now, uint64_t) { return now - start < 30'000 ? kStatusNoAck : 0u; });
    EXPECT_EQ(pcigrab::BusWriteByte(ctx, 0x40), 1);
    EXPECT_EQ(ackWaits().size(), 2u);
}

/* ---- after a level write ---------------------------------------------- */

TEST_F(DecoderBusTest, LevelWriteLeavesBit15InTheShadowOf0x40WithoutWritingIt)
{
    openBoard(1012);
    shadowOf(0x40) &= ~kSelectBit;
    std::vector<RegWrite> writes = levelWrite(2, 100, 0);
    EXPECT_TRUE(host().writesTo(0x40).empty());
    EXPECT_FALSE(writes.empty());
    EXPECT_NE(shadowOf(0x40) & kSelectBit, 0u);
    /* Both decoder-bus lines end high. */
    EXPECT_EQ(shadowOf(0x4C) & (lines.data | lines.clock), lines.data | lines.clock);
}

TEST_F(DecoderBusTest, ThreeChannelBoardKeepsSelectInTheShadowAfterItsBusLinesOn0x40)
{
    openBoard(3020);
    shadowOf(0x40) &= ~kSelectBit;
    std::vector<RegWrite> writes = levelWrite(3, 100, 1);
    ASSERT_FALSE(writes.empty());
    /* The bus lines share register 0x40, but none of its writes carries
     * the select bit: it is set in the shadow only at the end. */
    for (const RegWrite &w : writes)
        EXPECT_EQ(w.value & kSelectBit, 0u);
    EXPECT_NE(shadowOf(0x40) & kSelectBit, 0u);
}

} // namespace
