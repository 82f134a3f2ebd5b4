/* Reads a fuzz input front to back. Past the end every read gives 0, so a
 * short input is a valid one: it simply stops choosing. */
#ifndef PCIGRAB_FUZZ_INPUT_H
#define PCIGRAB_FUZZ_INPUT_H

#include <cstddef>
#include <cstdint>

namespace fuzzinput {

/* Values a parameter interface tends to treat specially: codes, limits,
 * packed halves, signs and extremes. */
constexpr int32_t kInteresting[] = {
    0,       1,         2,          3,          4,          5,          6,          7,
    8,       9,         12,         13,         14,         15,         16,         17,
    30,      31,        0xFF,       0x1FF,      0x2FF,      0x3FF,      0x4FF,      0x200,
    0x201,   0x300,     0xFFFF,     0x8000,     0x7FFF,     0x10000,    0x10001,    0x10003,
    0x10005, 0x100D9,   0x102BC,    0x20001,    0x2087A,    -1,         -2,         -3,
    -5,      INT32_MIN, INT32_MAX,  945,        955,        956,        1023,       1024,
    625,     525,       600,        400,        700,        1000,       1020,       2000,
    768,     576,       0x000C0093, 0x0023009C, 0x00100020, 0x02400300, 0x7FFFFFFF, static_cast<int32_t>(0x80000001),
};
constexpr unsigned kInterestingCount = sizeof kInteresting / sizeof kInteresting[0];

class Input {
  public:
    Input(const uint8_t *data, size_t size) : p_(data), end_(data + size) {}

    bool empty() const { return p_ >= end_; }

    uint8_t u8() { return p_ < end_ ? *p_++ : 0; }
    uint16_t u16() { return static_cast<uint16_t>(u8() | (u8() << 8)); }
    uint32_t u32() { return static_cast<uint32_t>(u16()) | (static_cast<uint32_t>(u16()) << 16); }
    int32_t i32() { return static_cast<int32_t>(u32()); }
    bool oneIn(unsigned n) { return u8() % n == 0; }

    template <typename T, size_t N> T pick(const T (&table)[N]) { return table[u8() % N]; }

    /* An int32 argument: a special value, a small number, a packed pair of
     * halves or a raw word. */
    int32_t value()
    {
        uint8_t sel = u8();
        if (sel < kInterestingCount)
            return kInteresting[sel];
        if (sel < 0xC0)
            return static_cast<int32_t>(sel) - 96;
        if (sel < 0xF0)
            return static_cast<int32_t>((static_cast<uint32_t>(u8() & 0x0F) << 16) | u16());
        return i32();
    }

  private:
    const uint8_t *p_;
    const uint8_t *end_;
};

} // namespace fuzzinput

#endif
