/* Several boards in one process: each keeps its registers, devices,
 * table and pictures to itself, driven in turn from one thread or at the
 * same time from two. */
#include <gtest/gtest.h>

#include <thread>

#include "driver_fixture.h"

namespace simtest {
namespace {

using BoardsTest = DriverTest;

// Right and bottom edges are exclusive, so this is 256 pixels by 120 lines, the size passed to
// rowsMatch as 120, 256.
constexpr Rect kWindow{0, 0, 256, 120};

/* Checks the buffer's first frame against the board's last captured frame
 * of `picture`. */
::testing::AssertionResult holdsItsPicture(VirtualBoard &board, Picture picture, Levels levels)
{
    // Transfers from memory and incomplete ones are left out, so the indexing below counts
    // captured fields alone.
    std::vector<FieldTransfer> fields;
    for (const FieldTransfer &t : board.transfers())
        if (t.toMemory && t.completed)
            fields.push_back(t);
    // Besides reporting a missing capture, this keeps the unsigned size() - 2 below from wrapping
    // when there are 0 or 1 fields.
    if (fields.size() < 2)
        return ::testing::AssertionFailure() << fields.size() << " fields captured";
    // The last two entries are the two fields of the newest frame. With six fields listed this is
    // index 4, and its frame number tells rowsMatch which state of the picture to expect.
    const FieldTransfer &first = fields[fields.size() - 2];
    return rowsMatch(board.bufferFrame(0), board.info().bufferTarget.pitch, 120, 256, PixelLayout::Grey8, picture,
                     {768, 576}, 0, levels, [&](int32_t r, uint32_t *frame, uint32_t *field, int32_t *y) {
                         *frame = first.frame;
                         *field = static_cast<uint32_t>(r & 1);
                         *y = r;
                     });
}

TEST_F(BoardsTest, TwoBoardsOfDifferentTypesDrivenInTurnKeepTheirStateApart)
{
    BoardConfig ca;
    ca.type = 1013;
    ca.inputs[0].picture = Picture::GreyRamp;
    BoardConfig cb;
    cb.type = 1040;
    cb.inputs[0].picture = Picture::MovingBox;
    auto a = makeBoard(ca);
    auto b = makeBoard(cb);
    /* 1013 holds the window start in steps of 4: a window from x 1 (offset
     * 147 + 1 = 148) starts at picture x 1. */
    DriverContext *xa = openWithWindow(a, Rect{1, 0, 257, 120}, kWindow);
    DriverContext *xb = openWithWindow(b, kWindow);
    ASSERT_NE(xa, nullptr);
    ASSERT_NE(xb, nullptr);
    DriverLoader &d = driver();
    // The two boards get different controls, so a level that strayed to the other board would
    // show: a must keep its gain of 128 and b its offset of 0.
    d.SetVideoParam(xa, kVideoCodeLevel2, 160);
    d.SetVideoParam(xb, kVideoCodeLevel3, 0x60);
    std::vector<uint8_t> table(256 * 3);
    // Three bytes make one entry, so i / 3 is the entry index and the table is an inverted ramp:
    // entry 0 holds 255, entry 255 holds 0.
    for (size_t i = 0; i < table.size(); ++i)
        table[i] = static_cast<uint8_t>(255 - i / 3);
    d.FillOutLUT(xb, table.data(), 0, 256);
    EXPECT_EQ(d.FillOutLUT(xa, table.data(), 0, 256), -1);

    a->clearTransfers();
    b->clearTransfers();
    // Both captures are started before either is polled, so the two boards have work pending
    // together.
    ASSERT_EQ(d.CaptureSingleTo(xa, 1, 0), 1);
    ASSERT_EQ(d.CaptureSingleTo(xb, 1, 0), 1);
    // These count the idle answers of each board. The loop goes on until both have been idle at
    // least once and gives up after 1000 rounds.
    int idleA = 0, idleB = 0;
    for (int i = 0; i < 1000 && (idleA == 0 || idleB == 0); ++i) {
        idleA += d.GetCaptureStatus(xa) == 0;
        idleB += d.GetCaptureStatus(xb) == 0;
        ZizirUv(1);
    }
    ASSERT_TRUE(idleA && idleB);

    // 160 is a multiple of 4, so the mask leaves it whole and the offset is 160 - 128 = 32.
    EXPECT_EQ(a->levels().offset, (160 & ~3) - 128);
    EXPECT_EQ(a->levels().gain, 128);
    EXPECT_EQ(b->levels().offset, 0);
    EXPECT_EQ(b->levels().gain, 0x60);
    EXPECT_EQ(a->busDeviceStores(), 1u);
    EXPECT_EQ(b->threeWireWords(), 1u);
    // Entry 0 of the inverted table is 255 on b, while a, which refused the same load with -1,
    // still has 0 there.
    EXPECT_EQ(b->lut()[0][0], 255);
    EXPECT_EQ(a->lut()[0][0], 0);
    EXPECT_NE(a->registerValue(0x44), b->registerValue(0x44));

    /* 1013 window: hstart 148, one pixel right of its picture origin 147. */
    std::vector<FieldTransfer> fa = a->transfers();
    ASSERT_GE(fa.size(), 2u);
    EXPECT_EQ(fa[0].x0, 1);
    EXPECT_TRUE(rowsMatch(a->bufferFrame(0), a->info().bufferTarget.pitch, 120, 256, PixelLayout::Grey8,
                          Picture::GreyRamp, {768, 576}, 1, a->levels(),
                          [&](int32_t r, uint32_t *frame, uint32_t *field, int32_t *y) {
                              *frame = fa[0].frame;
                              *field = static_cast<uint32_t>(r & 1);
                              *y = r;
                          }));
    // The comparison takes b's levels but no table, so it also requires that the inverted table
    // leaves the captured bytes alone.
    EXPECT_TRUE(holdsItsPicture(*b, Picture::MovingBox, b->levels()));
}

TEST_F(BoardsTest, TwoBoardsDrivenFromTwoThreadsAtTheSameTime)
{
    // Each thread writes its own Outcome and the main thread reads it after join, so no lock is
    // needed. The defaults make an early return fail the expectations.
    struct Outcome {
        bool captured = false;
        bool matches = false;
        uint64_t fields = 0;
    };
    auto run = [](int32_t type, Picture picture, Outcome *out) {
        // Locals are destroyed in reverse order, so the board handle is released before the scope
        // and the session it was created with.
        auto session = Session::create();
        SessionScope scope(session);
        BoardConfig config;
        config.type = type;
        config.inputs[0].picture = picture;
        config.session = session;
        auto board = VirtualHost::instance().createBoard(config);
        if (board == nullptr)
            return;
        DriverLoader &d = driver();
        DriverContext *ctx = d.InitImageBoard(&board->info());
        d.SetTargetRect(ctx, 0, &kWindow);
        d.SetTargetRect(ctx, 1, &kWindow);
        d.SetCaptureParam(ctx, kCaptureCodeBufferFormat, 14);
        for (int grab = 0; grab < 3; ++grab) {
            // Clearing the list leaves holdsItsPicture with the last grab's fields. The
            // fieldsWritten count is not reset by this and adds up to 3 * 2 = 6.
            board->clearTransfers();
            d.CaptureSingleTo(ctx, 1, 0);
            int polls = 0;
            while (d.GetCaptureStatus(ctx) != 0 && polls++ < 1000)
                ZizirUv(1);
            out->captured = polls < 1000;
        }
        out->matches = holdsItsPicture(*board, picture, Levels{});
        out->fields = board->dmaStats().fieldsWritten;
        d.ExitImageBoard(ctx);
    };
    Outcome first, second;
    driver(); /* loaded before the threads start */
    std::thread t1(run, 1030, Picture::ColourBars, &first);
    std::thread t2(run, 1022, Picture::MovingBox, &second);
    t1.join();
    t2.join();
    for (const Outcome *o : {&first, &second}) {
        EXPECT_TRUE(o->captured);
        EXPECT_TRUE(o->matches);
        EXPECT_EQ(o->fields, 6u) << "three frames of two fields";
    }
}

} // namespace
} // namespace simtest
