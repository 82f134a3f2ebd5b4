/* A board record as a host fills it, and a fixture that opens it on the
 * test host. */
#ifndef PCIGRAB_TESTS_BOARD_FIXTURE_H
#define PCIGRAB_TESTS_BOARD_FIXTURE_H

#include <gtest/gtest.h>

#include <cstring>

#include "core/context.h"
#include "pcigrab/pcigrab.h"
#include "test_host.h"

namespace testhost {

constexpr uint16_t kPciLocation = 0x0123; /* bus 9, device 3 */
constexpr uint32_t kMemoryBase = 0xE0000000;
constexpr uint8_t kIrq = 11;
constexpr int16_t kFrameTimeMs = 40;
constexpr uint32_t kBufferBase = 0x10000000;
constexpr uint32_t kScreenBase = 0x20000000;
constexpr int32_t kPitch = 2048;
constexpr int16_t kLines = 576;

inline BoardInfo makeBoard(int32_t type)
{
    BoardInfo b;
    std::memset(&b, 0, sizeof b);
    b.signature = PCIGRAB_BOARD_SIGNATURE;
    b.boardType = type;
    b.pciLocation = kPciLocation;
    b.memoryBase = kMemoryBase;
    b.irqNumber = kIrq;
    b.frameTimeMs = kFrameTimeMs;
    b.acqMode = 1;
    b.bufferTarget.baseAddress = kBufferBase;
    b.bufferTarget.pitch = kPitch;
    b.bufferTarget.lines = kLines;
    b.screenTarget.baseAddress = kScreenBase;
    b.screenTarget.pitch = kPitch;
    b.screenTarget.lines = kLines;
    return b;
}

/* Opens a board of a chosen type on a freshly reset test host. The open's
 * own traffic is cleared unless keepOpenTraffic is set. */
class BoardTest : public ::testing::Test {
protected:
    void SetUp() override { host().reset(); }
    void TearDown() override
    {
        if (ctx != nullptr)
            ExitImageBoard(ctx);
        ctx = nullptr;
    }

    DriverContext *open(int32_t type, bool keepOpenTraffic = false)
    {
        board = makeBoard(type);
        return reopen(keepOpenTraffic);
    }

    /* Opens `board` as the test has prepared it. */
    DriverContext *reopen(bool keepOpenTraffic = false)
    {
        ctx = InitImageBoard(&board);
        if (!keepOpenTraffic)
            host().clearCalls();
        return ctx;
    }

    uint32_t shadow(int index) const { return ctx->shadow[index]; }

    BoardInfo board{};
    DriverContext *ctx = nullptr;
};

} // namespace testhost

#endif
