/* Captures through the driver: what lands in memory is the test picture at
 * the window's position, field by field, frame by frame. */
#include <gtest/gtest.h>

#include <cstring>

#include "driver_fixture.h"

namespace simtest {
namespace {

/* A window that is not at the origin, and the picture coordinate where
 * the board starts it. Family A boards hold the window start in steps of 4
 * pixels and lines (vertical steps of 2 on 1011, 1014) counted from 0; their
 * picture starts at their default scan offsets, the vertical one rounded
 * down to those steps: (147, 12) on 1010, 1013, 1014, (156, 34) on 1011 and
 * (156, 32) on 1012, 1021 (offsets 156, 35). 13 and 40 put the horizontal
 * start on a step. */
struct Window {
    int32_t left, top, width, lines;
    int32_t pictureX, pictureY;
};
// With the picture origin at 147 the horizontal start is 147 + 13 = 160, or 40 steps of 4.
// Vertically 12 + 4 = 16 is a multiple of 4 as well, so no rounding moves the window.
constexpr Window kWindow1010{13, 4, 320, 200, 13, 4};
// Here the horizontal start is 156 + 40 = 196, or 49 steps of 4. The vertical start is 34 + 4 = 38
// in steps of 2 on 1011, and 32 + 4 = 36 in steps of 4 on 1012 and 1021.
constexpr Window kWindow1011{40, 4, 320, 200, 40, 4};
constexpr Window kWindowB{40, 20, 320, 200, 40, 20};
// The destination lies off the buffer's origin so that a line above it and a pixel to its left
// exist and can be checked for stray writes.
constexpr int32_t kDestLeft = 24;
constexpr int32_t kDestTop = 10;

// The format goes to the driver and the layout tells the check how to read memory, so the two have
// to agree: 14 goes with Grey8, 15 with Grey10, 1 with Rgb24 and 4 with Rgb32.
struct CaptureCase {
    const char *name;
    int32_t type;
    int32_t format;
    int32_t scanMode;
    PixelLayout layout;
    bool upsideDown;
    Window window;
    int32_t pitch; /* 0: the host's default */
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name instead of
// a dump of the struct's bytes.
void PrintTo(const CaptureCase &c, std::ostream *os)
{
    *os << c.name;
}

class CaptureTest : public DriverTest, public ::testing::WithParamInterface<CaptureCase> {};

TEST_P(CaptureTest, DestinationRectangleHoldsThePictureAtTheWindowsPosition)
{
    const CaptureCase c = GetParam();
    BoardConfig config;
    config.type = c.type;
    config.pitch = c.pitch;
    config.inputs[0].picture = Picture::MovingBox;
    auto board = makeBoard(config);
    Window w = c.window;
    // A field has half the lines of a frame, so 200 becomes 100. The change is made in the copy w
    // before the rectangles are built, which keeps source, destination and the final check at one
    // height.
    if (c.scanMode == kScanOneField)
        w.lines = 100; /* lines of one field */
    const Rect source{w.left, w.top, w.left + w.width, w.top + w.lines};
    const Rect dest{kDestLeft, kDestTop, kDestLeft + w.width, kDestTop + w.lines};
    DriverContext *ctx = openWithWindow(board, source, dest);
    ASSERT_NE(ctx, nullptr);
    DriverLoader &d = driver();
    d.SetCaptureParam(ctx, kCaptureCodeBufferFormat, c.format);
    d.SetCaptureParam(ctx, kCaptureCodeScanMode, c.scanMode);
    if (c.upsideDown)
        d.SetCaptureParam(ctx, kCaptureCodeOrientation, kUpsideDown);

    const auto fields = captureOnce(board, ctx, 500'000);
    const bool twoFields = c.scanMode == kScanTwoFields;
    ASSERT_EQ(fields.size(), twoFields ? 2u : 1u);
    if (twoFields) {
        EXPECT_EQ(fields[0].field, 0);
        EXPECT_EQ(fields[1].field, 1);
        // Both fields must come from one frame, because the row check below uses fields[0].frame
        // for the rows of either field.
        EXPECT_EQ(fields[1].frame, fields[0].frame);
    }
    EXPECT_EQ(board->dmaStats().faultLines, 0u);

    const int32_t pitch = board->info().bufferTarget.pitch;
    const size_t bpp = bytesPerPixel(c.layout);
    // The rectangle starts kDestTop lines down and kDestLeft pixels in, the latter scaled to
    // bytes. At a pitch of 1024 with one byte per pixel that is 10 * 1024 + 24 = 10264; in Rgb24
    // the horizontal part is 24 * 3 = 72 bytes.
    const uint8_t *rect = board->bufferFrame(0) + kDestTop * pitch + kDestLeft * bpp;
    EXPECT_TRUE(rowsMatch(rect, pitch, w.lines, w.width, c.layout, Picture::MovingBox, {768, 576}, w.pictureX, Levels{},
                          [&](int32_t row, uint32_t *frame, uint32_t *field, int32_t *y) {
                              const int32_t i = c.upsideDown ? w.lines - 1 - row : row;
                              *frame = fields[0].frame;
                              // Two fields interleave, so neighbouring rows are neighbouring
                              // picture lines and the parity of i gives the field. A single field
                              // takes every second picture line: with pictureY 20, row 3 and field
                              // 1 the line is 2 * (10 + 3) + 1 = 27.
                              if (twoFields) {
                                  *y = w.pictureY + i;
                                  *field = static_cast<uint32_t>(i & 1);
                              } else {
                                  *field = fields[0].field;
                                  *y = 2 * (w.pictureY / 2 + i) + fields[0].field;
                              }
                          }));
    /* Nothing outside the rectangle. */
    EXPECT_TRUE(allBytes(rect - pitch, w.width * bpp, 0)) << "line above";
    // These border checks rest on the bytes around the rectangle being zero before the capture.
    // They cover the rectangle's width above and below, and one pixel beside its first row.
    EXPECT_TRUE(allBytes(rect + static_cast<size_t>(w.lines) * pitch, w.width * bpp, 0)) << "line below";
    EXPECT_TRUE(allBytes(rect - bpp, bpp, 0)) << "pixel left";
    EXPECT_TRUE(allBytes(rect + w.width * bpp, bpp, 0)) << "pixel right";
}

/* 1011 and 1014 hold the line skip in 10 bits: a narrower buffer. */
constexpr int32_t kNarrowPitch = 1024;

// Types held to start steps use the window that lands on a step for their own picture origin. A
// case added here needs the same match, or the rows will be compared with a shifted picture.
const CaptureCase kCaptureCases[] = {
    {"Type1010TwoFields", 1010, 14, kScanTwoFields, PixelLayout::Grey8, false, kWindow1010, 0},
    {"Type1010OneField", 1010, 14, kScanOneField, PixelLayout::Grey8, false, kWindow1010, 0},
    {"Type1010UpsideDown", 1010, 14, kScanTwoFields, PixelLayout::Grey8, true, kWindow1010, 0},
    {"Type1010UpsideDownOneField", 1010, 14, kScanOneField, PixelLayout::Grey8, true, kWindow1010, 0},
    {"Type1011TwoFields", 1011, 14, kScanTwoFields, PixelLayout::Grey8, false, kWindow1011, kNarrowPitch},
    {"Type1012TwoFields", 1012, 14, kScanTwoFields, PixelLayout::Grey8, false, kWindow1011, 0},
    {"Type1013TwoFields", 1013, 14, kScanTwoFields, PixelLayout::Grey8, false, kWindow1010, 0},
    {"Type1014TwoFields", 1014, 14, kScanTwoFields, PixelLayout::Grey8, false, kWindow1010, kNarrowPitch},
    {"Type1021TwoFields", 1021, 14, kScanTwoFields, PixelLayout::Grey8, false, kWindow1011, 0},
    {"Type1030Grey10TwoFields", 1030, 15, kScanTwoFields, PixelLayout::Grey10, false, kWindowB, 0},
    {"Type1030Grey10OneField", 1030, 15, kScanOneField, PixelLayout::Grey10, false, kWindowB, 0},
    {"Type1022Rgb24TwoFields", 1022, 1, kScanTwoFields, PixelLayout::Rgb24, false, kWindowB, 0},
    {"Type1022Rgb24OneField", 1022, 1, kScanOneField, PixelLayout::Rgb24, false, kWindowB, 0},
    {"Type1022Rgb32TwoFields", 1022, 4, kScanTwoFields, PixelLayout::Rgb32, false, kWindowB, 0},
    {"Type1022Rgb32OneField", 1022, 4, kScanOneField, PixelLayout::Rgb32, false, kWindowB, 0},
    {"Type3012Rgb24TwoFields", 3012, 1, kScanTwoFields, PixelLayout::Rgb24, false, kWindowB, 0},
    {"Type3012Rgb24OneField", 3012, 1, kScanOneField, PixelLayout::Rgb24, false, kWindowB, 0},
};

// The case name becomes the suffix of the test name, so it has to be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Formats, CaptureTest, ::testing::ValuesIn(kCaptureCases),
                         [](const ::testing::TestParamInfo<CaptureCase> &info) { return info.param.name; });

/* ---- several frames ---- */

using AcquisitionTest = DriverTest;

TEST_F(AcquisitionTest, RingFillsEachFrameSlotWithItsOwnFrameAcrossAllRegions)
{
    BoardConfig config;
    config.type = 1022;
    config.inputs[0].picture = Picture::MovingBox;
    // Two frames in each of the three areas make 2 + 2 + 2 = 6 slots, the number in kSlots. The
    // ring therefore has to cross from one area into the next twice.
    config.bufferFrames = 2;
    config.secondRegionFrames = 2;
    config.blockFrames = 2;
    config.pitch = 1024;
    config.lines = 256;
    auto board = makeBoard(config);
    DriverContext *ctx = openWithWindow(board, Rect{0, 0, 320, 240});
    ASSERT_NE(ctx, nullptr);
    constexpr int32_t kSlots = 6;
    driver().SetCaptureParam(ctx, kCaptureCodeScanMode, kScanTwoFields);
    // The ring is set up directly in the board's info, after the context is opened and before the
    // capture starts.
    board->info().ringMode = kRingMode;
    board->info().ringStart = kSlots;

    const auto fields = captureOnce(board, ctx, 2'000'000);
    ASSERT_EQ(fields.size(), 2u * kSlots);
    const uint32_t first = fields[0].frame;
    for (int32_t n = 0; n < kSlots; ++n) {
        SCOPED_TRACE(testing::Message() << "slot " << n);
        // A slot takes two consecutive fields, so slot n begins at index 2 * n: slot 3 at
        // fields[6], with frame first + 3. The address check ties that field to the slot, and the
        // row check ties the slot's content to that frame number.
        EXPECT_EQ(fields[2 * n].frame, first + n) << "frames follow one another";
        EXPECT_EQ(fields[2 * n].address, board->bufferFrameAddress(n));
        EXPECT_TRUE(rowsMatch(board->bufferFrame(n), 1024, 240, 320, PixelLayout::Grey8, Picture::MovingBox, {768, 576},
                              0, Levels{}, [&](int32_t r, uint32_t *frame, uint32_t *field, int32_t *y) {
                                  *frame = first + n;
                                  *field = static_cast<uint32_t>(r & 1);
                                  *y = r;
                              }));
    }
    EXPECT_GE(board->info().framesDone, kSlots);
}

TEST_F(AcquisitionTest, CaptureCompletesAcrossTheTickWrapOnABoardAtAHighLocation)
{
    /* The host tick wraps during the capture; the location has bit 12 set,
     * which the driver repeats in bits 13-15. */
    session().setHostTickBase(0xFFFFFFFFu - 100);
    // The system tick gets the same base as the host tick, so both stand 100 below the 32-bit
    // maximum and reach zero after 101 ticks.
    session().setSystemTickBase(0xFFFFFFFFu - 100);
    BoardConfig config;
    config.type = 1030;
    config.location = 0x1FE3;
    auto board = makeBoard(config);
    ASSERT_NE(board, nullptr);
    DriverContext *ctx = openWithWindow(board, Rect{0, 0, 256, 100});
    ASSERT_NE(ctx, nullptr);
    driver().SetCaptureParam(ctx, kCaptureCodeBufferFormat, 14);
    for (int grab = 0; grab < 3; ++grab)
        EXPECT_EQ(captureOnce(board, ctx).size(), 2u) << "grab " << grab;
    // The tick began close to 0xFFFFFFFF, so a value under 1000 can be reached by passing zero
    // alone. Without this check the grabs could succeed without having met the wrap.
    EXPECT_LT(session().hostTick(), 1000u) << "the tick has wrapped";
    // Repeating bit 12 in bits 13 to 15 turns 0x1FE3 into 0x1FE3 | 0xE000 = 0xFFE3, and the same
    // board has to be found there.
    EXPECT_EQ(VirtualHost::instance().findBoard(0xFFE3), board);
}

TEST_F(AcquisitionTest, ContinuousAcquisitionRunsUntilStopCapture)
{
    auto board = makeBoard(1030);
    DriverContext *ctx = openWithWindow(board, Rect{0, 0, 256, 100});
    ASSERT_NE(ctx, nullptr);
    DriverLoader &d = driver();

    board->clearTransfers();
    ASSERT_EQ(d.CaptureSingleTo(ctx, kTargetContinuousFixed, 0), 1);
    EXPECT_EQ(board->info().acqMode, kAcqContinuous);
    for (int i = 0; i < 10; ++i) {
        // The status stays -1 while a continuous acquisition runs, unlike a single capture, whose
        // status goes to 0 when it is done. Waiting for idle here would not end before
        // StopCapture.
        EXPECT_EQ(d.GetCaptureStatus(ctx), -1);
        ZizirUv(20);
    }
    const size_t running = captured(board->transfers()).size();
    EXPECT_GE(running, 8u);
    EXPECT_TRUE(board->acquiring());

    EXPECT_EQ(d.StopCapture(ctx), 1);
    // The count is taken once StopCapture has returned, and the list is not cleared, so a field
    // that arrived later would make it grow.
    const size_t stopped = board->transfers().size();
    ZizirUv(200);
    EXPECT_EQ(board->transfers().size(), stopped) << "no field after the stop";
    EXPECT_FALSE(board->acquiring());
    EXPECT_EQ(d.GetCaptureStatus(ctx), 0);
}

TEST_F(AcquisitionTest, OutputFromMemoryOn1030ProducesTheOutputPicture)
{
    auto board = makeBoard(1030);
    DriverContext *ctx = openWithWindow(board, Rect{0, 0, 256, 120}, Rect{16, 8, 16 + 256, 8 + 120});
    ASSERT_NE(ctx, nullptr);
    DriverLoader &d = driver();
    d.SetCaptureParam(ctx, kCaptureCodeBufferFormat, 15);
    d.SetCaptureParam(ctx, kCaptureCodeScanMode, kScanTwoFields);

    /* A frame of the grey ramp in the buffer, 10 bits per pixel. */
    const int32_t pitch = board->info().bufferTarget.pitch;
    // The picture is placed at the destination rectangle, 8 lines down and 16 pixels in. A Grey10
    // pixel takes two bytes, hence 16 * 2 = 32 bytes.
    uint8_t *rect = board->bufferFrame(0) + 8 * pitch + 16 * 2;
    // The field alternates with the line, so memory holds an interleaved frame as a two-field
    // capture would leave it.
    for (int32_t y = 0; y < 120; ++y)
        renderLine(Picture::GreyRamp, {768, 576}, 7, y & 1, y, 100, 256, Levels{}, PixelLayout::Grey10,
                   rect + y * pitch);

    ASSERT_EQ(d.CaptureSingleFrom(ctx, 1, 0), 1);
    ASSERT_NE(waitIdle(ctx, 500'000), kForever);
    const OutputPicture out = board->outputPicture();
    ASSERT_EQ(out.width, 256);
    ASSERT_EQ(out.height, 120);
    EXPECT_GE(out.frames, 1u);
    // The expected value is read back from the buffer, not rendered again. ASSERT ends the test at
    // the first wrong pixel, where EXPECT could report up to 256 * 120 = 30720 of them.
    for (int32_t y = 0; y < 120; ++y)
        for (int32_t x = 0; x < 256; ++x)
            ASSERT_EQ(out.at(x, y), unpackPixel(PixelLayout::Grey10, rect + y * pitch + x * 2)) << x << "," << y;
}

TEST_F(AcquisitionTest, TransferFrameCompletesOneFrameAndGivesRegister40ItsValueBack)
{
    auto board = makeBoard(1040);
    DriverContext *ctx = openWithWindow(board, Rect{0, 0, 128, 64});
    ASSERT_NE(ctx, nullptr);
    DriverLoader &d = driver();
    // The value is read after opening, so it includes what the driver has set up by then and is
    // what TransferFrame has to put back.
    const uint32_t before = board->registerValue(0x40);

    board->clearTransfers();
    // TransferFrame waits for the frame itself, so the call is timed in microseconds and the
    // status has to be idle straight afterwards, with no polling.
    uint64_t took = timed([&] { EXPECT_EQ(d.TransferFrame(ctx, 0, 1, 0), 1); });
    EXPECT_LT(took, 400'000u);
    const auto t = board->transfers();
    ASSERT_FALSE(t.empty());
    EXPECT_FALSE(t[0].toMemory);
    EXPECT_GE(board->outputPicture().frames, 1u);
    EXPECT_EQ(board->registerValue(0x40), before);
    EXPECT_EQ(d.GetCaptureStatus(ctx), 0);
    // The driver can be idle before the board has reached the end of its field, so acquiring() is
    // checked after this pause and not directly after the call.
    ZizirUv(20);
    EXPECT_FALSE(board->acquiring()) << "the board stops at the end of the field";
}

} // namespace
} // namespace simtest
