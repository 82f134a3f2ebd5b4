/* Streaming from a real board, with the virtual board behind the VFIO
 * host's system calls: the bridge's session drives libpcigrab_vfio as it
 * drives a board bound to vfio-pci, and its stream learns of frames from
 * the interrupt service alone. The test takes each frame out of the ring
 * and holds it against the test picture of the fields the board's model
 * logged; the model's time moves only when the stream's host waits, and
 * the test holds it back there while the ring has no free slot, so that
 * it keeps up with the board. */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "bridge_core_fixture.h"
#include "hosts/vfio/vfio_host.h"
#include "pictures/test_pattern.h"
#include "protocol/ring_layout.h"
#include "server/bridge_core.h"
#include "server/client_session.h"
#include "virtual_vfio.h"

namespace pcigrab::bridge {
namespace {

using hosts::VfioHost;
using sim::BoardModel;
using sim::FieldTransfer;
using vfiotest::VirtualVfio;

constexpr uint32_t kRingSlots = 4;
/* Frames of the board's buffer that the bridge streams through. */
constexpr uint32_t kBoardSlots = 3;
constexpr int kFrames = 300;
/* Board time within which the next frame must come. */
constexpr uint64_t kFrameBoundUs = 1'000'000;
/* Real time after which a stalled thread fails the test instead of hanging it. */
constexpr auto kRealBound = std::chrono::seconds(20);

class NoChannel final : public Channel {
  public:
    bool read(uint8_t *, size_t) override { return false; }
    bool write(const std::vector<uint8_t> &, const SharedMemory *) override { return true; }
    void shutdown() override {}
};

struct StreamCase {
    const char *name;
    int32_t type;
    int32_t format;
    int32_t scanMode; /* 1: frames of two fields */
};

class VfioStream : public BridgeCoreTest {
  protected:
    void TearDown() override
    {
        if (system_ != nullptr)
            system_->gateSleeps({});
        session_.reset(); /* stops the stream, closes the board */
        if (system_ != nullptr) {
            EXPECT_FALSE(system_->stalled()) << "an interrupt was not serviced in time";
            EXPECT_EQ(system_->openFiles(), 0u) << "the board was not released";
        }
        system_.reset();
    }

    /* The board of a type behind the fake kernel, its input showing the
     * moving box (a picture that differs from frame to frame), opened
     * through the bridge. */
    uint32_t openBoard(int32_t type)
    {
        system_ = std::make_unique<VirtualVfio>(type);
        EXPECT_TRUE(VfioHost::instance().useSystem(*system_));
        system_->withModel([](BoardModel &m) {
            sim::InputConfig in = m.input(0);
            in.picture = sim::Picture::MovingBox;
            m.setInput(0, in, 0);
            return 0;
        });
        session_ = std::make_unique<ClientSession>(*core_, std::make_unique<NoChannel>());
        Request q;
        q.op = Op::Open;
        q.text = "vfio:" + std::string(VirtualVfio::kAddress) + ":" + std::to_string(type);
        Reply r = session_->handle(q);
        EXPECT_TRUE(r.outcome.ok()) << r.outcome.message;
        Reader rd(r.body.bytes());
        return rd.u32();
    }

    /* The ring of a started stream, or null. */
    uint8_t *startStream(uint32_t board, const StreamCase &c)
    {
        Request q;
        q.op = Op::StreamStart;
        q.board = board;
        q.number = kRingSlots;
        q.arg = {0, 0, c.format, c.scanMode, 0};
        Reply r = session_->handle(q);
        EXPECT_TRUE(r.outcome.ok()) << r.outcome.message;
        if (!r.outcome.ok() || r.memory == nullptr)
            return nullptr;
        return r.memory->data();
    }

