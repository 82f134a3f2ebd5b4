/* 32-bit arithmetic that wraps like the board's own.
 *
 * Window and address figures are plain 32-bit sums and products of values
 * the host puts into the records. Whatever the host writes there, the
 * figures wrap modulo 2^32 instead of overflowing. */
#ifndef PCIGRAB_CORE_WRAP32_H
#define PCIGRAB_CORE_WRAP32_H

#include <cstdint>

namespace pcigrab {

constexpr int32_t add32(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

constexpr int32_t sub32(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

constexpr int32_t mul32(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

constexpr int32_t neg32(int32_t a)
{
    return sub32(0, a);
}

/* Low and high 16 bits of a parameter word. */
constexpr uint16_t low16(int32_t v)
{
    return static_cast<uint16_t>(static_cast<uint32_t>(v) & 0xFFFFu);
}

constexpr uint16_t high16(int32_t v)
{
    return static_cast<uint16_t>(static_cast<uint32_t>(v) >> 16);
}

} // namespace pcigrab

#endif
