/* Target address programming: the figures of one frame of a target, and
 * where each board type keeps them.
 *
 * Family A holds the start address in register 0x40 and the line skip in
 * 0x44, and writes them only when they change; family B holds the start
 * address in 0x50, the skip in 0x4C and the second-field offset in 0x58,
 * and writes all four of its registers on every call. */
#ifndef PCIGRAB_CAPTURE_ADDRESS_LAYOUT_H
#define PCIGRAB_CAPTURE_ADDRESS_LAYOUT_H

#include <cstdint>

#include "core/board_traits.h"
#include "core/registers.h"
#include "pcigrab/records.h"

namespace pcigrab {

/* Everything the address registers and the transfer block get for one
 * frame, computed from the records alone. */
struct AddressFigures {
    int32_t frameBytes;    /* pitch x lines of the target */
    uint32_t frameAddress; /* bus address of the frame's first line */
    uint32_t startAddress; /* bus address of the first pixel written */
    int32_t lineBytes;     /* bytes written per line */
    int32_t lineStep;      /* start of one line of a field to the next */
    int32_t lineSkip;      /* end of one written line to the start of the next */
    int32_t fieldOffset;   /* start of the first field to the second */
    bool upsideDown;       /* family A: lines written bottom to top */
};

/* The bus address of frame `frame` (after any halving) of `block`. */
uint32_t frameAddress(const BoardInfo &board, const TargetBlock &block, int32_t frame);

/* The figures of frame `frame` of `block` as the records describe it. */
AddressFigures computeAddress(const BoardInfo &board, const BoardTraits &traits, const TargetBlock &block,
                              int32_t frame);
inline AddressFigures computeAddress(const BoardInfo &board, const TargetBlock &block, int32_t frame)
{
    return computeAddress(board, traitsOf(board), block, frame);
}

/* A part of the line skip in a register field: the field takes the skip
 * without its `drop` low bits. */
struct SkipPiece {
    Field field;
    uint8_t drop;
};

struct AddressLayout {
    bool familyA; /* upside down possible; registers written only when changed */
    Reg startReg; /* whole register: the start address */
    Reg skipReg;
    SkipPiece skip[2];
    uint8_t skipPieces;
    bool orientationBit; /* 0x4C bit 2 follows captureParam[7] bit 0 */
    bool fieldOffsetReg; /* 0x58 bits 0-17: the second-field offset */
};

namespace address_layout {

/* Types 1010, 1013: skip bits 2-13 in 0x44 bits 20-31. */
inline constexpr AddressLayout k1010{
    true, Reg::R40, Reg::R44, {{r44::kASkip, 2}, {r44::kASkip, 2}}, 1, false, false,
};

/* Types 1012, 1021: as 1010, with the orientation bit in 0x4C. */
inline constexpr AddressLayout k1012{
    true, Reg::R40, Reg::R44, {{r44::kASkip, 2}, {r44::kASkip, 2}}, 1, true, false,
};

/* Types 1011, 1014: skip bit 11 in 0x44 bit 22, bits 2-10 in bits 23-31. */
inline constexpr AddressLayout k1011{
    true, Reg::R40, Reg::R44, {{r44::kASkip1011Bit11, 11}, {r44::kASkip1011, 2}}, 2, false, false,
};

/* Family B and every type not named: skip bits 2-13 in 0x4C bits 16-27. */
inline constexpr AddressLayout kFamilyB{
    false, Reg::R50, Reg::R4C, {{r4c::kBSkip, 2}, {r4c::kBSkip, 2}}, 1, false, true,
};

} // namespace address_layout

constexpr const AddressLayout &addressLayout(AddressPacking packing)
{
    switch (packing) {
    case AddressPacking::A1010:
        return address_layout::k1010;
    case AddressPacking::A1012:
        return address_layout::k1012;
    case AddressPacking::A1011:
        return address_layout::k1011;
    case AddressPacking::B:
        break;
    }
    return address_layout::kFamilyB;
}

} // namespace pcigrab

#endif
