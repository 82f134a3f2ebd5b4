/* What sets the board types apart, as data: one row per named type code and
 * one for every other code, chosen once when a board is made.
 *
 * The rows hold where each serial line sits, how the window and the line
 * skip are packed, where the input is selected, which status bit tells the
 * signal state, the parity of the first field, where the active picture
 * starts, and which device register carries each level control. */
#ifndef PCIGRAB_SIM_BOARD_LAYOUT_H
#define PCIGRAB_SIM_BOARD_LAYOUT_H

#include <cstdint>

namespace pcigrab::sim {

enum class Family : uint8_t { A, B };

/* How the level controls reach their device. */
enum class Link : uint8_t { DecoderBus, ThreeWire };

/* Packing of the window registers. */
enum class WindowPacking : uint8_t {
    A1010, /* 1010, 1013: 0x44 width/4, lines/4; 0x48 hstart/4, vstart/4 */
    A1012, /* 1012, 1021: as 1010, width bit 10 in 0x4C bit 4 */
    A1011, /* 1011, 1014: as 1010, vstart/2 with its bit 9 in 0x4C bit 4 */
    B,     /* family B: 0x44 hstart and width, 0x48 vstart and lines + 2 */
};

/* Packing of the line skip. */
enum class SkipPacking : uint8_t {
    A12,   /* 0x44 bits 20-31: skip / 4 in 12 bits */
    A1011, /* 0x44 bit 22 and bits 23-31: skip / 4 in 10 bits */
    B,     /* 0x4C bits 16-27: skip / 4 in 12 bits */
};

/* Where the video input is selected. */
enum class InputSelect : uint8_t {
    R4CBits7, /* 0x4C bits 7-8 (1010, 1013) */
    R4CBits2, /* 0x4C bits 2-3 (1011, 1014) */
    R48,      /* 0x48 bits 26-27 */
    None,     /* one input only (1012, 1224) */
};

/* One serial line: a bit of a device register. */
struct LineBit {
    uint16_t reg;
    uint32_t mask;
};

/* Where the active picture starts, in pixels from the line start and frame
 * lines from the field start: the window start that shows picture
 * coordinate (0, 0). It is the type's default scan offset, the vertical one
 * rounded down to the steps of the type's window registers. */
struct PictureOrigin {
    int32_t x;
    int32_t y;
};

struct BoardLayout {
    int32_t type; /* 0: the row of every code not named */
    Family family;
    Link link;
    LineBit data;
    LineBit clock;
    LineBit select;
    WindowPacking window;
    SkipPacking skip;
    InputSelect input;
    uint32_t signalBit;       /* status bit that reads 1 while the input carries a signal */
    uint8_t firstFieldParity; /* parity bit while the first field of a frame is scanned */
    bool colour;              /* takes the 3- and 4-byte colour formats */
    bool tenBit;              /* has the 10-bit grey format */
    bool lut;                 /* has the output look-up table */
    bool outputFromMemory;    /* can run from a frame in memory */
    bool invertedLevels;      /* decoder-bus levels count down (1010, 1011) */
    bool offsets1010;         /* active picture origin of 1010, 1013, 1014 */
    /* Decoder bus: the sub-addresses whose bytes set level control 2 and 3
     * of the digitised channel. */
    uint8_t levelSub2;
    uint8_t levelSub3;
    /* Three-wire port: the value of word bit 8 that addresses level control 2. */
    uint8_t wireBit8Control2;
};

/* The row for a type code; codes that are not named get the family B row. */
const BoardLayout &layoutFor(int32_t type);

/* The picture origin of a layout for the 625- or 525-line standard. */
PictureOrigin pictureOrigin(const BoardLayout &layout, bool lines525);

} // namespace pcigrab::sim

#endif
