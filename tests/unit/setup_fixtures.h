/* What the capture set-up and timing tests share: a context built by hand
 * around a board record, with the settings of a board scanning the
 * 625-line standard and every register shadow at 0. */
#ifndef PCIGRAB_TESTS_SETUP_FIXTURES_H
#define PCIGRAB_TESTS_SETUP_FIXTURES_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <tuple>
#include <vector>

#include "board_fixture.h"
#include "core/context.h"
#include "core/registers.h"
#include "test_host.h"

namespace setuptest {

using testhost::host;
using testhost::RegWrite;
using Writes = std::vector<RegWrite>;

constexpr Rect kFullSource{0, 0, 768, 576};
constexpr int32_t kLineLength625 = 945;
constexpr int32_t kFrameLines625 = 625;
constexpr int32_t kActiveSize625 = (576 << 16) | 768;
/* Scan offsets, vertical << 16 | horizontal. */
constexpr int32_t kOffsetsEarly = 0x000C0093; /* 12 lines, 147 pixels: 1010, 1013, 1014 */
constexpr int32_t kOffsets = 0x0023009C;      /* 35 lines, 156 pixels: the other types */
constexpr int32_t kScanFrame = 0;             /* scan mode 0 */
constexpr int32_t kScanTwoFields = 1;         /* scan mode 1 */

/* Element numbers used by the tests. */
constexpr int kVpStandard = 7;
constexpr int kVpSwitch = 8;
constexpr int kVpOffsets = 9;
constexpr int kVpActiveSize = 12;
constexpr int kCpOrientation = 7;
constexpr int kCpScanMode = 10;
constexpr int kCpLineLength = 11;
constexpr int kCpLineCount = 12;
constexpr int kCpScreenOffsets = 21;

inline uint32_t shadowOf(const DriverContext &ctx, pcigrab::Reg r)
{
    return ctx.shadow[static_cast<unsigned>(r)];
}

/* A rectangle as a comparable, printable value. */
inline std::tuple<int32_t, int32_t, int32_t, int32_t> edges(const Rect &r)
{
    return {r.left, r.top, r.right, r.bottom};
}

/* A zero-filled context around `board`, without the open's traffic. */
class HandContextTest : public ::testing::Test {
  protected:
    void SetUp() override { host().reset(); }

    DriverContext *make(int32_t type)
    {
        host().reset();
        board = testhost::makeBoard(type);
        board.sourceRect = kFullSource;
        board.bufferTarget.rect = kFullSource;
        board.screenTarget.rect = kFullSource;
        board.captureParam[kCpLineLength] = kLineLength625;
        board.captureParam[kCpLineCount] = kFrameLines625;
        board.videoParam[kVpActiveSize] = kActiveSize625;
        std::memset(&context, 0, sizeof context);
        context.size = pcigrab::kContextSize;
        context.board = &board;
        ctx = &context;
        return ctx;
    }

    uint32_t shadow(pcigrab::Reg r) const { return shadowOf(context, r); }

    BoardInfo board{};
    DriverContext context{};
    DriverContext *ctx = nullptr;
};

} // namespace setuptest

#endif
