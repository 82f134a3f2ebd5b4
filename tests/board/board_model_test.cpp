/* The board model on its own: the tests drive it through the imports, as
 * a driver would, writing the register values themselves. */
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "board/board_registers.h"
#include "host/trace_text.h"
#include "sim_fixture.h"

namespace simtest {
namespace {

// Status bits as a read of register 0x40 returns them. A write to the same offset takes control
// bits instead, so one bit number can have two meanings: bit 7 is the handshake when read and
// kFrameLines when written. The bit that reports a signal is not listed here because its place
// depends on the board type; see SignalCase.
constexpr uint32_t kParity = 1u << 0;
constexpr uint32_t kNotLocked = 1u << 1;
constexpr uint32_t kBusSda = 1u << 4;
constexpr uint32_t kField = 1u << 5;
constexpr uint32_t kHandshake = 1u << 7;
constexpr uint32_t kBusy = 1u << 9;

/* Family B control bits as a driver writes them. */
constexpr uint32_t kToMemory = 1u << 2;
constexpr uint32_t kIrq = 1u << 3;
constexpr uint32_t kFrameLines = 1u << 7;
constexpr uint32_t kMeasure = 1u << 11;
// Bit 12 transfers one frame and then the board stops by itself; bit 13 runs on until it is
// cleared. With kTwoField a frame takes two fields, without it one.
constexpr uint32_t kRunSingle = 1u << 12;
constexpr uint32_t kRunOn = 1u << 13;
constexpr uint32_t kTwoField = 1u << 14;
// Select line of the three-wire port, active low: WireMaster holds it low while the bits of a word
// go out, and the rise at the end latches the word.
constexpr uint32_t kSelect = 1u << 15;
constexpr uint32_t kLutAccess = 1u << 31;
// Belongs to register 0x04, not to 0x40. It has the same value as kToMemory, so the register being
// written decides which of the two is meant.
constexpr uint32_t kBusMaster = 1u << 2;

using BoardModelTest = SimTest;

/* ---- timing and status ---- */

struct TimingCase {
    int32_t type;
    // Value of the parity bit in the fields with an even number; the odd ones carry the opposite.
    uint32_t firstFieldParity;
    Standard standard;
};

// Each field is sampled three times: at its start, where the blanking bit must be set, at the
// first moment after blanking, and 2 us before its end. The parity checked at the first and last
// sample must hold for the whole field.
TEST_F(BoardModelTest, FieldBitAndParityFollowTheFieldsOfTheInput)
{
    const TimingCase cases[] = {
        {1010, 1, Standard::Lines625}, {1012, 1, Standard::Lines625}, {1021, 1, Standard::Lines625},
        {1011, 0, Standard::Lines625}, {1030, 0, Standard::Lines625}, {4711, 0, Standard::Lines625},
        {1030, 0, Standard::Lines525}, {1010, 1, Standard::Lines525},
    };
    for (const TimingCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type);
        BoardConfig config;
        config.type = c.type;
        config.inputs[0].standard = c.standard;
        auto board = makeBoard(config);
        const Registers regs{board->location()};
        const StandardTiming tm = timingOf(c.standard);
        /* Look at four fields from the next but one on. */
        const int64_t first = static_cast<int64_t>(now() / tm.fieldUs) + 2;
        // Fields are numbered from time zero of the virtual clock, not from the making of the
        // board. The clock runs on from case to case, so the first number is taken from the
        // current time. For type 1010, field 4 must read parity 1 and field 5 parity 0.
        for (int64_t n = first; n < first + 4; ++n) {
            const uint64_t start = static_cast<uint64_t>(n) * tm.fieldUs;
            runUntil(start);
            const uint32_t inBlank = regs.read(0x40);
            runUntil(start + tm.blankUs);
            const uint32_t active = regs.read(0x40);
            runUntil(start + tm.fieldUs - 2);
            const uint32_t late = regs.read(0x40);
            const uint32_t parity = (n % 2 == 0) ? c.firstFieldParity : 1 - c.firstFieldParity;
            EXPECT_TRUE(inBlank & kField) << "field " << n;
            EXPECT_FALSE(active & kField) << "field " << n;
            EXPECT_FALSE(late & kField) << "field " << n;
            EXPECT_EQ(inBlank & kParity, parity) << "field " << n;
            EXPECT_EQ(late & kParity, parity) << "field " << n;
        }
        EXPECT_EQ(board->info().frameTimeMs, tm.frameTimeMs);
    }
}

struct SignalCase {
    int32_t type;
    // Bit of the status that is set while the selected input carries a signal, for this board
    // type.
    uint32_t signalBit;
};

TEST_F(BoardModelTest, SignalStateBitOfEachTypeTellsWhetherTheSelectedInputCarriesASignal)
{
    const SignalCase cases[] = {{1010, 1u << 10}, {1012, 1u << 10}, {1013, 1u << 10}, {1021, 1u << 10},
                                {1011, 1u << 2},  {1014, 1u << 2},  {1022, 1u << 3},  {1030, 1u << 3},
                                {1060, 1u << 3},  {3012, 1u << 3},  {1224, 1u << 3},  {5555, 1u << 3}};
    for (const SignalCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type);
        BoardConfig config;
        config.type = c.type;
        config.inputs[0].signal = false;
        auto board = makeBoard(config);
        const Registers regs{board->location()};

        // ORs fifty reads, 997 us apart, so that a bit which shows up only for a moment is caught
        // too. The reads cover about 50 ms of virtual time and fall at shifting points of a field.
        uint32_t seen = 0;
        for (int i = 0; i < 50; ++i) {
            runFor(997);
            seen |= regs.read(0x40);
        }
        EXPECT_EQ(seen & (c.signalBit | kField | kParity), 0u) << "no signal: no state bit, no fields";
        EXPECT_TRUE(seen & kNotLocked);

        // A default InputConfig carries a signal. The status is read with no time allowed to pass
        // after the change, so the new input has to show at once.
        InputConfig live;
        board->setInput(0, live);
        const uint32_t s = regs.read(0x40);
        EXPECT_TRUE(s & c.signalBit);
        EXPECT_FALSE(s & kNotLocked);
    }
}

