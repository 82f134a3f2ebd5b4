/* What the board core tests share: the register values of a freshly opened
 * board, the traffic of a look-up-table load, and a fixture that opens a
 * board quickly. */
#ifndef PCIGRAB_TESTS_CORE_FIXTURES_H
#define PCIGRAB_TESTS_CORE_FIXTURES_H

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "board_fixture.h"
#include "core/context.h"
#include "core/transfer.h"
#include "test_host.h"

namespace coretest {

using testhost::kQuickFrameMs;
using testhost::kReset40;
using testhost::kStatusBusy;
using testhost::kStatusField;
using testhost::kStatusParity;
using testhost::RegWrite;

constexpr uint32_t kLutAccess = testhost::hw::ctlB::kLutAccess;
constexpr uint32_t kColour = testhost::hw::ctlB::kColour;
constexpr uint32_t kColour3Bytes = testhost::hw::ctlB::kColour3Bytes;
/* Register 0x58 after the identity table's preparing write. */
constexpr uint32_t kIdentityPrepare58 = 0x0BFC0000;
constexpr uint32_t kLutStrobe = testhost::hw::r58::kLutStrobe;

/* The PCI command word the test board answers, and what the open writes back. */
constexpr uint32_t kCommandWord = 0x02900001;
constexpr uint32_t kCommandEnabled = kCommandWord | 0x6;

/* Port traffic of a table load: per entry an index write (strobe clear),
 * then three data writes (strobe set), each keeping bits 0-17 of 0x58. */
inline std::vector<RegWrite> lutPortWrites(uint32_t keep58, int32_t firstIndex, const std::vector<uint8_t> &bytes)
{
    std::vector<RegWrite> out;
    for (size_t j = 0; j + 2 < bytes.size(); j += 3) {
        uint32_t index = static_cast<uint32_t>(firstIndex + static_cast<int32_t>(j / 3)) & 0xFF;
        out.push_back({0x58, keep58 | (index << 18)});
        for (size_t b = 0; b < 3; ++b)
            out.push_back({0x58, keep58 | kLutStrobe | (static_cast<uint32_t>(bytes[j + b]) << 18)});
    }
    return out;
}

/* Entry i of the identity table is i, i, i. */
inline std::vector<uint8_t> identityTable()
{
    std::vector<uint8_t> t;
    for (int i = 0; i < 256; ++i)
        t.insert(t.end(), 3, static_cast<uint8_t>(i));
    return t;
}

/* A whole table load as FillOutLUT makes it: 0x40 opened, the port writes,
 * 0x40 closed. */
inline std::vector<RegWrite> lutLoadWrites(uint32_t reg40, uint32_t keep58, int32_t firstIndex,
                                           const std::vector<uint8_t> &bytes)
{
    std::vector<RegWrite> out{{0x40, reg40 | kLutAccess}};
    std::vector<RegWrite> port = lutPortWrites(keep58, firstIndex, bytes);
    out.insert(out.end(), port.begin(), port.end());
    out.push_back({0x40, reg40 & ~kLutAccess});
    return out;
}

inline std::vector<RegWrite> concat(std::vector<RegWrite> a, const std::vector<RegWrite> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

/* A status source counted from the moment it is scripted: the host's own
 * read index also counts the reads of the open. */
inline testhost::ReadSource fromNow(std::function<uint32_t(uint64_t index)> byIndex)
{
    auto next = std::make_shared<uint64_t>(0);
    return [next, byIndex](uint64_t, uint64_t) { return byIndex((*next)++); };
}

inline testhost::ReadSource constant(uint32_t value)
{
    return [value](uint64_t, uint64_t) { return value; };
}

/* Opens boards with a short frame period on a status source that follows
 * video timing, so that the field waits of the open end quickly. */
class CoreTest : public testhost::BoardTest {
  protected:
    DriverContext *openQuick(int32_t type)
    {
        if (ctx != nullptr)
            ExitImageBoard(ctx);
        ctx = nullptr;
        testhost::host().reset();
        testhost::host().scriptStatus(testhost::videoTiming());
        board = testhost::makeBoard(type);
        board.frameTimeMs = kQuickFrameMs;
        return reopen();
    }

    TransferBlock *block() { return pcigrab::transferBlock(ctx); }
};

} // namespace coretest

#endif
