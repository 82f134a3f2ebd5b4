/* What sets the board types apart, as data: one row per named type code and
 * one for every other code.
 *
 * A row names the layout each aspect of the board uses (the window and
 * target-address registers, the scan timing, the serial lines, the level
 * transaction, the capture rules) and holds the facts that are true or
 * false of a type. Every operation asks the row of its board; nothing else
 * in the driver compares type codes. Codes the table does not name take the
 * last row: family B with the three-wire port. */
#ifndef PCIGRAB_CORE_BOARD_TRAITS_H
#define PCIGRAB_CORE_BOARD_TRAITS_H

#include <cstdint>

#include "core/context.h"
#include "pcigrab/board_types.h"
#include "pcigrab/records.h"

namespace pcigrab {

enum class Family : uint8_t { A, B };

/* Window registers: family A in steps of 4 (A1010: 1010, 1013), with width
 * bit 10 in 0x4C (A1012: 1012, 1021), with the vertical start in steps of 2
 * (A1011: 1011, 1014); family B in single pixels and lines. */
enum class WindowPacking : uint8_t { A1010, A1012, A1011, B };

/* Start address and line skip: family A in 0x40 and 0x44 (A1012 with the
 * orientation bit in 0x4C, A1011 with the skip in two pieces); family B in
 * 0x50, 0x4C and 0x58. */
enum class AddressPacking : uint8_t { A1010, A1012, A1011, B };

/* Line length field, range codes and input selection together. */
enum class TimingRules : uint8_t { T1010, T1011, T1012, T1021, T1224, T3012, T3020, B };

/* Where the data and clock lines of the serial links sit. */
enum class LinePlacement : uint8_t { Reg4CClockBit5, Reg4CClockBit7, Reg40 };

/* What a write of level control 2 or 3 sends, and over which link. */
enum class LevelWrite : uint8_t {
    DecoderBusInverted,     /* 1010, 1011: the level counts down */
    DecoderBus,             /* 1012, 1013, 1014, 1224 */
    DecoderBusThreeChannel, /* 3012, 3020: sub-addresses by channel, no acknowledge */
    ThreeWireControl3High,  /* 1030, 1070: word bit 8 set for control 3 */
    ThreeWireControl2High,  /* every other type: word bit 8 set for control 2 */
};

/* What capture codes 7 (orientation) and 11 (line length) accept. */
enum class CaptureLimits : uint8_t { A1010, A1011, A1012, B };

/* How a start chooses the screen target: family A by 0x4C bit 3 (with the
 * window reload), 1011 and 1014 by 0x4C bit 5 set for the buffer, every
 * other type by 0x40 bit 5 riding on the next write of 0x40. */
enum class ScreenSelect : uint8_t { Reg4CBit3, Reg4CBit5ForBuffer, Reg40Bit5 };

/* The layout each aspect of the board uses. */
struct AspectLayouts {
    WindowPacking window;
    AddressPacking address;
    TimingRules timing;
    LinePlacement lines;
    LevelWrite level;
    CaptureLimits capture;
    ScreenSelect screenSelect;
};

struct BoardTraits : AspectLayouts {
    int32_t type; /* 0: the row of every code not named */
    Family family;
    bool progressTests; /* the status poll tests ring progress and run time itself */
    /* facts */
    bool colourFormats;      /* takes the 3- and 4-byte colour formats */
    bool tenBitFormat;       /* has the 10-bit grey format, and capture code 14 */
    bool threeChannel;       /* three inputs at once: own input, level and format defaults */
    bool outputLut;          /* output through the look-up table */
    bool outputFromMemory;   /* can run from a frame in memory */
    bool videoCodes14And15;  /* has the line settings of video codes 14 and 15 */
    bool syncSources;        /* capture code 13 chooses the sync source in 0x40 bits 8-10 */
    bool shortLine;          /* digitises a shorter line: own scan offsets, keeps its range code */
    bool invertedParity;     /* the parity bit reads 1 on the first field */
    bool parityHighFirst;    /* a frame start waits a field pair more when the parity bit is set */
    bool screenKeepsLoadBit; /* with the screen target, bit 16 of 0x44 stays clear (1011) */
    bool clearsCode17AtOpen; /* the open clears captureParam[17] (1010) */
    bool runBit21;           /* 0x48 bit 21 is set while the board runs (1011, 1014) */
    bool outputLutFlag;      /* the open sets the output-table flag of boardFlags (1060) */
    bool outputFormatSlot;   /* captureParam[5] holds an output format, 8-bit grey at open (1060) */
    uint32_t signalStateBit; /* status bit of GetSignalParam code 7 */
};

/* The named types of the list, as the driver reads them. */
struct NamedType {
    int32_t code;
    Family family;
};
#define PCIGRAB_NAMED_TYPE(code, family, inputs, group, table) NamedType{code, Family::family},
constexpr NamedType kNamedTypes[] = {PCIGRAB_BOARD_TYPES(PCIGRAB_NAMED_TYPE)};
#undef PCIGRAB_NAMED_TYPE
constexpr int kNamedTypeCount = PCIGRAB_BOARD_TYPE_COUNT;

/* The rows, and a byte per code from the lowest named code to the highest
 * saying which row it takes: a row is one look-up, cheap enough for every
 * status poll. */
namespace traits_index {
constexpr int32_t lowestCode()
{
    int32_t low = kNamedTypes[0].code;
    for (const NamedType &t : kNamedTypes)
        low = t.code < low ? t.code : low;
    return low;
}
constexpr int32_t highestCode()
{
    int32_t high = kNamedTypes[0].code;
    for (const NamedType &t : kNamedTypes)
        high = t.code > high ? t.code : high;
    return high;
}
constexpr uint32_t kFirstCode = static_cast<uint32_t>(lowestCode());
constexpr uint32_t kCodeCount = static_cast<uint32_t>(highestCode() - lowestCode()) + 1;
constexpr uint8_t kOtherRow = kNamedTypeCount; /* after the named types */
struct RowIndex {
    uint8_t row[kCodeCount];
};
extern const BoardTraits kRows[];
extern const RowIndex kRowIndex;
} // namespace traits_index

/* The row of a type code. */
inline const BoardTraits &boardTraits(int32_t type)
{
    uint32_t offset = static_cast<uint32_t>(type) - traits_index::kFirstCode;
    if (offset >= traits_index::kCodeCount)
        return traits_index::kRows[traits_index::kOtherRow];
    return traits_index::kRows[traits_index::kRowIndex.row[offset]];
}

/* The row of the board a record or a context describes. */
inline const BoardTraits &traitsOf(const BoardInfo &board)
{
    return boardTraits(board.boardType);
}
inline const BoardTraits &traitsOf(const DriverContext *ctx)
{
    return boardTraits(ctx->board->boardType);
}

inline bool isFamilyA(const BoardTraits &t)
{
    return t.family == Family::A;
}
inline bool isFamilyA(int32_t type)
{
    return isFamilyA(boardTraits(type));
}

/* Every row of the table, the row of every other code last. */
struct BoardTraitsTable {
    const BoardTraits *rows;
    int count;
};
BoardTraitsTable allBoardTraits();

} // namespace pcigrab

#endif