    pcigrab_client_stream_stats stats(uint32_t board, std::string *why, int32_t *end = nullptr)
    {
        Request q;
        q.op = Op::StreamStats;
        q.board = board;
        Reply r = session_->handle(q);
        EXPECT_TRUE(r.outcome.ok()) << r.outcome.message;
        Reader rd(r.body.bytes());
        pcigrab_client_stream_stats s{};
        s.frames_completed = rd.u64();
        s.frames_delivered = rd.u64();
        s.frames_dropped = rd.u64();
        s.frames_faulty = rd.u64();
        *why = rd.str();
        if (end != nullptr)
            *end = rd.i32();
        return s;
    }

    /* Board time stands still while the ring has no free slot: the client
     * keeps up. */
    void keepUp(uint8_t *ring)
    {
        system_->gateSleeps([ring] {
            RingHeader &h = *reinterpret_cast<RingHeader *>(ring);
            const auto until = std::chrono::steady_clock::now() + kRealBound;
            while (std::chrono::steady_clock::now() < until && !h.ended.load()) {
                const uint32_t seen = h.freed.load();
                for (uint32_t i = 0; i < h.slots; ++i)
                    if (slotHeader(ring, i)->state.load() == kSlotFree)
                        return;
                waitWord(&h.freed, seen, 50);
            }
        });
    }

    /* The oldest ready slot, taken; null when the stream ended or no frame
     * came within the board-time bound. */
    SlotHeader *nextFrame(uint8_t *ring, uint32_t *index)
    {
        RingHeader &h = *reinterpret_cast<RingHeader *>(ring);
        const uint64_t from = system_->nowUs();
        const auto until = std::chrono::steady_clock::now() + kRealBound;
        while (system_->nowUs() - from < kFrameBoundUs && std::chrono::steady_clock::now() < until) {
            const uint32_t seen = h.published.load();
            SlotHeader *best = nullptr;
            for (uint32_t i = 0; i < h.slots; ++i) {
                SlotHeader *s = slotHeader(ring, i);
                if (s->state.load() == kSlotReady && (best == nullptr || s->sequence < best->sequence)) {
                    best = s;
                    *index = i;
                }
            }
            if (best != nullptr) {
                best->state.store(kSlotHeld);
                return best;
            }
            if (h.ended.load())
                return nullptr;
            waitWord(&h.published, seen, 50);
        }
        return nullptr;
    }

    static void release(uint8_t *ring, SlotHeader *slot)
    {
        RingHeader &h = *reinterpret_cast<RingHeader *>(ring);
        slot->state.store(kSlotFree);
        h.freed.fetch_add(1);
        wakeWord(&h.freed);
    }

    /* The fields the board logged for the stream's acquisition, in order. */
    std::vector<FieldTransfer> streamFields()
    {
        return system_->withModel([](BoardModel &m) {
            uint32_t latest = 0;
            for (const FieldTransfer &f : m.transfers())
                latest = std::max(latest, f.acquisition);
            std::vector<FieldTransfer> out;
            for (const FieldTransfer &f : m.transfers())
                if (f.acquisition == latest && f.toMemory && f.completed)
                    out.push_back(f);
            return out;
        });
    }

