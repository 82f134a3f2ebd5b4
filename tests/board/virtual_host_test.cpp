/* The virtual host's own machinery: the status register read every
 * microsecond as a driver's wait reads it, the trace's storage, the host
 * memory map while it changes, and a board that goes away while another
 * thread reaches its location. */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "board/board_model.h"
#include "board/board_registers.h"
#include "sim_fixture.h"

namespace simtest {
namespace {

/* ---- the status register, microsecond by microsecond ---- */

struct Edge {
    uint64_t atUs; /* from the start of the reads */
    bool high;
};

/* Reads the status once a microsecond (each read costs one) until `span`
 * microseconds after t0 and gives the times, from t0, at which the bits of
 * `mask` first read otherwise than before. */
std::vector<Edge> edgesOf(const Registers &regs, Session &session, uint32_t mask, uint32_t before, uint64_t t0,
                          uint64_t span)
{
    std::vector<Edge> edges;
    uint32_t last = before & mask;
    while (session.nowUs() - t0 < span) {
        const uint64_t t = session.nowUs() - t0;
        const uint32_t v = regs.read(0x40) & mask;
        if (v != last)
            edges.push_back(Edge{t, v != 0});
        last = v;
    }
    return edges;
}

::testing::AssertionResult sameEdges(const std::vector<Edge> &got, const std::vector<Edge> &want)
{
    auto text = [](const std::vector<Edge> &edges) {
        std::string s;
        for (const Edge &e : edges)
            s += (e.high ? " up@" : " down@") + std::to_string(e.atUs);
        return s.empty() ? std::string(" none") : s;
    };
    bool same = got.size() == want.size();
    for (size_t i = 0; same && i < got.size(); ++i)
        same = got[i].atUs == want[i].atUs && got[i].high == want[i].high;
    if (same)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "edges" << text(got) << ", expected" << text(want);
}

/* Each case starts 2000 us into a field of a 1030 whose status has just
 * been read (so that the board holds a value computed then), changes
 * something at t0 and reads until a little past the next field's
 * blanking. Edge times count from t0. */
struct StatusCase {
    const char *name;
    uint32_t mask;
    std::function<void(VirtualBoard &, const Registers &, uint64_t t0)> change;
    std::function<std::vector<Edge>(VirtualBoard &, uint64_t t0, uint32_t before)> want;
};

TEST_F(SimTest, StatusReadEveryMicrosecondChangesEachBitAtItsOwnMicrosecond)
{
    constexpr uint64_t kStart = 2000; /* past the blanking */
    constexpr uint64_t kUp = BoardModel::kHandshakeDelayUs;
    constexpr uint64_t kDown = kUp + BoardModel::kHandshakeHighUs;
    auto nothing = [](VirtualBoard &, const Registers &, uint64_t) {};
    auto measure = [](VirtualBoard &, const Registers &regs, uint64_t) { regs.write(0x40, ctlB::kMeasureRequest); };
    auto fixed = [](std::vector<Edge> edges) { return [edges](VirtualBoard &, uint64_t, uint32_t) { return edges; }; };
    const StatusCase cases[] = {
        {"field bit: up at the next field's start, down after its blanking", st::kField, nothing,
         [](VirtualBoard &b, uint64_t t0, uint32_t) {
             const uint64_t next = b.fieldStartUs(b.fieldIndexAt(t0) + 1);
             return std::vector<Edge>{{next - t0, true}, {next + kBlankUs625 - t0, false}};
         }},
        {"parity: the other field's from the next field's start", st::kParity, nothing,
         [](VirtualBoard &b, uint64_t t0, uint32_t before) {
             const uint64_t next = b.fieldStartUs(b.fieldIndexAt(t0) + 1);
             return std::vector<Edge>{{next - t0, (before & st::kParity) == 0}};
         }},
        {"busy stuck from 300 to 700 us", st::kBusy,
         [](VirtualBoard &b, const Registers &, uint64_t t0) { b.setFault(Fault::BusyStuck, t0 + 300, t0 + 700); },
         fixed({{300, true}, {700, false}})},
        {"status stuck high from 200 to 250 us: bits that are clear read set", st::kNotLocked | st::kBusy,
         [](VirtualBoard &b, const Registers &, uint64_t t0) {
             b.setFault(Fault::StatusStuckHigh, t0 + 200, t0 + 250);
         },
         fixed({{200, true}, {250, false}})},
        {"no signal from 400 to 900 us: not locked", st::kNotLocked,
         [](VirtualBoard &b, const Registers &, uint64_t t0) { b.setFault(Fault::NoSignal, t0 + 400, t0 + 900); },
         fixed({{400, true}, {900, false}})},
        {"measurement handshake after the request", st::kHandshake, measure, fixed({{kUp, true}, {kDown, false}})},
        {"measurement busy from the request until the value is in", st::kMeasureBusy, measure,
         fixed({{1, true}, {kDown, false}})},
    };
    for (const StatusCase &c : cases) {
        SCOPED_TRACE(c.name);
        auto board = makeBoard(kBoard1030);
        const Registers regs{board->location()};
        runUntil(board->fieldStartUs(board->fieldIndexAt(now()) + 1) + kStart);
        const uint32_t before = regs.read(0x40);
        const uint64_t t0 = now();
        c.change(*board, regs, t0);
        const uint64_t span = board->fieldStartUs(board->fieldIndexAt(t0) + 1) - t0 + kBlankUs625 + 100;
        EXPECT_TRUE(sameEdges(edgesOf(regs, session(), c.mask, before, t0, span), c.want(*board, t0, before)));
    }
}

/* ---- the trace's storage ---- */

TraceEntry entryAt(uint64_t t, uint16_t loc, uint32_t value)
{
    return TraceEntry{t, 1030, value, 0, loc, 0x40, TraceKind::Read};
}

TEST(TraceStorage, EntriesStayInOrderAcrossChunksAndTheLimitDropsTheRest)
{
    constexpr uint32_t kEntries = 20000; /* a few chunks */
    Trace trace;
    trace.record(entryAt(0, 1, 0));
    EXPECT_EQ(trace.size(), 0u) << "nothing while off";
    trace.setEnabled(true);
    for (uint32_t i = 0; i < kEntries; ++i)
        trace.record(entryAt(i, static_cast<uint16_t>(1 + i % 2), i));
    const std::vector<TraceEntry> all = trace.entries();
    ASSERT_EQ(all.size(), kEntries);
    for (uint32_t i = 0; i < kEntries; ++i)
        ASSERT_TRUE(all[i].value == i && all[i].timeUs == i) << "entry " << i;
    const std::vector<TraceEntry> odd = trace.entriesOf(2);
    ASSERT_EQ(odd.size(), kEntries / 2);
    for (size_t i = 0; i < odd.size(); ++i)
        ASSERT_EQ(odd[i].value, 2 * i + 1);

    trace.clear();
    EXPECT_EQ(trace.size(), 0u);
    EXPECT_EQ(trace.dropped(), 0u);
    trace.setLimit(10000);
    for (uint32_t i = 0; i < kEntries; ++i)
        trace.record(entryAt(i, 1, i));
    EXPECT_EQ(trace.size(), 10000u);
    EXPECT_EQ(trace.dropped(), kEntries - 10000u);
    EXPECT_EQ(trace.entries().back().value, 9999u) << "the first entries kept, the later ones dropped";
}

TEST(TraceStorage, ThreadsRecordingIntoOneTraceLoseNothing)
{
    constexpr int kThreads = 4;
    constexpr uint32_t kEach = 15000;
    Trace trace;
    trace.setEnabled(true);
    std::vector<std::thread> threads;
    for (int k = 0; k < kThreads; ++k)
        threads.emplace_back([&trace, k] {
            for (uint32_t i = 0; i < kEach; ++i)
                trace.record(entryAt(i, static_cast<uint16_t>(k), i));
        });
    for (std::thread &t : threads)
        t.join();
    ASSERT_EQ(trace.size(), kThreads * kEach);
    for (int k = 0; k < kThreads; ++k) {
        const std::vector<TraceEntry> mine = trace.entriesOf(static_cast<uint16_t>(k));
        ASSERT_EQ(mine.size(), kEach);
        for (uint32_t i = 0; i < kEach; ++i)
            ASSERT_EQ(mine[i].value, i) << "thread " << k << " entry " << i;
    }
}

/* ---- the host memory map while it changes ---- */

TEST(HostMemoryMap, ATransferKeepsItsMemoryWhileTheRegionIsReleased)
{
    HostMemory memory;
    const MemoryRegion r = memory.allocate(4096, "field");
    ASSERT_NE(r.busAddress, 0u);
    HostMemory::Reader transfer(memory);
    uint8_t *line = transfer.translate(r.busAddress + 1024, 512);
    ASSERT_EQ(line, r.data + 1024);
    memory.release(r.busAddress);
    EXPECT_EQ(memory.translate(r.busAddress, 1), nullptr) << "gone for every later transfer";
    /* The transfer under way still writes into memory of its own (under
     * AddressSanitizer a freed block here is an error). */
    std::memset(line, 0x5A, 512);
    EXPECT_EQ(transfer.translate(r.busAddress + 2048, 16), r.data + 2048);
}

TEST(HostMemoryMap, ABoardsCachedMapFollowsEveryChange)
{
    HostMemory memory;
    HostMemory::Cache cache;
    const MemoryRegion a = memory.allocate(4096, "a");
    EXPECT_EQ(HostMemory::Reader(memory, cache).translate(a.busAddress, 4096), a.data);
    const MemoryRegion b = memory.allocate(4096, "b");
    EXPECT_EQ(HostMemory::Reader(memory, cache).translate(b.busAddress, 4096), b.data) << "a region added since";
    memory.release(a.busAddress);
    EXPECT_EQ(HostMemory::Reader(memory, cache).translate(a.busAddress, 1), nullptr) << "a region released since";
    uint8_t outside[256];
    const MemoryRegion c = memory.registerExternal(outside, sizeof outside, "caller's");
    EXPECT_EQ(HostMemory::Reader(memory, cache).translate(c.busAddress + 255, 1), outside + 255);
    EXPECT_EQ(HostMemory::Reader(memory, cache).translate(c.busAddress + 255, 2), nullptr) << "not wholly inside";
}

/* ---- a board that goes away while another thread reaches it ---- */

TEST_F(SimTest, ABoardGoingAwayMeetsAnAccessWholeOrNotAtAll)
{
    constexpr int kRounds = 20;
    constexpr uint32_t kReadsAfter = 200; /* reads of the empty location before a round ends */
    for (int round = 0; round < kRounds; ++round) {
        BoardConfig config;
        config.type = kBoard1022;
        config.session = session_;
        auto board = VirtualHost::instance().createBoard(config);
        ASSERT_NE(board, nullptr);
        const uint16_t loc = board->location();
        PCI_Output32(loc, 0x50, 0x12345678u);
        std::atomic<uint32_t> reads{0};
        std::atomic<bool> done{false};
        uint32_t wrong = 0, absent = 0;
        std::thread reader([&] {
            auto own = Session::create();
            SessionScope scope(own);
            /* Bounded far beyond the reads a round takes: the board goes
             * once the first thousand are made. */
            for (uint32_t i = 0; i < 100'000'000 && absent < kReadsAfter; ++i) {
                const uint32_t v = PCI_Input32(loc, 0x50);
                reads.store(i + 1, std::memory_order_release);
                if (v == 0xFFFFFFFFu)
                    ++absent;
                else if (absent != 0 || v != 0x12345678u)
                    ++wrong; /* the board's value after it went, or a torn one */
            }
            done.store(true);
        });
        while (reads.load(std::memory_order_acquire) < 1000 && !done.load())
            std::this_thread::yield();
        board.reset(); /* the last reference: the board goes */
        reader.join();
        EXPECT_EQ(wrong, 0u) << "round " << round;
        EXPECT_EQ(absent, kReadsAfter) << "round " << round << ": the location reads all ones once the board went";
    }
}

/* ---- target memory larger than the bus can address ---- */

TEST_F(SimTest, ABufferLargerThanTheBusIsRefusedNotWrapped)
{
    struct Case {
        int32_t bufferFrames;
        int32_t secondRegionFrames;
    } cases[] = {{100'000, 0}, {1, 100'000}, {INT32_MAX, 0}};
    for (const Case &c : cases) {
        BoardConfig config;
        config.type = kBoard1022;
        config.session = session_;
        config.bufferFrames = c.bufferFrames;
        config.secondRegionFrames = c.secondRegionFrames;
        EXPECT_EQ(VirtualHost::instance().createBoard(config), nullptr)
            << c.bufferFrames << " + " << c.secondRegionFrames << " frames of 768 x 4 x 576 bytes";
    }
    BoardConfig fits;
    fits.type = kBoard1022;
    fits.session = session_;
    fits.bufferFrames = 4;
    auto board = VirtualHost::instance().createBoard(fits);
    ASSERT_NE(board, nullptr);
    EXPECT_EQ(board->bufferFrame(3) + board->frameBytes(), board->regions()[0].data + board->regions()[0].bytes);
}

} // namespace
} // namespace simtest
