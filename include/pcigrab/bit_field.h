/* A bit field of a 32-bit register: its shift and width, and how a value
 * is read out of a word or put into one. Both sides of the bus use this
 * one helper: the driver (src/core/registers.h) to name the fields it
 * writes, the virtual board (sim/board/board_registers.h) to name the
 * fields it decodes. Each side still defines its own fields, so a field
 * the driver puts in the wrong place shows up as a board that does the
 * wrong thing. Header only, constexpr, no state: the driver's build may
 * include it. Not installed; hosts see the registers through the exports. */
#ifndef PCIGRAB_BIT_FIELD_H
#define PCIGRAB_BIT_FIELD_H

#include <cstdint>

namespace pcigrab {

struct Field {
    uint8_t shift;
    uint8_t width;

    constexpr uint32_t mask() const { return (width >= 32 ? 0xFFFFFFFFu : ((1u << width) - 1u)) << shift; }
    constexpr uint32_t get(uint32_t word) const { return (word & mask()) >> shift; }
    constexpr uint32_t set(uint32_t word, uint32_t value) const
    {
        return (word & ~mask()) | ((value << shift) & mask());
    }
};

constexpr uint32_t bit(unsigned n)
{
    return 1u << n;
}

} // namespace pcigrab

#endif