TEST_F(BoardModelTest, RegisterReadsGiveTheStatusForRegister40AndTheWrittenValueElsewhere)
{
    auto board = makeBoard(1030);
    const Registers regs{board->location()};
    // Sets every bit except those that would start an acquisition or a measurement. The value
    // written is then far from any status, which lets the test tell the two apart, and the upper
    // half of the status stays 0 because no measurement has run.
    regs.write(0x40, 0xFFFFFFFF & ~(kRunOn | kRunSingle | kMeasure));
    regs.write(0x44, 0x0280009C);
    regs.write(0x58, 0x00012345);
    regs.write(0x04, 0x00000006);

    EXPECT_NE(regs.read(0x40), board->registerValue(0x40));
    EXPECT_EQ(regs.read(0x40) & 0xFFFF0000u, 0u) << "no measurement yet";
    EXPECT_EQ(regs.read(0x44), 0x0280009Cu);
    EXPECT_EQ(regs.read(0x58), 0x00012345u);
    // Only the lower half is compared: in PCI configuration space the upper half of the word at
    // 0x04 is the device's status, not the command that was written.
    EXPECT_EQ(regs.read(0x04) & 0xFFFF, 0x0006u);

    board->reset();
    for (uint16_t r : {0x44, 0x48, 0x4C, 0x50, 0x54, 0x58, 0x04})
        EXPECT_EQ(board->registerValue(r), 0u) << std::hex << r;
}

TEST_F(BoardModelTest, AccessesCostVirtualTimeAndTicksWrapAt32Bits)
{
    auto board = makeBoard(1030);
    const Registers regs{board->location()};
    // Both tick counters start just below 2^32, so a 20 ms sleep carries them past the wrap:
    // 0xFFFFFFF0 + 20 gives 4, and 0xFFFFFFFE + 20 gives 18.
    session().setHostTickBase(0xFFFFFFF0u);
    session().setSystemTickBase(0xFFFFFFFEu);
    session().setAccessCostUs(5);

    const uint64_t t0 = now();
    regs.read(0x40);
    regs.write(0x44, 1);
    // Two register accesses at 5 us each. The 20 ms sleep then brings the total to 20010 us, which
    // still counts as 20 whole milliseconds in the ticks.
    EXPECT_EQ(now() - t0, 10u);

    ZizirUv(20);
    EXPECT_EQ(now() - t0, 20010u);
    const uint32_t host = RavIzadAdiriDu();
    EXPECT_EQ(host, 0xFFFFFFF0u + 20u) << "wrapped";
    EXPECT_EQ(host, 4u);
    EXPECT_EQ(now() - t0, 20011u) << "a tick read costs 1 us";
    EXPECT_EQ(session().systemTick(), 0xFFFFFFFEu + 20u);
#if !defined(_WIN32) /* on Windows the system tick is the system's */
    EXPECT_EQ(GetTickCount(), 18u);
#endif
}

/* ---- decoder bus ---- */

/* Drives the decoder-bus lines of a board through its register writes. */
class BusMaster {
  public:
    // The base holds the other bits of the register, which go out unchanged with every write.
    // Nothing is written until the first call of set(), so making a BusMaster leaves the board as
    // it was.
    BusMaster(Registers regs, uint16_t reg, uint32_t clockMask, uint32_t dataMask, uint32_t base)
        : regs_(regs), reg_(reg), clock_(clockMask), data_(dataMask), value_(base)
    {
    }
    // Every line change is one register write. The word is kept here and not read back, since a
    // read of 0x40 would return the status and not the control bits.
    void set(bool clock, bool data)
    {
        value_ = (value_ & ~(clock_ | data_)) | (clock ? clock_ : 0) | (data ? data_ : 0);
        regs_.write(reg_, value_);
    }
    void start()
    {
        set(true, true);
        set(true, false);
        set(false, false);
    }
    /* Sends a byte; true when the status showed the acknowledge. */
    bool byte(uint8_t b)
    {
        // Sends the most significant bit first. The data line changes only while the clock is low;
        // a change while it is high would be taken as a start or a stop.
        for (int i = 7; i >= 0; --i) {
            const bool bit = (b >> i) & 1;
            set(false, bit);
            set(true, bit);
            set(false, bit);
        }
        set(false, true);
        // The data line has been released to high, so a low level here comes from the device. It
        // already answers when the eighth clock has fallen, before the ninth rises.
        const bool ack = (regs_.read(0x40) & kBusSda) == 0;
        set(true, true);
        ackAtNinthClock_ = (regs_.read(0x40) & kBusSda) == 0;
        set(false, true);
        // After the ninth clock has fallen the device must let go of the line, or the next byte
        // could not be sent. This also reads true when no device answered, so it means something
        // only together with the acknowledge.
        released_ = (regs_.read(0x40) & kBusSda) != 0;
        return ack;
    }
    // Data goes low while the clock is low and rises again while the clock is high, the reverse of
    // start(). Both lines end high, the level from which the next start() begins.
    void stop()
    {
        set(false, false);
        set(true, false);
        set(true, true);
    }
    // Results of the latest byte() only; the next byte overwrites them.
    bool ackAtNinthClock_ = false;
    bool released_ = false;

  private:
    Registers regs_;
    uint16_t reg_;
    uint32_t clock_, data_, value_;
};

struct BusCase {
    int32_t type;
    // Register that carries the two lines. Type 3012 has them in the control register 0x40 itself,
    // the other types listed have them in 0x4C, at bits that differ between the types.
    uint16_t reg;
    uint32_t clock, data;
};

