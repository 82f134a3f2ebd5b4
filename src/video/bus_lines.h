/* The serial links to the level-control device, by board type.
 *
 * Each line of the decoder bus and of the three-wire port is one bit of a
 * device register; the board types differ in which register and bit carry
 * which line, and in what a level write sends. Both differences are kept
 * here as tables, one row per board type, the last row for every other
 * code. */
#ifndef PCIGRAB_VIDEO_BUS_LINES_H
#define PCIGRAB_VIDEO_BUS_LINES_H

#include <cstddef>
#include <cstdint>

#include "core/registers.h"
#include "pcigrab/records.h"

namespace pcigrab {

/* One line: a bit of a device register. */
struct BusLine {
    Reg reg;
    uint32_t bit;
};

struct BusLines {
    int32_t type; /* 0: every type not listed */
    BusLine data;
    BusLine clock;
    BusLine select; /* three-wire port only */
};

constexpr BusLine kDataOn4C{Reg::R4C, r4c::kBusData1010};
constexpr BusLine kClockOn4CBit5{Reg::R4C, r4c::kBusClock1010};
constexpr BusLine kClockOn4CBit7{Reg::R4C, r4c::kBusClock1011};
constexpr BusLine kDataOn40{Reg::R40, r40::kBusData};
constexpr BusLine kClockOn40{Reg::R40, r40::kBusClock};
constexpr BusLine kSelectOn40{Reg::R40, r40::kBusSelect};

constexpr BusLines kBusLineTable[] = {
    {kBoard1010, kDataOn4C, kClockOn4CBit5, kSelectOn40},
    {kBoard1011, kDataOn4C, kClockOn4CBit7, kSelectOn40},
    {kBoard1012, kDataOn4C, kClockOn4CBit5, kSelectOn40},
    {kBoard1013, kDataOn4C, kClockOn4CBit5, kSelectOn40},
    {kBoard1014, kDataOn4C, kClockOn4CBit7, kSelectOn40},
    {kBoard1224, kDataOn4C, kClockOn4CBit5, kSelectOn40},
    {0, kDataOn40, kClockOn40, kSelectOn40},
};

constexpr const BusLines &busLines(int32_t type)
{
    for (const BusLines &row : kBusLineTable)
        if (row.type == type)
            return row;
    return kBusLineTable[sizeof kBusLineTable / sizeof kBusLineTable[0] - 1];
}

/* What a write of level control 2 or 3 sends. On the decoder bus: the
 * device byte, a sub-address chosen by control and channel (0, 1, any
 * other), and the level in six bits. On the three-wire port: one 10-bit
 * word, the level plus a base whose bit 8 picks the control. */
enum class LevelLink : uint8_t { DecoderBus, ThreeWire };

struct LevelTransaction {
    int32_t type; /* 0: every type not listed */
    LevelLink link;
    bool checksAck;     /* decoder bus: wait for the device's acknowledge */
    bool invertsLevel;  /* decoder bus: sends 255 - level */
    uint8_t sub2[3];    /* decoder bus, control 2: channel 0, 1, other */
    uint8_t sub3[3];    /* decoder bus, control 3: channel 0, 1, other */
    uint16_t wordBase2; /* three-wire port, control 2 */
    uint16_t wordBase3; /* three-wire port, control 3 */
};

constexpr uint8_t kLevelDeviceByte = 0x40;
constexpr unsigned kLevelDataShift = 2; /* the device takes six bits of level */
constexpr uint16_t kWordControlBit = 0x100;

constexpr LevelTransaction kLevelTable[] = {
    {kBoard1010, LevelLink::DecoderBus, true, true, {0xF1, 0xF1, 0xF1}, {0xF2, 0xF2, 0xF2}, 0, 0},
    {kBoard1011, LevelLink::DecoderBus, true, true, {0xF1, 0xF1, 0xF1}, {0xF2, 0xF2, 0xF2}, 0, 0},
    {kBoard1012, LevelLink::DecoderBus, true, false, {0xF1, 0xF1, 0xF1}, {0xF2, 0xF2, 0xF2}, 0, 0},
    {kBoard1013, LevelLink::DecoderBus, true, false, {0xF1, 0xF1, 0xF1}, {0xF2, 0xF2, 0xF2}, 0, 0},
    {kBoard1014, LevelLink::DecoderBus, true, false, {0xF1, 0xF1, 0xF1}, {0xF2, 0xF2, 0xF2}, 0, 0},
    {kBoard1224, LevelLink::DecoderBus, true, false, {0xF1, 0xF1, 0xF1}, {0xF2, 0xF2, 0xF2}, 0, 0},
    {kBoard3012, LevelLink::DecoderBus, false, false, {0xF2, 0xF7, 0xF0}, {0xF3, 0xF6, 0xF1}, 0, 0},
    {kBoard3020, LevelLink::DecoderBus, false, false, {0xF2, 0xF7, 0xF0}, {0xF3, 0xF6, 0xF1}, 0, 0},
    {kBoard1030, LevelLink::ThreeWire, false, false, {}, {}, 0, kWordControlBit},
    {kBoard1070, LevelLink::ThreeWire, false, false, {}, {}, 0, kWordControlBit},
    {0, LevelLink::ThreeWire, false, false, {}, {}, kWordControlBit, 0},
};

constexpr const LevelTransaction &levelTransaction(int32_t type)
{
    for (const LevelTransaction &row : kLevelTable)
        if (row.type == type)
            return row;
    return kLevelTable[sizeof kLevelTable / sizeof kLevelTable[0] - 1];
}

} // namespace pcigrab

#endif
