/* Board families and the type groups that several operations share. */
#ifndef PCIGRAB_CORE_BOARD_TYPES_H
#define PCIGRAB_CORE_BOARD_TYPES_H

#include <cstdint>

#include "core/context.h"
#include "pcigrab/records.h"

namespace pcigrab {

/* Family A: 1010-1014 and 1021. Every other code takes the family B path. */
constexpr bool isFamilyA(int32_t type)
{
    return (type >= kBoard1010 && type <= kBoard1014) || type == kBoard1021;
}

constexpr bool isFamilyB(int32_t type)
{
    return !isFamilyA(type);
}

/* The family B types the board description names; others are family B only
 * where an operation has just two branches. */
constexpr bool isListedFamilyB(int32_t type)
{
    switch (type) {
    case kBoard1022:
    case kBoard1030:
    case kBoard1040:
    case kBoard1060:
    case kBoard1070:
    case kBoard3012:
    case kBoard3020:
        return true;
    default:
        return false;
    }
}

/* 3012 and 3020: three-channel boards with their own inputs and formats. */
constexpr bool isThreeChannel(int32_t type)
{
    return type == kBoard3012 || type == kBoard3020;
}

/* 1030 and 1070: the boards with a 10-bit format. */
constexpr bool hasTenBitFormat(int32_t type)
{
    return type == kBoard1030 || type == kBoard1070;
}

/* 1040 and 1060 pass their output through a look-up table. */
constexpr bool hasOutputLut(int32_t type)
{
    return type == kBoard1040 || type == kBoard1060;
}

/* 1010, 1013 and 1014 digitise a shorter line: their active picture starts
 * at scan offsets of their own, and they keep their range code. */
constexpr bool hasShortLineOffsets(int32_t type)
{
    return type == kBoard1010 || type == kBoard1013 || type == kBoard1014;
}

/* Scan offsets (vertical << 16 | horizontal) of the 625-line (0) and the
 * 525-line (1) standard. */
constexpr int32_t standardScanOffsets(int32_t type, int32_t standard)
{
    constexpr int32_t kShortLine[2] = {0x000C0093, 0x0007006E}; /* 12, 147 and 7, 110 */
    constexpr int32_t kOther[2] = {0x0023009C, 0x00180073};     /* 35, 156 and 24, 115 */
    return (hasShortLineOffsets(type) ? kShortLine : kOther)[standard == 0 ? 0 : 1];
}

inline int32_t boardType(const DriverContext *ctx)
{
    return ctx->board->boardType;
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