TEST_F(BoardModelTest, DecoderBusDeviceAcknowledgesItsBytesAndStoresThemBySubAddress)
{
    const BusCase cases[] = {{1013, 0x4C, 1u << 5, 1u << 6},
                             {1011, 0x4C, 1u << 7, 1u << 6},
                             {3012, 0x40, 1u << 1, 1u << 0},
                             {1224, 0x4C, 1u << 5, 1u << 6}};
    for (const BusCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type);
        auto board = makeBoard(c.type);
        BusMaster bus(Registers{board->location()}, c.reg, c.clock, c.data, 0);
        // One transmission: the device byte 0x40, the sub-address 0xF1, then two data bytes. The
        // first two choose where to store and do not count as stores, so 0x2A lands at 0xF1, 0x15
        // at 0xF2, and the store count is 2.
        bus.start();
        EXPECT_TRUE(bus.byte(0x40));
        EXPECT_TRUE(bus.ackAtNinthClock_) << "held until the ninth clock falls";
        EXPECT_TRUE(bus.released_);
        EXPECT_TRUE(bus.byte(0xF1));
        EXPECT_TRUE(bus.byte(0x2A));
        EXPECT_TRUE(bus.byte(0x15)); /* the sub-address counts up */
        bus.stop();
        const auto regs = board->busDeviceRegisters();
        EXPECT_EQ(regs[0xF1], 0x2A);
        EXPECT_EQ(regs[0xF2], 0x15);
        EXPECT_EQ(board->busDeviceStores(), 2u);

        /* Another device byte: nobody answers, nothing is stored. */
        bus.start();
        EXPECT_FALSE(bus.byte(0x42));
        EXPECT_FALSE(bus.byte(0xF1));
        EXPECT_FALSE(bus.byte(0x01));
        bus.stop();
        // The value from the first transmission must survive: a device that does not recognise its
        // device byte has to ignore the sub-address and data that follow as well.
        EXPECT_EQ(board->busDeviceRegisters()[0xF1], 0x2A);
    }
}

TEST_F(BoardModelTest, DecoderBusFaultLeavesEveryByteUnacknowledgedAndStoresNothing)
{
    auto board = makeBoard(1012);
    // The second argument of setFault is the virtual time from which the fault holds, so 0 means
    // from the beginning. An optional third argument ends it.
    board->setFault(Fault::BusNoAck, 0);
    BusMaster bus(Registers{board->location()}, 0x4C, 1u << 5, 1u << 6, 0);
    bus.start();
    EXPECT_FALSE(bus.byte(0x40));
    EXPECT_FALSE(bus.byte(0xF2));
    EXPECT_FALSE(bus.byte(0x10));
    bus.stop();
    EXPECT_EQ(board->busDeviceStores(), 0u);

    board->clearFault(Fault::BusNoAck);
    // A new start condition is enough to get an answer again once the fault is gone; the board
    // need not be made anew or reset.
    bus.start();
    EXPECT_TRUE(bus.byte(0x40));
}

TEST_F(BoardModelTest, DecoderBusLevelsChangeThePicturesGainAndOffset)
{
    /* 1013: level control 2 (black level) at 0xF1, control 3 (gain) at
     * 0xF2, six bits each counting up; 1010 counts down. */
    for (int32_t type : {1013, 1010}) {
        SCOPED_TRACE(type);
        auto board = makeBoard(type);
        EXPECT_EQ(board->levels().gain, 128) << "power-on levels are neutral";
        EXPECT_EQ(board->levels().offset, 0);
        BusMaster bus(Registers{board->location()}, 0x4C, 1u << 5, 1u << 6, 0);
        bus.start();
        bus.byte(0x40);
        bus.byte(0xF1);
        // Levels of eight bits are sent as their upper six. 200 and 100 are multiples of four, so
        // nothing is lost: 200 >> 2 is 50, and 50 * 4 gives 200 again. On the 1010, which counts
        // down, 55 >> 2 is 13, and (63 - 13) * 4 is 200 as well. A level that is not a multiple of
        // four would not come back exactly.
        bus.byte(type == 1010 ? (255 - 200) >> 2 : 200 >> 2);
        bus.byte(type == 1010 ? (255 - 100) >> 2 : 100 >> 2);
        bus.stop();
        EXPECT_EQ(board->levels().offset, 200 - 128);
        EXPECT_EQ(board->levels().gain, 100);
    }
}

/* ---- three-wire port ---- */

class WireMaster {
  public:
    // Writes the register once with select high, so that the first word() starts with a real fall
    // of the select line.
    WireMaster(Registers regs, uint32_t base) : regs_(regs), value_(base | kSelect) { regs_.write(0x40, value_); }
    void lines(bool select, bool clock, bool data)
    {
        // Bit 1 is the clock and bit 0 the data. The other bits of register 0x40 keep the value
        // given as base, because each line change rewrites the whole control register.
        value_ = (value_ & ~(kSelect | 3u)) | (select ? kSelect : 0) | (clock ? 2u : 0) | (data ? 1u : 0);
        regs_.write(0x40, value_);
    }
    // Sends the lowest `bits` bits of w, highest first. Each bit is put on the data line with the
    // clock low and taken over when the clock rises; raising select at the end closes the word. A
    // count other than ten serves to make a word of the wrong length.
    void word(uint16_t w, int bits = 10)
    {
        lines(false, true, false);
        for (int i = bits - 1; i >= 0; --i) {
            const bool bit = (w >> i) & 1;
            lines(false, false, bit);
            lines(false, true, bit);
        }
        lines(true, true, false);
    }

  private:
    Registers regs_;
    uint32_t value_;
};

TEST_F(BoardModelTest, ThreeWirePortLatchesTenBitWordsAndIgnoresShortOnes)
{
    auto board = makeBoard(1030);
    WireMaster wire(Registers{board->location()}, 0);
    // Bit 8 of a word picks the setting and the low eight bits are its value. 0x17E therefore puts
    // 0x7E into setting 1, and 0x045 puts 0x45 into setting 0, which as black level gives an
    // offset of 69 - 128 = -59.
    wire.word(0x17E);
    wire.word(0x045);
    EXPECT_EQ(board->threeWireWords(), 2u);
    EXPECT_EQ(board->lastThreeWireWord(), 0x045);
    EXPECT_EQ(board->threeWireSettings()[1], 0x7E);
    EXPECT_EQ(board->threeWireSettings()[0], 0x45);
    /* 1030: bit 8 clear is level control 2 (black level), set is control 3 (gain). */
    EXPECT_EQ(board->levels().offset, 0x45 - 128);
    EXPECT_EQ(board->levels().gain, 0x7E);

    // Nine clocks only. The word must leave both the count and setting 1 alone; its ones would
    // show in the setting if it were taken.
    wire.word(0x1FF, 9);
    EXPECT_EQ(board->threeWireWords(), 2u);
    EXPECT_EQ(board->threeWireSettings()[1], 0x7E);

    /* 1022 has the two controls the other way round. */
    auto other = makeBoard(1022);
    WireMaster wire2(Registers{other->location()}, 0);
    wire2.word(0x17E);
    EXPECT_EQ(other->levels().offset, 0x7E - 128);
}

/* ---- look-up table ---- */

