/* Reads recorded register writes back as the levels of the serial lines and
 * decodes what a device on the decoder bus or the three-wire port would
 * have received. Knows nothing of the driver's own line tables: each test
 * names the register and bits of its board type. */
#ifndef PCIGRAB_TESTS_BUS_DECODE_H
#define PCIGRAB_TESTS_BUS_DECODE_H

#include <cstdint>
#include <vector>

#include "test_host.h"

namespace busdecode {

using testhost::RegWrite;

/* Where the lines of one board type sit: all in one register. */
struct Lines {
    uint16_t reg;
    uint32_t data;
    uint32_t clock;
    uint32_t select; /* 0 when the link has none */
};

struct Level {
    bool data;
    bool clock;
    bool select;
    bool operator==(const Level &o) const { return data == o.data && clock == o.clock && select == o.select; }
};

inline Level levelOf(uint32_t value, const Lines &lines)
{
    return Level{(value & lines.data) != 0, (value & lines.clock) != 0, lines.select != 0 && (value & lines.select)};
}

/* True when the writes come as pairs of identical writes, and each pair
 * changes at most one line bit (and nothing else) against the one before. */
inline bool inIdenticalPairs(const std::vector<RegWrite> &writes, const Lines &lines, uint32_t before)
{
    if (writes.size() % 2 != 0)
        return false;
    const uint32_t lineBits = lines.data | lines.clock | lines.select;
    uint32_t previous = before;
    for (size_t i = 0; i < writes.size(); i += 2) {
        if (!(writes[i] == writes[i + 1]) || writes[i].reg != lines.reg)
            return false;
        uint32_t changed = writes[i].value ^ previous;
        if ((changed & ~lineBits) != 0 || (changed & (changed - 1)) != 0)
            return false;
        previous = writes[i].value;
    }
    return true;
}

/* The line levels after each pair of writes (the second of a pair repeats
 * the first). */
inline std::vector<Level> steps(const std::vector<RegWrite> &writes, const Lines &lines)
{
    std::vector<Level> out;
    for (size_t i = 0; i < writes.size(); i += 2)
        out.push_back(levelOf(writes[i].value, lines));
    return out;
}

/* One decoder-bus transaction as the device sees it: opened by a start
 * (data falling while the clock is high); within it, each rising clock
 * edge samples the data line and nine edges make one byte, eight data bits
 * most significant first and the acknowledge slot. */
struct Frame {
    std::vector<uint8_t> bytes;
    std::vector<bool> releasedForAck; /* data high at each byte's ninth clock */
    int trailingClocks = 0;           /* rising edges after the last whole byte */
};

inline std::vector<Frame> decodeBus(Level before, const std::vector<Level> &levels)
{
    std::vector<Frame> frames;
    Level prev = before;
    uint32_t shift = 0;
    int clocks = 0;
    for (const Level &now : levels) {
        if (prev.clock && now.clock && prev.data && !now.data) {
            frames.emplace_back();
            shift = 0;
            clocks = 0;
        } else if (!frames.empty() && !prev.clock && now.clock) {
            ++clocks;
            if (clocks <= 8) {
                shift = (shift << 1) | (now.data ? 1u : 0u);
            } else {
                frames.back().bytes.push_back(static_cast<uint8_t>(shift));
                frames.back().releasedForAck.push_back(now.data);
                shift = 0;
                clocks = 0;
            }
        }
        prev = now;
    }
    if (!frames.empty())
        frames.back().trailingClocks = clocks;
    return frames;
}

/* Three-wire words: while select is low, each rising clock edge samples one
 * bit, first bit first. */
inline std::vector<std::vector<int>> decodeWords(Level before, const std::vector<Level> &levels)
{
    std::vector<std::vector<int>> words;
    Level prev = before;
    for (const Level &now : levels) {
        if (prev.select && !now.select)
            words.emplace_back();
        else if (!words.empty() && !now.select && !prev.clock && now.clock)
            words.back().push_back(now.data ? 1 : 0);
        prev = now;
    }
    return words;
}

inline std::vector<int> bitsOf(uint32_t word, int count)
{
    std::vector<int> bits;
    for (int i = count - 1; i >= 0; --i)
        bits.push_back(static_cast<int>((word >> i) & 1u));
    return bits;
}

} // namespace busdecode

#endif