    /* Holds a delivered frame against the test picture of the fields the
     * board wrote for it, and those fields against the slot of the board's
     * buffer that the frame's number goes to. */
    void checkFrame(const uint8_t *ring, uint32_t index, const SlotHeader &slot, uint64_t n, int32_t fieldsPerFrame)
    {
        const RingHeader &h = *reinterpret_cast<const RingHeader *>(ring);
        const uint8_t *pixels = ring + h.dataOffset + static_cast<size_t>(index) * h.slotBytes;
        const std::vector<FieldTransfer> fields = streamFields();
        const size_t first = static_cast<size_t>(n) * static_cast<size_t>(fieldsPerFrame);
        ASSERT_GE(fields.size(), first + static_cast<size_t>(fieldsPerFrame)) << "frame " << n << " was not written";
        const BoardInfo &info = VfioHost::instance().board(VirtualVfio::kLocation)->info();
        const uint32_t frameBytes = static_cast<uint32_t>(info.bufferTarget.pitch * info.bufferTarget.lines);
        const sim::Levels levels = system_->withModel([](BoardModel &m) { return m.levels(); });
        const size_t rowBytes = static_cast<size_t>(slot.width) * static_cast<size_t>(slot.bytesPerPixel);
        int32_t rows = 0, wrong = 0;
        std::vector<uint8_t> want;
        for (int32_t g = 0; g < fieldsPerFrame; ++g) {
            const FieldTransfer &f = fields[first + static_cast<size_t>(g)];
            EXPECT_EQ(f.fieldIndex, fields[0].fieldIndex + static_cast<int64_t>(first) + g)
                << "frame " << n << ": the board skipped a video field";
            EXPECT_EQ((f.address - info.bufferTarget.baseAddress) / frameBytes, n % kBoardSlots)
                << "frame " << n << " went to another slot of the board's buffer";
            const sim::InputConfig in = system_->withModel([&](BoardModel &m) { return m.input(f.input); });
            const size_t bpp = sim::bytesPerPixel(f.layout);
            const int32_t count = static_cast<int32_t>((static_cast<size_t>(f.lineBytes) + bpp - 1) / bpp);
            want.resize(static_cast<size_t>(count) * bpp);
            for (int32_t k = 0; k < f.lines; ++k) {
                const int32_t y = fieldsPerFrame == 2 ? 2 * k + g : k;
                if (y >= slot.height)
                    continue;
                sim::renderLine(in.picture, sim::timingOf(in.standard).active, f.frame, f.field, f.y0 + 2 * k, f.x0,
                                count, levels, f.layout, want.data());
                const uint8_t *got = pixels + static_cast<size_t>(y) * static_cast<size_t>(slot.stride);
                ++rows;
                wrong += std::memcmp(got, want.data(), std::min(rowBytes, static_cast<size_t>(f.lineBytes))) != 0;
            }
        }
        EXPECT_EQ(rows, slot.height) << "frame " << n << ": rows not written";
        EXPECT_EQ(wrong, 0) << "frame " << n << ": wrong rows";
    }

