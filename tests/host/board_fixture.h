/* A board record as a host fills it, and a fixture that opens it on the
 * test host. */
#ifndef PCIGRAB_TESTS_BOARD_FIXTURE_H
#define PCIGRAB_TESTS_BOARD_FIXTURE_H

#include <gtest/gtest.h>

#include <cstring>

#include "board/board_registers.h"
#include "core/context.h"
#include "pcigrab/pcigrab.h"
#include "test_host.h"

namespace testhost {

/* Expected register values are named through the virtual board's register
 * map, which is written apart from the driver's. */
namespace hw = pcigrab::sim;

/* Register 0x40 after the reset at open: to memory, screen, frame lines,
 * source 4, the three-wire select line and the seven-bit setting 127. */
constexpr uint32_t kReset40 = hw::ctlB::kToMemory | hw::ctlB::kScreenTarget | hw::ctlB::kFrameLines |
                              hw::ctlB::kSource.set(0, 4) | hw::ctlB::kLineSelect |
                              hw::ctlB::kDecoderSetting.set(0, 127);
static_assert(kReset40 == 0x01FC84A4, "bits 2, 5, 7, 10, 15, 18-24");

/* Status register bits. */
constexpr uint32_t kStatusParity = hw::st::kParity;
constexpr uint32_t kStatusField = hw::st::kField;
constexpr uint32_t kStatusBusy = hw::st::kBusy;

/* A frame period short enough that opening a board costs little virtual
 * time (its poll calibration lasts one frame period). */
constexpr int16_t kQuickFrameMs = 1;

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