TEST_F(BoardModelTest, LookUpTablePortTakesIndexAndDataWritesOnlyWhileBit31IsSet)
{
    auto board = makeBoard(1040);
    const Registers regs{board->location()};
    // The port shares register 0x58 with the field offset in the low 18 bits. Bits 18 to 25 carry
    // the byte, and bit 26 tells data (set) from an index (clear). Both helpers repeat the offset
    // 0x123 so that it is still there at the end.
    auto index = [&](uint32_t i) { regs.write(0x58, 0x00000123 | (i << 18)); };
    auto data = [&](uint32_t b) { regs.write(0x58, 0x00000123 | (b << 18) | (1u << 26)); };

    regs.write(0x40, kLutAccess);
    // Three data bytes fill one entry, after which the index moves on. Six bytes after index 7
    // therefore fill entries 7 and 8 without a second index write.
    index(7);
    data(0x11);
    data(0x22);
    data(0x33);
    data(0x44); /* the index counts on */
    data(0x55);
    data(0x66);
    // With bit 31 clear the same writes must not reach the table, so entry 9 keeps its zeros.
    regs.write(0x40, 0);
    index(9);
    data(0x99);
    data(0x99);
    data(0x99);

    const LutTable lut = board->lut();
    EXPECT_EQ(lut[7], (std::array<uint8_t, 3>{0x11, 0x22, 0x33}));
    EXPECT_EQ(lut[8], (std::array<uint8_t, 3>{0x44, 0x55, 0x66}));
    EXPECT_EQ(lut[9], (std::array<uint8_t, 3>{0, 0, 0}));
    EXPECT_EQ(regs.read(0x58) & 0x3FFFF, 0x123u) << "the field offset stays";

    auto plain = makeBoard(1030);
    const Registers r2{plain->location()};
    r2.write(0x40, kLutAccess);
    r2.write(0x58, (5u << 18));
    r2.write(0x58, (0x77u << 18) | (1u << 26));
    EXPECT_EQ(plain->lut()[5][0], 0) << "1030 has no table";
}

/* ---- measurement ---- */

TEST_F(BoardModelTest, MeasurementHandshakeRisesFallsAndLeavesTheValue)
{
    // Input 0 keeps the default of 625 lines, input 1 measures 525 from its standard, and input 2
    // is given a value of its own that matches no standard, to show that the result belongs to the
    // selected input.
    BoardConfig config;
    config.type = 1030;
    config.inputs[1].standard = Standard::Lines525;
    config.inputs[2].measurement = 1234;
    auto board = makeBoard(config);
    const Registers regs{board->location()};

    struct Case {
        uint32_t input;
        uint32_t value;
    };
    for (const Case c : {Case{0, 625}, Case{1, 525}, Case{2, 1234}}) {
        // The input is selected in the bits from 26 up of register 0x48 before the request is
        // raised in 0x40, so that the measurement runs on the right input.
        regs.write(0x48, c.input << 26);
        regs.write(0x40, kMeasure);
        const uint64_t t0 = now();
        EXPECT_TRUE(regs.read(0x40) & (1u << 2)) << "busy while measuring";
        runUntil(t0 + BoardModel::kHandshakeDelayUs);
        EXPECT_TRUE(regs.read(0x40) & kHandshake);
        // The value is read only after the handshake has risen and fallen again. It then stands in
        // the upper half of the status, and the busy bit is clear.
        runUntil(t0 + BoardModel::kHandshakeDelayUs + BoardModel::kHandshakeHighUs);
        const uint32_t s = regs.read(0x40);
        EXPECT_FALSE(s & kHandshake);
        EXPECT_FALSE(s & (1u << 2));
        EXPECT_EQ(s >> 16, c.value);
        // Takes the request back before the next case raises it again. The result must outlive the
        // request, because a driver may read it afterwards.
        regs.write(0x40, 0);
        EXPECT_EQ(regs.read(0x40) >> 16, c.value) << "kept after the request";
    }

    /* Family A: request in 0x48 bit 20, value in register 0x44 as read. */
    auto a = makeBoard(1010);
    const Registers ra{a->location()};
    ra.write(0x44, 0x1234);
    ra.write(0x48, 1u << 20);
    runFor(BoardModel::kHandshakeDelayUs + BoardModel::kHandshakeHighUs);
    // The upper half comes from the measurement and the lower half from the last write, so a read
    // gives 0x02711234 (625 is 0x271).
    EXPECT_EQ(ra.read(0x44), (625u << 16) | 0x1234);
}

TEST_F(BoardModelTest, StuckHandshakeNeverCompletes)
{
    auto board = makeBoard(1022);
    const Registers regs{board->location()};
    board->setFault(Fault::HandshakeStuck, 0);
    regs.write(0x40, kMeasure);
    // Waits 240 ms of virtual time. The handshake has risen but does not fall, and no value
    // appears, so a driver that waits for the fall needs a limit of its own.
    runFor(240000);
    const uint32_t s = regs.read(0x40);
    EXPECT_TRUE(s & kHandshake);
    EXPECT_EQ(s >> 16, 0u);
}

/* ---- DMA ---- */

/* Family B registers for a window of `width` x `lines` frame lines at
 * picture (x, y), two fields interleaved into a buffer of `pitch`. */
struct WindowB {
    int32_t x, y, width, lines;
    // Bytes from one frame line to the next in the buffer. The address below is that of the
    // window's first pixel, not of the buffer's start.
    int32_t pitch;
    int32_t bpp;
    uint32_t address;
};

void programWindowB(const Registers &regs, const WindowB &w, uint32_t formatBits)
{
    // Fills in the geometry and leaves register 0x40 to the caller, whose write there starts the
    // transfer once everything else is in place. It also turns bus mastering on, so a test that
    // wants it off has to clear 0x04 afterwards.
    const int32_t lineBytes = w.width * w.bpp;
    regs.write(0x04, kBusMaster);
    // The window is given relative to the picture; 156 and, in the next register, 35 are the scan
    // offsets at which the picture starts.
    regs.write(0x44, static_cast<uint32_t>(156 + w.x) | static_cast<uint32_t>(w.width) << 16);
    regs.write(0x48, static_cast<uint32_t>(35 + w.y) | static_cast<uint32_t>(w.lines + 2) << 16);
    regs.write(0x54, static_cast<uint32_t>(lineBytes / 4) << 16);
    // Each field fills every second row, so after a line the address skips two pitches less the
    // line, counted in 32-bit words: a pitch of 512 and 128 bytes a line give (1024 - 128) / 4 =
    // 224. The mask keeps a negative skip, from a line longer than two pitches, out of the bits
    // above the twelve.
    regs.write(0x4C, (static_cast<uint32_t>((2 * w.pitch - lineBytes) / 4) & 0xFFF) << 16);
    // Field offset of one pitch: the second field starts one row below the first and fills the
    // rows left between.
    regs.write(0x58, static_cast<uint32_t>(w.pitch));
    regs.write(0x50, w.address);
    (void)formatBits;
}

