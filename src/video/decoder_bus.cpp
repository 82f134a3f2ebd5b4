/* The decoder bus and the three-wire port: the two level controls live in a
 * serial device on the board, reached by toggling single register bits.
 *
 * The links have no clock of their own. Each line write is followed by a
 * short settling pause (one query of the run-time's time of day), and every
 * level is written twice in a row, so the bit rate follows from the host's
 * register access time. */
#include <ctime>

#include "core/board_types.h"
#include "core/host_clock.h"
#include "core/register_file.h"
#include "core/tick_stall.h"
#include "pcigrab/host.h"
#include "video/bus_lines.h"
#include "video/video.h"

namespace pcigrab {

namespace {

/* The device acknowledges within this many milliseconds of the system tick. */
constexpr uint32_t kAckTimeoutMs = 20;
constexpr int kByteTries = 2;
constexpr int kWordBits = 10;
constexpr uint32_t kWordMask = (1u << kWordBits) - 1;

void settle()
{
    (void)std::time(nullptr);
}

int32_t driveLine(DriverContext *ctx, const BusLine &line, uint16_t level)
{
    RegisterFile r = regs(ctx);
    r.putBits(line.reg, line.bit, level != 0);
    r.write(line.reg);
    settle();
    return 1;
}

/* Every level change of every sequence: the same level written twice. */
void data2(DriverContext *ctx, uint16_t level)
{
    SetBusData(ctx, level);
    SetBusData(ctx, level);
}

void clock2(DriverContext *ctx, uint16_t level)
{
    SetBusClock(ctx, level);
    SetBusClock(ctx, level);
}

void select2(DriverContext *ctx, uint16_t level)
{
    SetBusSelect(ctx, level);
    SetBusSelect(ctx, level);
}

/* Eight data bits, most significant first, each clocked high then low, then
 * the data line released and the ninth clock given around the acknowledge. */
int32_t sendByteOnce(DriverContext *ctx, uint8_t byte, bool checksAck)
{
    for (int i = 7; i >= 0; --i) {
        data2(ctx, (byte >> i) & 1u);
        clock2(ctx, 1);
        clock2(ctx, 0);
    }
    data2(ctx, 1);
    int32_t acked = checksAck ? WaitBusAck(ctx) : 1;
    clock2(ctx, 1);
    clock2(ctx, 0);
    return acked;
}

uint8_t subAddressIndex(uint16_t channel)
{
    return channel == 0 ? 0 : channel == 1 ? 1 : 2;
}

void writeLevelOnDecoderBus(DriverContext *ctx, const LevelTransaction &t, int32_t control, uint8_t level,
                            uint16_t channel)
{
    const uint8_t *subs = control == 3 ? t.sub3 : t.sub2;
    uint8_t sent = t.invertsLevel ? static_cast<uint8_t>(255 - level) : level;
    BusStart(ctx);
    BusWriteByte(ctx, kLevelDeviceByte);
    BusWriteByte(ctx, subs[subAddressIndex(channel)]);
    BusWriteByte(ctx, static_cast<uint32_t>(sent >> kLevelDataShift));
    BusEnd(ctx);
}

void writeLevelOnThreeWire(DriverContext *ctx, const LevelTransaction &t, int32_t control, uint8_t level)
{
    uint32_t base = control == 3 ? t.wordBase3 : t.wordBase2;
    select2(ctx, 0);
    BusWriteWord10(ctx, base + level);
    select2(ctx, 1);
}

} // namespace

int32_t SetBusData(DriverContext *ctx, uint16_t level)
{
    return driveLine(ctx, busLines(traitsOf(ctx)).data, level);
}

int32_t SetBusClock(DriverContext *ctx, uint16_t level)
{
    return driveLine(ctx, busLines(traitsOf(ctx)).clock, level);
}

int32_t SetBusSelect(DriverContext *ctx, uint16_t level)
{
    return driveLine(ctx, busLines(traitsOf(ctx)).select, level);
}

/* The device pulls status bit 4 low to acknowledge. The wait gives up when
 * a read made 20 ms or more after the start still shows the bit set, or,
 * on a system tick that has stopped, after more reads than 20 ms can hold. */
int32_t WaitBusAck(DriverContext *ctx)
{
    RegisterFile r = regs(ctx);
    const uint64_t ceiling = readCeiling(kAckTimeoutMs);
    uint32_t t0 = systemTickMs();
    uint32_t elapsed = 0;
    uint32_t value = r.readStatus();
    for (uint64_t reads = 1;; ++reads) {
        if ((value & status::kBusNoAck) == 0)
            return 1;
        if (elapsed >= kAckTimeoutMs || reads >= ceiling)
            return 0;
        elapsed = systemTickMs() - t0;
        value = r.readStatus();
    }
}

/* Data falls while the clock is high; the clock is left low. */
void BusStart(DriverContext *ctx)
{
    clock2(ctx, 1);
    data2(ctx, 1);
    data2(ctx, 0);
    clock2(ctx, 0);
}

/* Data rises while the clock is low, then the clock: both lines end high. */
void BusEnd(DriverContext *ctx)
{
    data2(ctx, 0);
    data2(ctx, 1);
    clock2(ctx, 1);
}

/* A byte that is not acknowledged is sent once more, without a new opening
 * sequence. The three-channel boards' device is not checked. */
int32_t BusWriteByte(DriverContext *ctx, uint32_t byte)
{
    bool checksAck = levelTransaction(traitsOf(ctx)).checksAck;
    for (int tries = 0; tries < kByteTries; ++tries)
        if (sendByteOnce(ctx, static_cast<uint8_t>(byte), checksAck) == 1)
            return 1;
    return 0;
}

/* Ten data bits, bit 9 first; the clock is driven low before and high after
 * each bit and stays high at the end. */
int32_t BusWriteWord10(DriverContext *ctx, uint32_t word)
{
    word &= kWordMask;
    for (int i = kWordBits - 1; i >= 0; --i) {
        data2(ctx, (word >> i) & 1u);
        clock2(ctx, 0);
        clock2(ctx, 1);
    }
    return 1;
}

/* A missing acknowledge is not reported: the transaction always runs to its
 * end. The select line's bit rides in the 0x40 shadow until that register
 * is next written. */
int32_t WriteLevelControl(DriverContext *ctx, int32_t control, uint8_t level, uint16_t channel)
{
    const LevelTransaction &t = levelTransaction(traitsOf(ctx));
    if (t.link == LevelLink::DecoderBus)
        writeLevelOnDecoderBus(ctx, t, control, level, channel);
    else
        writeLevelOnThreeWire(ctx, t, control, level);
    regs(ctx).setBits(Reg::R40, r40::kLineSelect);
    return 1;
}

} // namespace pcigrab