    std::unique_ptr<VirtualVfio> system_;
    std::unique_ptr<ClientSession> session_;
};

class VfioStreamFrames : public VfioStream, public ::testing::WithParamInterface<StreamCase> {};

TEST_P(VfioStreamFrames, EveryFrameIsTheTestPictureWithNoGap)
{
    const StreamCase &c = GetParam();
    const uint32_t board = openBoard(c.type);
    uint8_t *ring = startStream(board, c);
    ASSERT_NE(ring, nullptr);
    keepUp(ring);
    const int32_t fieldsPerFrame = c.scanMode == 1 ? 2 : 1;
    for (uint64_t n = 0; n < kFrames; ++n) {
        uint32_t index = 0;
        SlotHeader *slot = nextFrame(ring, &index);
        std::string why;
        ASSERT_NE(slot, nullptr) << "no frame " << n << ": " << stats(board, &why).frames_delivered << " delivered, "
                                 << why;
        EXPECT_EQ(slot->sequence, n) << "a gap in the sequence";
        EXPECT_EQ(slot->fields, fieldsPerFrame);
        EXPECT_EQ(slot->format, c.format);
        EXPECT_EQ(slot->faults, 0u);
        checkFrame(ring, index, *slot, n, fieldsPerFrame);
        release(ring, slot);
        if (HasFailure())
            break;
    }
    std::string why;
    const pcigrab_client_stream_stats s = stats(board, &why);
    EXPECT_EQ(s.frames_dropped, 0u);
    EXPECT_GE(s.frames_delivered, static_cast<uint64_t>(kFrames));
    EXPECT_EQ(why, "");
}

INSTANTIATE_TEST_SUITE_P(Boards, VfioStreamFrames,
                         ::testing::Values(StreamCase{"B1030Rgb32", 1030, 4, 1}, StreamCase{"B3012Rgb24", 3012, 1, 1},
                                           StreamCase{"B1030Grey8Fields", 1030, 14, 0},
                                           StreamCase{"A1010Grey8", 1010, 14, 1}),
                         [](const ::testing::TestParamInfo<StreamCase> &i) { return std::string(i.param.name); });

/* A client that holds every slot: the frames the board makes meanwhile
 * are dropped and counted, their sequence numbers are missing, and the
 * next frame says that frames were dropped before it. */
TEST_F(VfioStream, FramesFindingEverySlotHeldAreDroppedAndCounted)
{
    const uint32_t board = openBoard(1030);
    uint8_t *ring = startStream(board, StreamCase{"", 1030, 4, 1});
    ASSERT_NE(ring, nullptr);
    RingHeader &h = *reinterpret_cast<RingHeader *>(ring);
    std::vector<SlotHeader *> held;
    for (uint64_t n = 0; n < kRingSlots; ++n) {
        uint32_t index = 0;
        SlotHeader *slot = nextFrame(ring, &index);
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(slot->sequence, n);
        held.push_back(slot);
    }
    /* Board time runs on until frames have been dropped, then stops in the
     * stream's next wait while the test looks. */
    std::atomic<bool> pause{false}, parked{false};
    system_->gateSleeps([&] {
        const auto until = std::chrono::steady_clock::now() + kRealBound;
        while (pause.load() && std::chrono::steady_clock::now() < until) {
            parked.store(true);
            std::this_thread::yield();
        }
        parked.store(false);
    });
    const uint64_t from = system_->nowUs();
    while (h.dropped.load() < 5 && system_->nowUs() - from < kFrameBoundUs && !h.ended.load())
        std::this_thread::yield();
    pause.store(true);
    const auto until = std::chrono::steady_clock::now() + kRealBound;
    while (!parked.load() && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    ASSERT_TRUE(parked.load()) << "the stream did not wait";
    const uint64_t dropped = h.dropped.load();
    EXPECT_GE(dropped, 5u);
    for (SlotHeader *slot : held)
        release(ring, slot);
    keepUp(ring);
    pause.store(false);
    uint32_t index = 0;
    SlotHeader *next = nextFrame(ring, &index);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->sequence, kRingSlots + dropped) << "the missing sequence numbers are the dropped frames";
    EXPECT_NE(next->faults & PCIGRAB_CLIENT_FRAME_AFTER_DROP, 0u);
    checkFrame(ring, index, *next, next->sequence, 2);
    release(ring, next);
    std::string why;
    const pcigrab_client_stream_stats s = stats(board, &why);
    EXPECT_EQ(s.frames_dropped, dropped);
    EXPECT_EQ(why, "");
}

/* A board whose interrupt never reaches the host: the stream ends within
 * its bound of board time, and says why. */
TEST_F(VfioStream, ABoardWithoutItsInterruptEndsTheStreamAndSaysWhy)
{
    const uint32_t board = openBoard(1030);
    system_->loseInterrupts(true);
    uint8_t *ring = startStream(board, StreamCase{"", 1030, 4, 1});
    ASSERT_NE(ring, nullptr);
    const uint64_t from = system_->nowUs();
    const RingHeader &h = *reinterpret_cast<const RingHeader *>(ring);
    const auto until = std::chrono::steady_clock::now() + kRealBound;
    while (!h.ended.load() && system_->nowUs() - from < 3 * kFrameBoundUs && std::chrono::steady_clock::now() < until) {
        uint32_t index = 0;
        ASSERT_EQ(nextFrame(ring, &index), nullptr) << "a frame without an interrupt";
    }
    EXPECT_NE(h.ended.load(), 0u) << "the stream did not end within three seconds of board time";
    std::string why;
    int32_t end = 0;
    const pcigrab_client_stream_stats s = stats(board, &why, &end);
    EXPECT_EQ(s.frames_delivered, 0u);
    EXPECT_EQ(end, PCIGRAB_CLIENT_STREAM_NO_FRAMES);
    EXPECT_NE(why.find("interrupt did not come"), std::string::npos) << why;
}

} // namespace
} // namespace pcigrab::bridge
