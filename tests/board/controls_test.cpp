/* The look-up table, the level controls and the signal queries through the
 * driver, checked against the board model's own state and timing. */
#include <gtest/gtest.h>

#include <cmath>

#include "driver_fixture.h"

namespace simtest {
namespace {

using ControlsTest = DriverTest;

/* ---- look-up table ---- */

TEST_F(ControlsTest, LookUpTableOfTheBoardEqualsWhatFillOutLutLoaded)
{
    // The board and its context are made anew for each type, so the identity check sees a freshly
    // opened table and not the curve loaded in the previous round.
    for (int32_t type : {1040, 1060}) {
        SCOPED_TRACE(type);
        auto board = makeBoard(type);
        DriverContext *ctx = open(board);
        ASSERT_NE(ctx, nullptr);
        const LutTable identity = board->lut();
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(identity[i], (std::array<uint8_t, 3>{uint8_t(i), uint8_t(i), uint8_t(i)})) << "opened: identity";

        /* A gamma curve, one per channel. */
        std::vector<uint8_t> table(256 * 3);
        // The exponents are 1/1.8, 1/2.0 and 1/2.2, so the channels differ and a swap between them
        // would be noticed. Entry 64, for example, becomes 118, 128 and 136.
        for (int i = 0; i < 256; ++i)
            for (int ch = 0; ch < 3; ++ch)
                table[i * 3 + ch] =
                    static_cast<uint8_t>(std::lround(255.0 * std::pow(i / 255.0, 1.0 / (1.8 + 0.2 * ch))));
        EXPECT_EQ(driver().FillOutLUT(ctx, table.data(), 0, 256), 1);
        const LutTable lut = board->lut();
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(lut[i], (std::array<uint8_t, 3>{table[i * 3], table[i * 3 + 1], table[i * 3 + 2]})) << i;
        EXPECT_FALSE(board->registerValue(0x40) & (1u << 31)) << "table port closed again";

        std::vector<uint8_t> back(256 * 3);
        // A negative count reads the table back instead of loading it, here 256 entries. The
        // buffer starts out as zeros, so equality with the table means the call filled it.
        EXPECT_EQ(driver().FillOutLUT(ctx, back.data(), 0, -256), 1);
        EXPECT_EQ(back, table);
    }
}

/* ---- level controls ---- */

TEST_F(ControlsTest, LevelControlsReachTheDecoderBusDeviceAndChangeTheCapturedPicture)
{
    BoardConfig config;
    config.type = 1013;
    config.inputs[0].picture = Picture::GreyRamp;
    auto board = makeBoard(config);
    DriverContext *ctx = openWithWindow(board, Rect{13, 4, 13 + 256, 4 + 64}, Rect{0, 0, 256, 64});
    ASSERT_NE(ctx, nullptr);
    DriverLoader &d = driver();

    // Both levels are multiples of 4, so the device's steps of 4 lose nothing: the registers hold
    // 200 >> 2 = 50 and 96 >> 2 = 24, which stand for 200 and 96 again.
    d.SetVideoParam(ctx, kVideoCodeLevel2, 200);
    d.SetVideoParam(ctx, kVideoCodeLevel3, 96);
    const auto regs = board->busDeviceRegisters();
    EXPECT_EQ(regs[0xF1], 200 >> 2);
    EXPECT_EQ(regs[0xF2], 96 >> 2);
    const Levels levels = board->levels();
    // The offset is counted from the middle level 128, giving 72 here, while the gain is the level
    // itself.
    EXPECT_EQ(levels.offset, 200 - 128);
    EXPECT_EQ(levels.gain, 96);

    const auto fields = captureOnce(board, ctx);
    ASSERT_EQ(fields.size(), 2u);
    auto lineOf = [&](int32_t r, uint32_t *frame, uint32_t *field, int32_t *y) {
        *frame = fields[0].frame;
        *field = static_cast<uint32_t>(r & 1);
        *y = 4 + r;
    };
    const int32_t pitch = board->info().bufferTarget.pitch;
    EXPECT_TRUE(rowsMatch(board->bufferFrame(0), pitch, 64, 256, PixelLayout::Grey8, Picture::GreyRamp, {768, 576}, 13,
                          levels, lineOf));
    // The same rows must not match with default levels. Otherwise the check above could pass even
    // if the levels had no effect on the captured bytes.
    EXPECT_FALSE(rowsMatch(board->bufferFrame(0), pitch, 64, 256, PixelLayout::Grey8, Picture::GreyRamp, {768, 576}, 13,
                           Levels{}, lineOf))
        << "the levels show in the picture";
}

TEST_F(ControlsTest, LevelControlsReachTheThreeWireDevice)
{
    struct Case {
        int32_t type;
        uint16_t word2, word3; /* what control 2 and 3 send for level 0x50 */
    };
    // The low byte of the word is the level and bit 8 picks the control. The two types use that
    // bit the opposite way round: control 2 sends 0x050 on 1030 but 0x150 on 1022.
    for (const Case c : {Case{1030, 0x050, 0x150}, Case{1022, 0x150, 0x050}}) {
        SCOPED_TRACE(c.type);
        auto board = makeBoard(c.type);
        DriverContext *ctx = open(board);
        ASSERT_NE(ctx, nullptr);
        driver().SetVideoParam(ctx, kVideoCodeLevel2, 0x50);
        EXPECT_EQ(board->lastThreeWireWord(), c.word2);
        driver().SetVideoParam(ctx, kVideoCodeLevel3, 0x50);
        EXPECT_EQ(board->lastThreeWireWord(), c.word3);
        EXPECT_EQ(board->threeWireWords(), 2u);
        EXPECT_EQ(board->levels().offset, 0x50 - 128);
        EXPECT_EQ(board->levels().gain, 0x50);
    }
}

TEST_F(ControlsTest, LevelWriteWithoutAcknowledgeStillReturnsInItsBoundedTime)
{
    /* Three bytes, each tried twice, each try waiting 20 ms for the
     * acknowledge: at least 120 ms, and not much more. */
#if defined(_WIN32)
    GTEST_SKIP() << "the acknowledge wait runs on the system tick, which on Windows is the system's";
#endif
    auto board = makeBoard(1012);
    DriverContext *ctx = open(board);
    ASSERT_NE(ctx, nullptr);
    // The fault is set after opening, so the time measured below is that of the single level
    // write.
    board->setFault(Fault::BusNoAck, 0);
    const uint64_t took = timed([&] { EXPECT_EQ(driver().SetVideoParam(ctx, kVideoCodeLevel2, 99), 126); });
    // Times are in microseconds: 3 bytes * 2 tries * 20 ms = 120 ms is the lower bound, and the
    // upper one leaves 30 ms for the rest of the call.
    EXPECT_GE(took, 120'000u);
    EXPECT_LT(took, 150'000u);
    EXPECT_EQ(board->busDeviceStores(), 0u);

    board->clearFault(Fault::BusNoAck);
    const uint64_t acked = timed([&] { driver().SetVideoParam(ctx, kVideoCodeLevel2, 99); });
    // With the acknowledge back, the write has to finish in less than a single 20 ms wait, which
    // shows that no try ran into its timeout.
    EXPECT_LT(acked, 5'000u);
    // 99 is not a multiple of 4, so the shift drops its low bits and the register holds 24.
    EXPECT_EQ(board->busDeviceRegisters()[0xF1], 99 >> 2);
}

/* ---- signal ---- */

TEST_F(ControlsTest, WaitSignalEventsComeWithinAboutOneFramePeriod)
{
    for (int32_t type : {1010, 1030}) {
        SCOPED_TRACE(type);
        auto board = makeBoard(type);
        DriverContext *ctx = open(board);
        ASSERT_NE(ctx, nullptr);
        for (int32_t code : {1, 2, 3, 4}) {
            SCOPED_TRACE(code);
            for (int repeat = 0; repeat < 3; ++repeat) {
                ZizirUv(7); /* another phase of the field */
                int32_t result = 0;
                const uint64_t took = timed([&] { result = driver().WaitSignalEvent(ctx, code, 1000); });
                EXPECT_EQ(result, 1);
                // An event that has just been missed comes again one frame later, so the longest
                // wait is two fields, with 1000 microseconds added as margin.
                EXPECT_LE(took, 2 * kFieldUs625 + 1000u);
            }
        }
        /* Code 2 ends at the rising field bit of a first field. */
        driver().WaitSignalEvent(ctx, 2, 1000);
        // Even field indexes are first fields. The index is taken right after the wait returns,
        // because one field later it would be odd.
        const int64_t n = board->fieldIndexAt(now());
        EXPECT_EQ(n % 2, 0) << "a frame starts with the first field";
    }
}

TEST_F(ControlsTest, SignalStateAndMeasurementComeFromTheSelectedInput)
{
    BoardConfig config;
    config.type = 1030;
    // Input 0 gets a measurement of its own and input 1 loses its signal, so the answers show
    // which input the driver has selected.
    config.inputs[0].measurement = 777;
    config.inputs[1].signal = false;
    auto board = makeBoard(config);
    DriverContext *ctx = open(board);
    ASSERT_NE(ctx, nullptr);
    DriverLoader &d = driver();

    EXPECT_EQ(d.GetSignalParam(ctx, 7), 1);
    EXPECT_EQ(d.GetSignalParam(ctx, 1), 1);
    EXPECT_EQ(d.GetSignalParam(ctx, 3), 777);

    d.SetVideoParam(ctx, 1, 1); /* input 1: nothing connected */
    EXPECT_EQ(board->selectedInput(), 1);
    EXPECT_EQ(d.GetSignalParam(ctx, 7), 0);
    // Without a signal, code 1 answers 0 only after waiting between 240 and 250 ms, so a caller
    // polling it on an empty input is held up that long.
    const uint64_t took = timed([&] { EXPECT_EQ(d.GetSignalParam(ctx, 1), 0); });
    EXPECT_GT(took, 240'000u);
    EXPECT_LT(took, 250'000u);

    // Input 0 is selected again before the second board is opened. The first context stays open,
    // so both boards are present during the last two queries.
    d.SetVideoParam(ctx, 1, 0);
    auto family = makeBoard(1010);
    DriverContext *a = open(family);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(d.GetSignalParam(a, 7), 1);
    EXPECT_EQ(d.GetSignalParam(a, 3), 625) << "family A reads it from register 0x44";
}

} // namespace
} // namespace simtest
