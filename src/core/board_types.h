/* The board's place on the PCI bus, as the record gives it, and the scan
 * offsets of the standards. */
#ifndef PCIGRAB_CORE_BOARD_TYPES_H
#define PCIGRAB_CORE_BOARD_TYPES_H

#include <cstdint>

#include "core/board_traits.h"
#include "core/context.h"
#include "pcigrab/records.h"

namespace pcigrab {

/* Scan offsets (vertical << 16 | horizontal) of the 625-line (0) and the
 * 525-line (1) standard. */
constexpr int32_t standardScanOffsets(const BoardTraits &traits, int32_t standard)
{
    constexpr int32_t kShortLine[2] = {0x000C0093, 0x0007006E}; /* 12, 147 and 7, 110 */
    constexpr int32_t kOther[2] = {0x0023009C, 0x00180073};     /* 35, 156 and 24, 115 */
    return (traits.shortLine ? kShortLine : kOther)[standard == 0 ? 0 : 1];
}

/* The board's PCI location as the host wants it: 13 bits, bits 13-15
 * repeating bit 12. */
inline uint16_t pciLocation(const BoardInfo *board)
{
    uint16_t loc = board->pciLocation & 0x1FFF;
    if (loc & 0x1000)
        loc |= 0xE000;
    return loc;
}

/* A location of 0 marks a board without hardware access. */
inline bool hasPciLocation(const BoardInfo *board)
{
    return (board->pciLocation & 0x1FFF) != 0;
}

} // namespace pcigrab

#endif