TEST_F(BoardModelTest, DmaWritesBothFieldsOfAWindowInterleavedInEveryFormat)
{
    struct FormatCase {
        int32_t type;
        uint32_t bits; /* format bits of 0x40 */
        PixelLayout layout;
    };
    const FormatCase cases[] = {{1030, 0, PixelLayout::Grey10},
                                {1030, 1u << 5, PixelLayout::Grey8},
                                {1022, (1u << 6) | (1u << 4), PixelLayout::Rgb24},
                                {1022, 1u << 6, PixelLayout::Rgb32}};
    for (const FormatCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " layout " << int(c.layout));
        BoardConfig config;
        config.type = c.type;
        config.inputs[0].picture = Picture::MovingBox;
        auto board = makeBoard(config);
        const Registers regs{board->location()};
        const int32_t pitch = board->info().bufferTarget.pitch;
        const int32_t bpp = static_cast<int32_t>(bytesPerPixel(c.layout));
        // Places the window eight rows down and sixteen pixels in, so its place in the buffer
        // differs from its place in the picture (40, 20). Mixing the two up would show in the
        // comparison.
        const WindowB w{40, 20, 320, 200, pitch, bpp, board->bufferFrameAddress(0) + 8 * pitch + 16 * bpp};
        programWindowB(regs, w, c.bits);
        /* Bit 12: exactly one frame. */
        regs.write(0x40, kToMemory | kRunSingle | kTwoField | kFrameLines | c.bits);
        // Five fields leave time to wait for a first field and transfer two, with some to spare,
        // so a board that failed to stop would still be acquiring here.
        runFor(5 * kFieldUs625);
        ASSERT_FALSE(board->acquiring());

        const auto transfers = board->transfers();
        ASSERT_EQ(transfers.size(), 2u);
        EXPECT_EQ(transfers[0].field, 0) << "a two-field frame starts with the first field";
        EXPECT_EQ(transfers[1].field, 1);
        EXPECT_EQ(transfers[1].frame, transfers[0].frame);
        const uint32_t frame = transfers[0].frame;
        const uint8_t *mem = board->bufferFrame(0) + 8 * pitch + 16 * bpp;
        EXPECT_TRUE(rowsMatch(mem, pitch, w.lines, w.width, c.layout, Picture::MovingBox, {768, 576}, w.x, Levels{},
                              [&](int32_t r, uint32_t *fr, uint32_t *fi, int32_t *y) {
                                  *fr = frame;
                                  *fi = static_cast<uint32_t>(r & 1);
                                  *y = w.y + r;
                              }));
        EXPECT_TRUE(allBytes(board->bufferFrame(0), 8 * pitch, 0)) << "nothing above the window";
        EXPECT_EQ(board->dmaStats().faultLines, 0u);
    }
}

TEST_F(BoardModelTest, DmaOutsideHostMemoryIsNotMadeAndIsCounted)
{
    auto board = makeBoard(1030);
    const Registers regs{board->location()};
    const int32_t pitch = board->info().bufferTarget.pitch;
    const uint32_t frame = static_cast<uint32_t>(board->frameBytes());

    /* The window runs 100 lines past the end of the buffer's last frame. */
    const int32_t rows = 200;
    // Starts 100 rows before the end of the second frame. Of the 200 rows the last 100 lie
    // outside, 50 in each field, and the first address refused is exactly the end of the buffer.
    const uint32_t start = board->bufferFrameAddress(0) + 2 * frame - (rows - 100) * pitch;
    WindowB w{0, 0, 256, rows, pitch, 1, start};
    programWindowB(regs, w, 0);
    regs.write(0x40, kToMemory | kRunSingle | kTwoField | kFrameLines | (1u << 5));
    runFor(5 * kFieldUs625);

    const DmaStats s = board->dmaStats();
    EXPECT_EQ(s.faultLines, 100u) << "50 lines of each field lie outside";
    EXPECT_EQ(s.linesWritten, 100u);
    EXPECT_EQ(s.faultBytes, s.faultLines * 256);
    EXPECT_EQ(s.firstFaultAddress, board->bufferFrameAddress(0) + 2 * frame);

    /* The fault option moves every address outside host memory. */
    board->clearTransfers();
    // A copy of both frames, compared after the run. The start address is then set to the valid
    // beginning of the buffer, so any refused line is due to the fault and not to the window.
    std::vector<uint8_t> before(board->bufferFrame(0), board->bufferFrame(0) + 2 * frame);
    board->setFault(Fault::DmaOutside, now());
    regs.write(0x50, board->bufferFrameAddress(0));
    regs.write(0x40, kToMemory | kRunOn | kTwoField | kFrameLines | (1u << 5));
    runFor(3 * kFieldUs625);
    regs.write(0x40, 0);
    // Clearing the run bit does not cut off the field in progress; one more field time lets it
    // finish before memory and transfers are looked at.
    runFor(kFieldUs625);
    EXPECT_EQ(std::memcmp(before.data(), board->bufferFrame(0), before.size()), 0);
    for (const FieldTransfer &t : board->transfers())
        EXPECT_EQ(t.faultedLines, static_cast<uint32_t>(t.lines));
}

