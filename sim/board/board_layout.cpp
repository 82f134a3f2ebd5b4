#include "board/board_layout.h"

#include <cstddef>

#include "board/board_registers.h"
#include "pcigrab/board_types.h"

namespace pcigrab::sim {

namespace {

// The 0x4C data line is paired with clock bit 5 or bit 7 depending on the row: 1011 and 1014 use
// bit 7, the other rows on this data line bit 5.
constexpr LineBit kData4C{offset::kR4C, r4c::kBusData};
constexpr LineBit kClock4C5{offset::kR4C, r4c::kBusClockBit5};
constexpr LineBit kClock4C7{offset::kR4C, r4c::kBusClockBit7};
// These lines serve the ThreeWire rows, but 3012 and 3020 use them too although their link is
// DecoderBus, so the link kind alone does not tell which register carries the lines.
constexpr LineBit kData40{offset::kR40, ctlB::kLineData};
constexpr LineBit kClock40{offset::kR40, ctlB::kLineClock};
// Every row uses this select line, including those whose data and clock are in 0x4C.
constexpr LineBit kSelect40{offset::kR40, ctlB::kLineSelect};

using F = Family;
using L = Link;
using W = WindowPacking;
using S = SkipPacking;
using I = InputSelect;

// clang-format off
constexpr BoardLayout kLayouts[] = {
    /* type  family link           data     clock      select     window    skip      input        signal       1st colour 10bit lut  out    inv    off1010 sub2  sub3  bit8 */
    {1010, F::A, L::DecoderBus, kData4C, kClock4C5, kSelect40, W::A1010, S::A12,   I::R4CBits7, st::kSignalA,     1, false, false, false, false, true,  true,  0xF1, 0xF2, 0},
    {1011, F::A, L::DecoderBus, kData4C, kClock4C7, kSelect40, W::A1011, S::A1011, I::R4CBits2, st::kMeasureBusy, 0, false, false, false, false, true,  false, 0xF1, 0xF2, 0},
    {1012, F::A, L::DecoderBus, kData4C, kClock4C5, kSelect40, W::A1012, S::A12,   I::None,     st::kSignalA,     1, false, false, false, false, false, false, 0xF1, 0xF2, 0},
    {1013, F::A, L::DecoderBus, kData4C, kClock4C5, kSelect40, W::A1010, S::A12,   I::R4CBits7, st::kSignalA,     0, false, false, false, false, false, true,  0xF1, 0xF2, 0},
    {1014, F::A, L::DecoderBus, kData4C, kClock4C7, kSelect40, W::A1011, S::A1011, I::R4CBits2, st::kMeasureBusy, 0, false, false, false, false, false, true,  0xF1, 0xF2, 0},
    {1021, F::A, L::ThreeWire,  kData40, kClock40,  kSelect40, W::A1012, S::A12,   I::R48,      st::kSignalA,     1, false, false, false, false, false, false, 0,    0,    1},
    {1022, F::B, L::ThreeWire,  kData40, kClock40,  kSelect40, W::B,     S::B,     I::R48,      st::kSignalB,     0, true,  false, false, false, false, false, 0,    0,    1},
    {1030, F::B, L::ThreeWire,  kData40, kClock40,  kSelect40, W::B,     S::B,     I::R48,      st::kSignalB,     0, true,  true,  false, true,  false, false, 0,    0,    0},
    {1040, F::B, L::ThreeWire,  kData40, kClock40,  kSelect40, W::B,     S::B,     I::R48,      st::kSignalB,     0, true,  false, true,  true,  false, false, 0,    0,    1},
    {1060, F::B, L::ThreeWire,  kData40, kClock40,  kSelect40, W::B,     S::B,     I::R48,      st::kSignalB,     0, false, false, true,  true,  false, false, 0,    0,    1},
    {1070, F::B, L::ThreeWire,  kData40, kClock40,  kSelect40, W::B,     S::B,     I::R48,      st::kSignalB,     0, true,  true,  false, false, false, false, 0,    0,    0},
    {1224, F::B, L::DecoderBus, kData4C, kClock4C5, kSelect40, W::B,     S::B,     I::None,     st::kSignalB,     0, false, false, false, false, false, false, 0xF1, 0xF2, 0},
    {3012, F::B, L::DecoderBus, kData40, kClock40,  kSelect40, W::B,     S::B,     I::R48,      st::kSignalB,     0, true,  false, false, false, false, false, 0xF2, 0xF3, 0},
    {3020, F::B, L::DecoderBus, kData40, kClock40,  kSelect40, W::B,     S::B,     I::R48,      st::kSignalB,     0, true,  false, false, false, false, false, 0xF2, 0xF3, 0},
    /* every other code */
    {0,    F::B, L::ThreeWire,  kData40, kClock40,  kSelect40, W::B,     S::B,     I::R48,      st::kSignalB,     0, false, false, false, false, false, false, 0,    0,    1},
};
// clang-format on

/* Each type of the board-type list has its row, in the list's order and of
 * the list's family, and the row of every other code comes last. */
struct ListedType {
    int32_t code;
    Family family;
};
#define PCIGRAB_LISTED_TYPE(code, family, inputs, group, table) ListedType{code, Family::family},
constexpr ListedType kListed[] = {PCIGRAB_BOARD_TYPES(PCIGRAB_LISTED_TYPE)};
#undef PCIGRAB_LISTED_TYPE

constexpr bool layoutsFollowTheList()
{
    constexpr size_t count = sizeof kListed / sizeof kListed[0];
    if (sizeof kLayouts / sizeof kLayouts[0] != count + 1)
        return false;
    for (size_t i = 0; i < count; ++i)
        if (kLayouts[i].type != kListed[i].code || kLayouts[i].family != kListed[i].family)
            return false;
    return kLayouts[count].type == 0;
}
static_assert(layoutsFollowTheList(),
              "a layout for each listed type, in the list's order, and the other codes' row last");

} // namespace

// Never fails: an unknown code gets the fallback row, whose type field reads 0 and not the code
// asked for. The reference points into the static table and stays valid.
const BoardLayout &layoutFor(int32_t type)
{
    for (const BoardLayout &row : kLayouts)
        if (row.type == type)
            return row;
    // Picks the fallback by position, so that row must stay last; a board row added after it would
    // become the default for unknown codes.
    return kLayouts[sizeof kLayouts / sizeof kLayouts[0] - 1];
}

PictureOrigin pictureOrigin(const BoardLayout &layout, bool lines525)
{
    // The offsets follow the row's flag, not its family: 1010, 1013 and 1014 set it, while 1011,
    // 1012 and 1021 share the larger offsets with family B.
    PictureOrigin o;
    if (layout.offsets1010)
        o = lines525 ? PictureOrigin{110, 7} : PictureOrigin{147, 12};
    else
        o = lines525 ? PictureOrigin{115, 24} : PictureOrigin{156, 35};
    /* The vertical scan offset as the window registers can hold it (family
     * A counts in steps of 4 lines, 2 on 1011 and 1014), so that a window
     * in those steps starts on an even picture line and its two fields
     * pair up as they should. */
    switch (layout.window) {
    case WindowPacking::A1010:
    case WindowPacking::A1012:
        return PictureOrigin{o.x, o.y & ~3};
    case WindowPacking::A1011:
        // Clears only the lowest bit: 1011 goes from 35 to 34 with 625 lines, 1014 from 7 to 6
        // with 525.
        return PictureOrigin{o.x, o.y & ~1};
    case WindowPacking::B:
        break;
    }
    // Family B keeps its offsets unrounded, so 625 lines start at the odd value 35.
    return o;
}

} // namespace pcigrab::sim
