/* The acquisition window: its figures, and where each board type keeps them.
 *
 * Family A boards count the window in steps of 4 pixels and 4 lines (the
 * vertical start of types 1011 and 1014 in steps of 2); family B boards
 * count single pixels and lines and add two lines to the count. */
#ifndef PCIGRAB_CAPTURE_WINDOW_LAYOUT_H
#define PCIGRAB_CAPTURE_WINDOW_LAYOUT_H

#include <cstdint>

#include "core/board_traits.h"
#include "core/registers.h"
#include "pcigrab/records.h"

namespace pcigrab {

/* Everything the window registers are built from, computed from the records
 * alone. */
struct WindowFigures {
    Rect rect;          /* the chosen rectangle, right and bottom clipped */
    int32_t boardWidth; /* width the board transfers, within the line */
    int32_t lineCount;  /* lines of one transfer (doubled or halved) */
    int32_t hStart;     /* first pixel in the line, scan offsets included */
    int32_t vStart;     /* first line in the frame, scan offsets included */
    int32_t lineWords;  /* line length in 32-bit words */
};

/* The window of `target` as the records describe it; writes nothing. */
WindowFigures computeWindow(const BoardInfo &board, int32_t target);

/* The rectangle the window of `target` is taken from (and written back to). */
Rect &windowRect(BoardInfo &board, int32_t target);

enum class WindowQuantity : uint8_t { BoardWidth, LineCount, HStart, VStart };

/* A quantity placed into a register field: the field takes the quantity
 * without its `drop` low bits. */
struct WindowField {
    Reg reg;
    Field field;
    uint8_t drop;
};

/* One bit of a quantity that lives in another register (0x4C bit 4 on some
 * family A types). `written`: the register is written when the bit changed
 * it; otherwise the bit waits in the shadow for the next write. */
struct WindowSideBit {
    bool present;
    Reg reg;
    uint32_t bit;
    WindowQuantity source;
    uint8_t sourceBit;
    bool written;
};

struct WindowLayout {
    WindowField width;
    WindowField lines;
    WindowField hStart;
    WindowField vStart;
    int32_t lineLimit; /* largest line count the board takes; 0: no limit */
    int32_t lineExtra; /* added to the line count in the register */
    WindowSideBit sideBit;
    bool writesLineWords; /* 0x54 written before the window; else shadow only */
};

namespace window_layout {

/* Types 1010, 1013. */
inline constexpr WindowLayout k1010{
    {Reg::R44, r44::kAWidth, 2},
    {Reg::R44, r44::kALines, 2},
    {Reg::R48, r48::kAHStart, 2},
    {Reg::R48, r48::kAVStart, 2},
    0,
    0,
    {false, Reg::R4C, 0, WindowQuantity::BoardWidth, 0, false},
    false,
};

/* Types 1012, 1021: as 1010, and bit 10 of the width in 0x4C bit 4. */
inline constexpr WindowLayout k1012{
    {Reg::R44, r44::kAWidth, 2},
    {Reg::R44, r44::kALines, 2},
    {Reg::R48, r48::kAHStart, 2},
    {Reg::R48, r48::kAVStart, 2},
    0,
    0,
    {true, Reg::R4C, r4c::kWidthBit10, WindowQuantity::BoardWidth, 10, true},
    false,
};

/* Types 1011, 1014: the vertical start in steps of 2, its bit 9 in 0x4C bit 4
 * (shadow only). */
inline constexpr WindowLayout k1011{
    {Reg::R44, r44::kAWidth, 2},
    {Reg::R44, r44::kALines, 2},
    {Reg::R48, r48::kAHStart, 2},
    {Reg::R48, r48::kAVStart, 1},
    0,
    0,
    {true, Reg::R4C, r4c::kVStartBit9, WindowQuantity::VStart, 9, false},
    false,
};

/* Family B and every type not named. */
inline constexpr WindowLayout kFamilyB{
    {Reg::R44, r44::kBWidth, 0},
    {Reg::R48, r48::kBLines, 0},
    {Reg::R44, r44::kBHStart, 0},
    {Reg::R48, r48::kBVStart, 0},
    1020,
    2,
    {false, Reg::R4C, 0, WindowQuantity::BoardWidth, 0, false},
    true,
};

} // namespace window_layout

constexpr const WindowLayout &windowLayout(WindowPacking packing)
{
    switch (packing) {
    case WindowPacking::A1010:
        return window_layout::k1010;
    case WindowPacking::A1012:
        return window_layout::k1012;
    case WindowPacking::A1011:
        return window_layout::k1011;
    case WindowPacking::B:
        break;
    }
    return window_layout::kFamilyB;
}

} // namespace pcigrab

#endif