TEST_F(BoardModelTest, NoTransferWithoutBusMastering)
{
    auto board = makeBoard(1030);
    const Registers regs{board->location()};
    WindowB w{0, 0, 64, 20, board->info().bufferTarget.pitch, 1, board->bufferFrameAddress(0)};
    programWindowB(regs, w, 0);
    // Must come after programWindowB(), which sets the bus-master bit. The board still goes
    // through the field and records it, marked as blocked, but leaves memory untouched.
    regs.write(0x04, 0);
    regs.write(0x40, kToMemory | kRunSingle | (1u << 5));
    runFor(3 * kFieldUs625);
    const auto t = board->transfers();
    ASSERT_EQ(t.size(), 1u) << "bit 12 alone: one frame, then the board stops";
    EXPECT_TRUE(t[0].blocked);
    EXPECT_TRUE(allBytes(board->bufferFrame(0), 64, 0));
    EXPECT_FALSE(board->acquiring());
}

TEST_F(BoardModelTest, BusyBitIsSetWhileAFieldIsTransferredAndWhenStuck)
{
    auto board = makeBoard(1030);
    const Registers regs{board->location()};
    WindowB w{0, 0, 64, 20, board->info().bufferTarget.pitch, 1, board->bufferFrameAddress(0)};
    programWindowB(regs, w, 0);
    EXPECT_FALSE(regs.read(0x40) & kBusy);
    regs.write(0x40, kToMemory | kRunOn | (1u << 5));
    // Ten microseconds into field 1, the first that can start after the write, so the transfer is
    // under way.
    runUntil(kFieldUs625 + 10);
    EXPECT_TRUE(regs.read(0x40) & kBusy);
    regs.write(0x40, kToMemory | (1u << 5));
    EXPECT_TRUE(regs.read(0x40) & kBusy) << "the field in progress finishes";
    runUntil(2 * kFieldUs625);
    EXPECT_FALSE(regs.read(0x40) & kBusy);

    // The fault is set ahead of time: the bit stays clear until the third field time and then
    // reads busy with no transfer running.
    board->setFault(Fault::BusyStuck, 3 * kFieldUs625);
    EXPECT_FALSE(regs.read(0x40) & kBusy);
    runUntil(3 * kFieldUs625);
    EXPECT_TRUE(regs.read(0x40) & kBusy);
}

TEST_F(BoardModelTest, SignalLostDuringAFieldLosesTheFieldAndTheInterrupt)
{
    auto board = makeBoard(1030);
    const Registers regs{board->location()};
    WindowB w{0, 0, 64, 20, board->info().bufferTarget.pitch, 1, board->bufferFrameAddress(0)};
    programWindowB(regs, w, 0);
    regs.write(0x40, kToMemory | kRunOn | kIrq | (1u << 5));
    // The signal goes halfway through field 1 and comes back 300 us after field 5 has begun. Field
    // 5 has then missed its start, so field 6 is the next one transferred.
    board->setFault(Fault::NoSignal, kFieldUs625 + kFieldUs625 / 2, 5 * kFieldUs625 + 300);
    runUntil(5 * kFieldUs625);
    EXPECT_TRUE(regs.read(0x40) & kNotLocked);
    auto t = board->transfers();
    ASSERT_EQ(t.size(), 1u);
    EXPECT_FALSE(t[0].completed);
    EXPECT_FALSE(regs.read(0x40) & kBusy);

    runUntil(7 * kFieldUs625 + 10);
    t = board->transfers();
    ASSERT_EQ(t.size(), 2u) << "the acquisition goes on with the next field once the signal is back";
    EXPECT_EQ(t[1].startUs, 6 * kFieldUs625);
    EXPECT_TRUE(t[1].completed);
}

/* ---- the host's interrupt service ---- */

TransferBlock blockFor(uint16_t loc)
{
    TransferBlock tb;
    std::memset(&tb, 0, sizeof tb);
    // Address in the form of the PCI configuration address port: enable bit 31, the location from
    // bit 11 up, and register 0x40 below. Location 10 gives 0x80005040. The service finds the
    // board by it, so a location without a board makes the call a stray one.
    tb.statusAddress = 0x80000000u | (uint32_t{loc} << 11) | 0x40;
    return tb;
}

TEST_F(BoardModelTest, InterruptServiceEndsATwoFieldAcquisitionAfterItsSecondField)
{
    auto board = makeBoard(1030);
    const Registers regs{board->location()};
    WindowB w{0, 0, 64, 20, board->info().bufferTarget.pitch, 1, board->bufferFrameAddress(0)};
    programWindowB(regs, w, 0);

    TransferBlock tb = blockFor(board->location());
    tb.runMode = 1;
    tb.interlaced = 1;
    tb.frameTarget = 2;
    // Control value without run bits. The service writes it when the target is reached, which is
    // what stops the board; a run bit left in it would keep the acquisition going.
    tb.startValue = kToMemory | (1u << 5);
    // Offsets in the block count from register 0x40, so 16 means the address register 0x50. The
    // control offset stays 0, which is 0x40 itself.
    tb.addressRegOffset = 16;
    SetIRQNum(1, &tb);
    EXPECT_NE(tb.notifyA, 0);
    EXPECT_NE(tb.notifyB, 0);
    regs.write(0x40, kToMemory | kIrq | kRunOn | kTwoField | (1u << 5));
    // Six fields pass but only two are transferred: for an interlaced block the target of 2 counts
    // fields.
    runFor(6 * kFieldUs625);

    EXPECT_EQ(tb.runMode, 0);
    EXPECT_EQ(tb.frameCount, 2);
    EXPECT_EQ(board->registerValue(0x40), tb.startValue);
    EXPECT_FALSE(board->acquiring());
    EXPECT_EQ(board->transfers().size(), 2u);
    EXPECT_EQ(board->isr().ended, 1u);

    /* With the fault the service counts on and never ends it. */
    board->setFault(Fault::IsrNeverEnds, 0);
    tb.runMode = 1;
    // The service left the count at 2 and runMode at 0, so both are set again before the block is
    // armed a second time.
    tb.frameCount = 0;
    SetIRQNum(1, &tb);
    regs.write(0x40, kToMemory | kIrq | kRunOn | kTwoField | (1u << 5));
    runFor(10 * kFieldUs625);
    EXPECT_EQ(tb.runMode, 1);
    EXPECT_GE(tb.frameCount, 8);
    EXPECT_TRUE(board->acquiring());
}

