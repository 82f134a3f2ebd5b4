/* Scenarios through the driver: boards opened with InitImageBoard of the
 * driver loaded by name, and the waits of a host that polls. */
#ifndef PCIGRAB_TESTS_BOARD_DRIVER_FIXTURE_H
#define PCIGRAB_TESTS_BOARD_DRIVER_FIXTURE_H

#include <vector>

#include "sim_fixture.h"

namespace simtest {

constexpr int32_t kCaptureCodeScanMode = 10;
constexpr int32_t kCaptureCodeBufferFormat = 4;
constexpr int32_t kCaptureCodeOrientation = 7;
constexpr int32_t kVideoCodeLevel2 = 2;
constexpr int32_t kVideoCodeLevel3 = 3;
constexpr int32_t kUpsideDown = 2;
constexpr int32_t kScanTwoFields = 1;
constexpr int32_t kScanOneField = 0;

class DriverTest : public SimTest {
  protected:
    void TearDown() override
    {
        for (DriverContext *ctx : opened_)
            driver().ExitImageBoard(ctx);
    }

    DriverContext *open(const std::shared_ptr<VirtualBoard> &board)
    {
        DriverContext *ctx = driver().InitImageBoard(&board->info());
        EXPECT_NE(ctx, nullptr);
        if (ctx != nullptr)
            opened_.push_back(ctx);
        return ctx;
    }

    /* The prologue of a capture: `board` opened through the driver with a
     * source window and a destination rectangle in the buffer (the window's
     * own rectangle unless given). Null, and a failure reported, when the
     * open or a rectangle is refused. */
    DriverContext *openWithWindow(const std::shared_ptr<VirtualBoard> &board, const Rect &window)
    {
        return openWithWindow(board, window, window);
    }
    DriverContext *openWithWindow(const std::shared_ptr<VirtualBoard> &board, const Rect &window, const Rect &dest)
    {
        DriverContext *ctx = open(board);
        if (ctx == nullptr)
            return nullptr;
        const bool placed = driver().SetTargetRect(ctx, kTargetBoard, &window) == 1 &&
                            driver().SetTargetRect(ctx, kTargetBuffer, &dest) == 1;
        EXPECT_TRUE(placed) << "a rectangle was refused";
        return placed ? ctx : nullptr;
    }

    /* One capture into the buffer, polled to its end: the fields that
     * reached memory. None, and a failure reported, when the start is
     * refused or the board is not idle within boundUs. */
    std::vector<FieldTransfer> captureOnce(const std::shared_ptr<VirtualBoard> &board, DriverContext *ctx,
                                           uint64_t boundUs = 1'000'000)
    {
        board->clearTransfers();
        if (driver().CaptureSingleTo(ctx, kTargetBuffer, 0) != 1) {
            ADD_FAILURE() << "the capture start was refused";
            return {};
        }
        if (waitIdle(ctx, boundUs) == kForever) {
            ADD_FAILURE() << "the capture did not end within " << boundUs << " us";
            return {};
        }
        return captured(board->transfers());
    }

    /* Polls the capture status as a host does, a millisecond apart, until
     * it reports the board idle. Virtual microseconds it took, or kForever
     * when boundUs passed first. */
    uint64_t waitIdle(DriverContext *ctx, uint64_t boundUs = 1'000'000)
    {
        const uint64_t t0 = now();
        while (driver().GetCaptureStatus(ctx) != 0) {
            if (now() - t0 > boundUs)
                return kForever;
            ZizirUv(1);
        }
        return now() - t0;
    }

    /* Virtual time one call takes. */
    template <typename F> uint64_t timed(F &&call)
    {
        const uint64_t t0 = now();
        call();
        return now() - t0;
    }

    static std::vector<FieldTransfer> captured(const std::vector<FieldTransfer> &all)
    {
        std::vector<FieldTransfer> out;
        for (const FieldTransfer &t : all)
            if (t.toMemory && t.completed && !t.blocked)
                out.push_back(t);
        return out;
    }

    std::vector<DriverContext *> opened_;
};

} // namespace simtest

#endif
