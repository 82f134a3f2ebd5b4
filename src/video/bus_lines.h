/* The serial links to the level-control device, by board type.
 *
 * Each line of the decoder bus and of the three-wire port is one bit of a
 * device register; the board types differ in which register and bit carry
 * which line, and in what a level write sends. Both are kept here as
 * tables, one row per layout that a board type's traits name. */
#ifndef PCIGRAB_VIDEO_BUS_LINES_H
#define PCIGRAB_VIDEO_BUS_LINES_H

#include <cstddef>
#include <cstdint>

#include "core/board_traits.h"
#include "core/registers.h"
#include "pcigrab/records.h"

namespace pcigrab {

/* One line: a bit of a device register. */
struct BusLine {
    Reg reg;
    uint32_t bit;
};

struct BusLines {
    BusLine data;
    BusLine clock;
    BusLine select; /* three-wire port only */
};

constexpr BusLine kDataOn4C{Reg::R4C, r4c::kBusData};
constexpr BusLine kClockOn4CBit5{Reg::R4C, r4c::kBusClockBit5};
constexpr BusLine kClockOn4CBit7{Reg::R4C, r4c::kBusClockBit7};
constexpr BusLine kDataOn40{Reg::R40, r40::kLineData};
constexpr BusLine kClockOn40{Reg::R40, r40::kLineClock};
constexpr BusLine kSelectOn40{Reg::R40, r40::kLineSelect};

/* By line placement, in the order of LinePlacement. */
constexpr BusLines kBusLineTable[] = {
    {kDataOn4C, kClockOn4CBit5, kSelectOn40}, /* Reg4CClockBit5 */
    {kDataOn4C, kClockOn4CBit7, kSelectOn40}, /* Reg4CClockBit7 */
    {kDataOn40, kClockOn40, kSelectOn40},     /* Reg40 */
};
static_assert(sizeof kBusLineTable / sizeof kBusLineTable[0] == static_cast<unsigned>(LinePlacement::Reg40) + 1,
              "a row per line placement");

constexpr const BusLines &busLines(const BoardTraits &traits)
{
    return kBusLineTable[static_cast<unsigned>(traits.lines)];
}

/* What a write of level control 2 or 3 sends. On the decoder bus: the
 * device byte, a sub-address chosen by control and channel (0, 1, any
 * other), and the level in six bits. On the three-wire port: one 10-bit
 * word, the level plus a base whose bit 8 picks the control. */
enum class LevelLink : uint8_t { DecoderBus, ThreeWire };

struct LevelTransaction {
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

/* By level write, in the order of LevelWrite. */
constexpr LevelTransaction kLevelTable[] = {
    {LevelLink::DecoderBus, true, true, {0xF1, 0xF1, 0xF1}, {0xF2, 0xF2, 0xF2}, 0, 0},   /* DecoderBusInverted */
    {LevelLink::DecoderBus, true, false, {0xF1, 0xF1, 0xF1}, {0xF2, 0xF2, 0xF2}, 0, 0},  /* DecoderBus */
    {LevelLink::DecoderBus, false, false, {0xF2, 0xF7, 0xF0}, {0xF3, 0xF6, 0xF1}, 0, 0}, /* DecoderBusThreeChannel */
    {LevelLink::ThreeWire, false, false, {}, {}, 0, kWordControlBit},                    /* ThreeWireControl3High */
    {LevelLink::ThreeWire, false, false, {}, {}, kWordControlBit, 0},                    /* ThreeWireControl2High */
};
static_assert(sizeof kLevelTable / sizeof kLevelTable[0] ==
                  static_cast<unsigned>(LevelWrite::ThreeWireControl2High) + 1,
              "a row per level write");

constexpr const LevelTransaction &levelTransaction(const BoardTraits &traits)
{
    return kLevelTable[static_cast<unsigned>(traits.level)];
}

} // namespace pcigrab

#endif