TEST_F(BoardModelTest, InterruptServiceMovesARingThroughEveryRegionOfTheBuffer)
{
    BoardConfig config;
    config.type = 1030;
    // Two frames in each of three regions make the six frames of the ring. The regions lie apart,
    // so adding frameBytes to the address is not enough to get from one to the next.
    config.bufferFrames = 2;
    config.secondRegionFrames = 2;
    config.blockFrames = 2;
    config.pitch = 512;
    config.lines = 64;
    auto board = makeBoard(config);
    const Registers regs{board->location()};
    const BoardInfo &info = board->info();
    const uint32_t offsetInFrame = 4 * 512 + 8;
    WindowB w{0, 0, 128, 8, 512, 1, board->bufferFrameAddress(0) + offsetInFrame};
    programWindowB(regs, w, 0);
    // Replaces the skip set by programWindowB(). With one field per frame the rows follow each
    // other directly, so the skip is one pitch less the line: (512 - 128) / 4 = 96 instead of 224.
    regs.write(0x4C, (static_cast<uint32_t>((512 - 128) / 4)) << 16);
    regs.write(0x58, 0); /* frames of one field: no field offset */

    TransferBlock tb = blockFor(board->location());
    tb.runMode = 64;
    tb.frameTarget = 6;
    tb.frameBytes = 512 * 64;
    // Address of the window in frame 0, including its offset in the frame. The service keeps that
    // offset in every frame it moves to, which the loop below checks.
    tb.address0 = board->bufferFrameAddress(0) + offsetInFrame;
    tb.startValue = kToMemory | (1u << 5);
    tb.addressRegOffset = 16;
    SetIRQNum(64, &tb);
    regs.write(0x40, kToMemory | kIrq | kRunOn | (1u << 5));
    runFor(10 * kFieldUs625);

    EXPECT_EQ(tb.runMode, 0);
    EXPECT_EQ(tb.currentFrame, 6);
    const auto t = board->transfers();
    ASSERT_EQ(t.size(), 6u);
    for (int32_t n = 0; n < 6; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(t[n].address, board->bufferFrameAddress(n) + offsetInFrame);
        // Consecutive field numbers show that each new address was in place before the next field
        // began; a late one would cost a field or fill the same frame twice.
        EXPECT_EQ(t[n].fieldIndex, t[0].fieldIndex + n) << "one field after the other";
        EXPECT_FALSE(allBytes(board->bufferFrame(n) + offsetInFrame, 128, 0));
    }
    EXPECT_NE(info.secondBase, 0u);
    EXPECT_NE(info.blockList, nullptr);
}

TEST_F(BoardModelTest, FamilyAInterruptServiceGivesTheSecondFieldItsAddress)
{
    auto board = makeBoard(1010);
    const Registers regs{board->location()};
    const int32_t pitch = board->info().bufferTarget.pitch;
    const int32_t width = 256, lines = 96; /* frame lines */
    const uint32_t start = board->bufferFrameAddress(0);
    const int32_t skip = 2 * pitch - width;
    regs.write(0x04, kBusMaster);
    // Here 0x40 takes the start address, 0x44 the size and 0x48 the control bits, unlike in
    // programWindowB(), so the window is set up by hand.
    regs.write(0x40, start);
    /* width/4, lines/4, irq, frame lines, skip/4 */
    regs.write(0x44, static_cast<uint32_t>(width / 4) | static_cast<uint32_t>(lines / 4) << 8 | (1u << 17) |
                         (1u << 19) | (static_cast<uint32_t>(skip / 4) & 0xFFF) << 20);
    // The control word at rest: bit 18 with the window's start (160, 16) in units of four. The run
    // below uses the same start with bit 16 instead, and the service must put this word back at
    // the end.
    const uint32_t stopped = (1u << 18) | (160 / 4) | (16 / 4) << 8;
    TransferBlock tb = blockFor(board->location());
    tb.runMode = 1;
    tb.interlaced = 1;
    tb.frameTarget = 2;
    tb.controlRegOffset = 8;
    tb.startValue = stopped;
    tb.address0 = start;
    // Added to address0 for the second field. There is no field offset register in this setup, so
    // without the service's write the second field would not start one row down.
    tb.fieldOffset = pitch;
    SetIRQNum(1, &tb);
    // Written after SetIRQNum(), so that the service is already armed when the first field ends.
    regs.write(0x48, (160 / 4) | (16 / 4) << 8 | (1u << 16));
    runFor(6 * kFieldUs625);

    EXPECT_EQ(tb.runMode, 0);
    EXPECT_EQ(board->registerValue(0x48), stopped);
    const auto t = board->transfers();
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[1].address, start + pitch);
    /* The 1010's picture starts at its scan offsets (147, 12); the window
     * starts at (160, 16). */
    EXPECT_TRUE(rowsMatch(board->bufferFrame(0), pitch, lines, width, PixelLayout::Grey8, Picture::ColourBars,
                          {768, 576}, 160 - 147, Levels{}, [&](int32_t r, uint32_t *fr, uint32_t *fi, int32_t *y) {
                              *fr = t[0].frame;
                              *fi = static_cast<uint32_t>(r & 1);
                              *y = 16 - 12 + r;
                          }));
}

TEST_F(BoardModelTest, FreeingTheMemoryOfAnArmedBlockDisarmsTheService)
{
#if defined(_WIN32)
    GTEST_SKIP() << "on Windows GlobalFree is the system's, not the virtual host's";
#endif
    auto board = makeBoard(1030);
    // 0x40 asks for fixed, zeroed memory, so the result is a pointer that can be used directly.
    // The block must come from GlobalAlloc for GlobalFree to notice that it was armed.
    auto *tb = static_cast<TransferBlock *>(GlobalAlloc(0x40, sizeof(TransferBlock)));
    *tb = blockFor(board->location());
    tb->runMode = 1;
    SetIRQNum(1, tb);
    EXPECT_TRUE(board->isr().armed);
    // An armed service writes into the block at each interrupt, so freeing it has to disarm the
    // service first.
    GlobalFree(tb);
    EXPECT_FALSE(board->isr().armed);

    // The count belongs to the one VirtualHost instance and may already hold earlier calls, so the
    // test compares with the value from before.
    const uint64_t stray = VirtualHost::instance().stats().strayIrqCalls;
    TransferBlock nobody = blockFor(0x1FFF);
    SetIRQNum(1, &nobody);
    EXPECT_EQ(VirtualHost::instance().stats().strayIrqCalls, stray + 1);
}

/* ---- output from memory ---- */

