/* The output look-up table: loads through the 0x58 port, read-back from the
 * context's copy, the field wait before a load, and the identity table. */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core_fixtures.h"
#include "lut/lut.h"

using namespace coretest;
using testhost::CallKind;
using testhost::host;

namespace {

// Fill for read-back buffers, so a byte the driver did not write can be told from one it did.
constexpr uint8_t kUntouched = 0xCC;
/* 0x58 before a load: a second-field offset in bits 0-17 and stray high bits. */
constexpr uint32_t kShadow58 = 0x4802ABCD;
// The low 18 bits of kShadow58, 0x4802ABCD & 0x3FFFF. A load must carry them through each 0x58
// write and drop the bits above them.
constexpr uint32_t kKept58 = 0x0002ABCD;

// Three bytes an entry, each following its own rule, so swapped components or shifted entries show
// up: entry 0 is 5A FF 00, entry 1 is 5B FE 07. The casts keep the low byte, so the pattern
// repeats after 256 entries.
std::vector<uint8_t> sampleTable(size_t entries)
{
    std::vector<uint8_t> t;
    for (size_t i = 0; i < entries; ++i) {
        t.push_back(static_cast<uint8_t>(i ^ 0x5A));
        t.push_back(static_cast<uint8_t>(255 - i));
        t.push_back(static_cast<uint8_t>(i * 7));
    }
    return t;
}

// Flattens the first entries of the context's copy into the byte layout of a caller's buffer.
// There is no bound check: entries must not exceed kLutShadowEntries.
std::vector<uint8_t> lutShadowBytes(const DriverContext *ctx, size_t entries)
{
    const uint8_t *p = &ctx->lutShadow[0][0];
    return std::vector<uint8_t>(p, p + entries * 3);
}

class Lut : public CoreTest {
  protected:
    // Clears the log after the open, so a test sees just the traffic of its own calls. A failed
    // ASSERT here leaves prepare but not the test that called it.
    void prepare(int32_t type)
    {
        ASSERT_NE(openQuick(type), nullptr);
        host().clearCalls();
    }
    // shadow[i] belongs to register 0x40 + 4 * i, so index 0 is 0x40 and index 6, used below, is
    // 0x58.
    uint32_t reg40() const { return ctx->shadow[0]; }
};

TEST_F(Lut, BoardsWithoutTableRefuseAndKeepTheAccessBit)
{
    std::vector<uint8_t> buffer = sampleTable(1);
    for (int32_t type :
         {kBoard1010, kBoard1021, kBoard1022, kBoard1030, kBoard1070, kBoard1224, kBoard3012, kBoard3020}) {
        SCOPED_TRACE(type);
        prepare(type);
        /* The identity step at open left 0x40 open for the table. */
        EXPECT_EQ(host().registerValue(0x40) & kLutAccess, kLutAccess);
        EXPECT_EQ(host().registerValue(0x58), kIdentityPrepare58);
        // A null buffer gives -1 here but 8 on a board with a table, so the board type is judged
        // before the buffer.
        EXPECT_EQ(FillOutLUT(ctx, nullptr, 0, 1), -1);
        EXPECT_EQ(FillOutLUT(ctx, buffer.data(), 0, 1), -1);
        EXPECT_EQ(FillOutLUT(ctx, buffer.data(), 0, -1), -1);
        // Covers all three calls above: a refusal neither reads nor writes, which is why the
        // access bit stays as the open left it.
        EXPECT_TRUE(host().calls().empty());
    }
}

TEST_F(Lut, NullAndAllOnesBuffersDoNothing)
{
    for (int32_t type : {kBoard1040, kBoard1060}) {
        SCOPED_TRACE(type);
        prepare(type);
        EXPECT_EQ(FillOutLUT(ctx, nullptr, 0, 256), 8);
        // A pointer with all bits set, built through uintptr_t to fit the pointer width. It must
        // be caught before it is followed, and it counts as success (1) where null gives 8.
        EXPECT_EQ(FillOutLUT(ctx, reinterpret_cast<uint8_t *>(~static_cast<uintptr_t>(0)), 0, 256), 1);
        EXPECT_TRUE(host().calls().empty());
    }
}

TEST_F(Lut, IdentityTableAfterOpen)
{
    for (int32_t type : {kBoard1040, kBoard1060}) {
        SCOPED_TRACE(type);
        prepare(type);
        EXPECT_EQ(host().registerValue(0x40) & kLutAccess, 0u);
        std::vector<uint8_t> back(256 * 3, kUntouched);
        // A negative count asks for a read-back of that many entries, here all 256.
        EXPECT_EQ(FillOutLUT(ctx, back.data(), 0, -256), 1);
        EXPECT_EQ(back, identityTable());
    }
}

TEST_F(Lut, FullTableLoadAndReadBack)
{
    const std::vector<uint8_t> table = sampleTable(256);
    for (int32_t type : {kBoard1040, kBoard1060}) {
        SCOPED_TRACE(type);
        prepare(type);
        ctx->shadow[6] = kShadow58;
        uint32_t r40 = reg40();

        EXPECT_EQ(FillOutLUT(ctx, const_cast<uint8_t *>(table.data()), 0, 256), 1);
        std::vector<RegWrite> writes = host().writes();
        // One write of 0x40 to set the access bit, four writes of 0x58 for each of 256 entries
        // (index, then three components), and one write of 0x40 to clear the bit: 1 + 1024 + 1.
        EXPECT_EQ(writes.size(), 1026u);
        EXPECT_EQ(writes, lutLoadWrites(r40, kKept58, 0, table));
        EXPECT_EQ(lutShadowBytes(ctx, 256), table);

        host().clearCalls();
        std::vector<uint8_t> back(256 * 3, kUntouched);
        EXPECT_EQ(FillOutLUT(ctx, back.data(), 0, -256), 1);
        EXPECT_EQ(back, table);
        // A read-back opens and closes the access bit but leaves 0x58 alone, since the data come
        // from the copy. r40 was taken before the load, so this also shows that the load put 0x40
        // back.
        EXPECT_EQ(host().writes(), (std::vector<RegWrite>{{0x40, r40 | kLutAccess}, {0x40, r40}}));
    }
}

/* Two entries from index 5, written out value by value. */
TEST_F(Lut, PortTrafficOfTwoEntries)
{
    prepare(kBoard1040);
    ctx->shadow[0] = kReset40;
    ctx->shadow[6] = kShadow58;
    std::vector<uint8_t> entries = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    EXPECT_EQ(FillOutLUT(ctx, entries.data(), 5, 2), 1);
    // The index or component sits from bit 18 up, over the kept 0x2ABCD, and bit 26 marks a
    // component. Index 5 gives 5 << 18 = 0x00140000, hence 0x0016ABCD; component 0x11 gives
    // 0x00440000 plus 0x04000000, hence 0x0446ABCD. The index is sent anew for the second entry,
    // and bit 31 of 0x40 is the access bit.
    const std::vector<RegWrite> expected = {
        {0x40, 0x81FC84A4}, {0x58, 0x0016ABCD}, {0x58, 0x0446ABCD}, {0x58, 0x048AABCD}, {0x58, 0x04CEABCD},
        {0x58, 0x001AABCD}, {0x58, 0x0512ABCD}, {0x58, 0x0556ABCD}, {0x58, 0x059AABCD}, {0x40, 0x01FC84A4},
    };
    EXPECT_EQ(host().writes(), expected);
    /* The copy is kept by position in the caller's buffer. */
    EXPECT_EQ(lutShadowBytes(ctx, 2), entries);
}

TEST_F(Lut, StartAndCountTakeTheirLow16Bits)
{
    const std::vector<uint8_t> table = sampleTable(4);
    // start and count are what the caller passes; firstIndex and entries are what must reach the
    // port. 0x10005 keeps 5, and 0x1FF goes out as index 255 because the port index has eight
    // bits.
    const struct {
        int32_t start;
        int32_t count;
        int32_t firstIndex;
        size_t entries;
    } cases[] = {
        {0, 0, 0, 0}, /* nothing loaded, the access bit still set and cleared */
        {0x10005, 0x10002, 5, 2},
        {255, 2, 255, 2}, /* the index wraps at 256 */
        {-1, 1, 255, 1},
        {0x1FF, 3, 255, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "start " << c.start << " count " << c.count);
        prepare(kBoard1060);
        uint32_t r40 = reg40();
        uint32_t kept = ctx->shadow[6] & 0x3FFFF;
        EXPECT_EQ(FillOutLUT(ctx, const_cast<uint8_t *>(table.data()), c.start, c.count), 1);
        std::vector<uint8_t> sent(table.begin(), table.begin() + static_cast<std::ptrdiff_t>(c.entries * 3));
        EXPECT_EQ(host().writes(), lutLoadWrites(r40, kept, c.firstIndex, sent));
        // This holds for the zero count too: the wait comes before the count matters.
        EXPECT_GT(host().readsOf(0x40), 0u) << "the load waits for the field bit";
    }

    /* 0xFFFF is a read-back of one entry. */
    prepare(kBoard1060);
    // Room for two entries, so a count taken as more than one would overwrite the second. As a
    // signed 16-bit number 0xFFFF is -1.
    std::vector<uint8_t> back(2 * 3, kUntouched);
    EXPECT_EQ(FillOutLUT(ctx, back.data(), 0, 0xFFFF), 1);
    EXPECT_EQ(back, (std::vector<uint8_t>{0, 0, 0, kUntouched, kUntouched, kUntouched}));
}

/* The copy holds 1024 entries: a longer load still reaches the port whole,
 * a longer read-back fills only that much of the caller's buffer. */
TEST_F(Lut, RequestsBeyondTheCopyStayInsideTheContext)
{
    constexpr size_t kCopy = pcigrab::kLutShadowEntries;
    const std::vector<uint8_t> table = sampleTable(1100);
    prepare(kBoard1040);
    uint32_t r40 = reg40();
    uint32_t kept = ctx->shadow[6] & 0x3FFFF;
    EXPECT_EQ(FillOutLUT(ctx, const_cast<uint8_t *>(table.data()), 0, 1100), 1);
    // All 1100 entries go out, although the port index has by then wrapped several times.
    EXPECT_EQ(host().writes(), lutLoadWrites(r40, kept, 0, table));
    EXPECT_EQ(lutShadowBytes(ctx, kCopy),
              std::vector<uint8_t>(table.begin(), table.begin() + static_cast<std::ptrdiff_t>(kCopy * 3)));

    // -32768 is the edge case: its positive value does not fit in 16 bits, so a negation done in
    // that width would stay negative.
    for (int32_t count : {-1100, -32768}) {
        SCOPED_TRACE(count);
        std::vector<uint8_t> back(static_cast<size_t>(-count) * 3, kUntouched);
        EXPECT_EQ(FillOutLUT(ctx, back.data(), 0, count), 1);
        EXPECT_EQ(std::vector<uint8_t>(back.begin(), back.begin() + static_cast<std::ptrdiff_t>(kCopy * 3)),
                  lutShadowBytes(ctx, kCopy));
        // The caller's buffer is larger than the copy; bytes past entry 1023 must keep their fill
        // instead of receiving whatever follows the copy in the context.
        for (size_t i = kCopy * 3; i < back.size(); ++i)
            ASSERT_EQ(back[i], kUntouched) << "byte " << i;
    }
}

/* Each access costs 1 ms here: the field wait lasts at most 120 ms per
 * phase on the system tick, and the load starts just after the rise. */
TEST_F(Lut, FieldWaitBeforeALoad)
{
    constexpr uint32_t kHigh = kStatusField;
    // The wait has two phases, first for low, then for high. In the first case reads 0 to 2 are
    // high, read 3 ends phase one, read 4 is low and read 5 ends phase two: 6 reads. A bit that
    // stays put costs 120 reads in one phase and 1 in the other. In the last case the 120th read
    // is the first low one, and the second phase then runs its full 120.
    const struct {
        const char *name;
        testhost::ReadSource status;
        size_t reads;
    } cases[] = {
        {"falls then rises", fromNow([](uint64_t i) { return i < 3 || i == 5 ? kHigh : 0u; }), 6},
        {"stays high", constant(kHigh), 121},
        {"stays low", constant(0), 121},
        {"falls late, never rises", fromNow([](uint64_t i) { return i < 119 ? kHigh : 0u; }), 240},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        prepare(kBoard1060);
        // Set after the open, so the slow clock and the scripted status act on the load alone.
        host().setAccessCostUs(1000);
        host().scriptStatus(c.status);
        std::vector<uint8_t> entry = {1, 2, 3};
        EXPECT_EQ(FillOutLUT(ctx, entry.data(), 0, 1), 1);

        const auto &calls = host().calls();
        size_t reads = 0;
        size_t i = 0;
        // Counts the reads ahead of the first write. The loop has no end check and relies on the
        // load having logged a write.
        for (; calls[i].kind != CallKind::Write; ++i)
            reads += calls[i].kind == CallKind::Read;
        EXPECT_EQ(reads, c.reads);
        EXPECT_EQ(host().readsOf(0x40), c.reads) << "no read after the load has begun";
        EXPECT_EQ(host().count(CallKind::HostTick), 0u) << "the wait runs on the system tick";
        EXPECT_GT(host().count(CallKind::SystemTick), 0u);
    }
}

TEST_F(Lut, IdentityLoadKeepsTheSecondFieldOffset)
{
    constexpr uint32_t kFieldOffset = 0x00001234;
    const struct {
        int32_t type;
        int32_t result;
        bool loads;
    } cases[] = {{kBoard1060, 1, true}, {kBoard1040, 1, true}, {kBoard1022, -1, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        prepare(c.type);
        std::vector<uint8_t> other = sampleTable(256);
        if (c.loads)
            FillOutLUT(ctx, other.data(), 0, 256);
        host().clearCalls();
        ctx->shadow[0] = kReset40;
        ctx->shadow[6] = kFieldOffset;

        EXPECT_EQ(pcigrab::LoadIdentityLut(ctx), c.result);
        // The step sets the access bit and prepares 0x58 before it asks for the load; the load
        // then sets the bit once more. On the 1022 the load is refused, so these two writes are
        // all there is and the bit stays set.
        std::vector<RegWrite> expected = {{0x40, kReset40 | kLutAccess}, {0x58, kIdentityPrepare58 | kFieldOffset}};
        if (c.loads)
            expected = concat(expected, lutLoadWrites(kReset40, kFieldOffset, 0, identityTable()));
        EXPECT_EQ(host().writes(), expected);
        // Checked on the board without a table as well: its copy holds the identity too.
        EXPECT_EQ(lutShadowBytes(ctx, 256), identityTable());
        EXPECT_EQ(ctx->shadow[0] & kLutAccess, c.loads ? 0u : kLutAccess);
    }
}

/* A load first retires a finished acquisition; its idle bits ride on the
 * first write of 0x40. */
TEST_F(Lut, LoadRetiresAFinishedAcquisitionFirst)
{
    // Bits 3 and 13 are the running bits added to the idle value. Both must be gone from the first
    // write below, with no separate write to clear them.
    constexpr uint32_t kRunning40 = kReset40 | (1u << 3) | (1u << 13);
    prepare(kBoard1040);
    board.extSync = 1;
    board.optionBits = 0x20;
    ctx->captureState = 1;
    ctx->shadow[0] = kRunning40;
    std::vector<uint8_t> back(3);
    // A read-back of one entry is enough to retire the acquisition; it need not be a load.
    EXPECT_EQ(FillOutLUT(ctx, back.data(), 0, -1), 1);
    EXPECT_EQ(ctx->captureState, 0);
    EXPECT_EQ(host().writes(), (std::vector<RegWrite>{{0x40, kReset40 | kLutAccess}, {0x40, kReset40}}));
}

} // namespace