TEST_F(BoardModelTest, OutputFromMemoryOfAWindowBeyondAnyRasterKeepsARasterSizedPicture)
{
    auto board = makeBoard(1040);
    const Registers regs{board->location()};
    const int32_t pitch = board->info().bufferTarget.pitch;
    // 65520 by 16368, far more than a picture has. The size of the output must be limited by the
    // raster and not taken from the registers, or the picture would need over a billion pixels.
    WindowB w{0, 0, 0xFFF0, 0x3FF0, pitch, 1, board->bufferFrameAddress(0)};
    programWindowB(regs, w, 0);
    // Without kToMemory the board reads the window from memory and shows it, instead of storing a
    // picture there.
    regs.write(0x40, kRunSingle | kTwoField | kFrameLines);
    runFor(5 * kFieldUs625);

    const OutputPicture out = board->outputPicture();
    EXPECT_GT(out.width, 0);
    EXPECT_LE(out.width, 2048);
    EXPECT_LE(out.height, 1024);
    EXPECT_EQ(out.pixels.size(), static_cast<size_t>(out.width) * static_cast<size_t>(out.height));
}

TEST_F(BoardModelTest, OutputFromMemoryReadsAFrameThroughTheLookUpTable)
{
    auto board = makeBoard(1040);
    const Registers regs{board->location()};
    const int32_t pitch = board->info().bufferTarget.pitch;
    uint8_t *mem = board->bufferFrame(0);
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 64; ++x)
            mem[y * pitch + x] = static_cast<uint8_t>(x + y);
    /* Table: entry i = (255 - i, i, i / 2). */
    regs.write(0x40, kLutAccess);
    // The index is written for each entry, so the loading does not rely on its counting on by
    // itself.
    for (uint32_t i = 0; i < 256; ++i) {
        regs.write(0x58, i << 18);
        for (uint32_t b : {255 - i, i, i / 2})
            regs.write(0x58, (b << 18) | (1u << 26));
    }
    regs.write(0x40, 0);
    WindowB w{0, 0, 64, 40, pitch, 1, board->bufferFrameAddress(0)};
    programWindowB(regs, w, 0);
    regs.write(0x40, kRunSingle | kTwoField | kFrameLines);
    runFor(5 * kFieldUs625);

    const OutputPicture out = board->outputPicture();
    ASSERT_EQ(out.width, 64);
    ASSERT_EQ(out.height, 40);
    EXPECT_EQ(out.frames, 1u);
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 64; ++x) {
            // The pixel value picks the table entry: at (10, 5) it is 15, which must come out as
            // (240, 15, 7). The three columns differ, so swapped colours would fail.
            const uint8_t v = static_cast<uint8_t>(x + y);
            ASSERT_EQ(out.at(x, y), (Rgb{static_cast<uint8_t>(255 - v), v, static_cast<uint8_t>(v / 2)}))
                << x << "," << y;
        }
}

/* ---- trace ---- */

TEST_F(BoardModelTest, TraceRecordsCallsWithDecodedFieldsOnlyWhileOn)
{
    auto board = makeBoard(1013);
    const Registers regs{board->location()};
    regs.write(0x48, 0x1234);
    EXPECT_EQ(session().trace().size(), 0u);

    session().trace().setEnabled(true);
    // 160 / 4 is 0x28, 16 / 4 in the second byte is 0x400, and the run bit is 0x10000: together
    // the 0x00010428 looked for in the text below.
    regs.write(0x48, (160 / 4) | (16 / 4) << 8 | (1u << 16));
    regs.read(0x40);
    BusMaster bus(regs, 0x4C, 1u << 5, 1u << 6, 0);
    bus.start();
    bus.byte(0x40);
    bus.byte(0xF2);
    bus.byte(31);
    ZizirUv(2);
    // Entries already recorded stay after switching off; the texts below are written from them.
    session().trace().setEnabled(false);
    regs.read(0x40);

    std::ostringstream text;
    writeTrace(text, session().trace().entries());
    const std::string s = text.str();
    EXPECT_NE(s.find("write 0x48 run = 0x00010428  [hstart/4=40 vstart/4=4 run"), std::string::npos) << s;
    EXPECT_NE(s.find("read 0x40 status"), std::string::npos);
    EXPECT_NE(s.find("bus-start"), std::string::npos);
    EXPECT_NE(s.find("bus-byte 0x40 ACK"), std::string::npos);
    EXPECT_NE(s.find("bus-store sub 0xF2 = 0x1F (31)"), std::string::npos);
    EXPECT_NE(s.find("sleep 2 ms"), std::string::npos);

    std::ostringstream vcd;
    writeVcd(vcd, session().trace().entries(), board->location());
    // rfind with position 0 matches only at the very beginning, so this checks that the output
    // starts with the header.
    EXPECT_EQ(vcd.str().rfind("$timescale 1us $end", 0), 0u);
    EXPECT_NE(vcd.str().find("#0\n0c\n0d\n0s\n0a\n"), std::string::npos) << "every line given at #0";
    EXPECT_NE(vcd.str().find("1a"), std::string::npos) << "the acknowledge shows";
}

TEST_F(BoardModelTest, TwoBoardsOfDifferentTypesKeepTheirStateApart)
{
    auto a = makeBoard(1010);
    auto b = makeBoard(1040);
    const Registers ra{a->location()}, rb{b->location()};
    ra.write(0x44, 0xAAAA);
    rb.write(0x44, 0xBBBB);
    rb.write(0x40, kLutAccess);
    rb.write(0x58, 3u << 18);
    rb.write(0x58, (9u << 18) | (1u << 26));
    // Masked because the upper half of this register is the measured value on a 1010, as the
    // measurement test shows; on the 1040 the whole word comes back as written.
    EXPECT_EQ(ra.read(0x44) & 0xFFFF, 0xAAAAu);
    EXPECT_EQ(rb.read(0x44), 0xBBBBu);
    EXPECT_EQ(b->lut()[3][0], 9);
    // The 1040's table load must leave the other board's table at zero.
    EXPECT_EQ(a->lut()[3][0], 0);
    EXPECT_TRUE(ra.read(0x40) & (1u << 10)) << "each reads its own type's status";
    EXPECT_TRUE(rb.read(0x40) & (1u << 3));
    EXPECT_NE(a->info().bufferTarget.baseAddress, b->info().bufferTarget.baseAddress);
}

} // namespace
} // namespace simtest
