/* The C boundary: the thirteen exports, each handing over to the library. */
#include "capture/capture.h"
#include "core/operations.h"
#include "lut/lut.h"
#include "pcigrab/pcigrab.h"
#include "signal/signal.h"
#include "video/video.h"

extern "C" {

PCIGRAB_API DriverContext *PCIGRAB_CALL InitImageBoard(BoardInfo *board)
{
    return pcigrab::InitImageBoard(board);
}

PCIGRAB_API int32_t PCIGRAB_CALL ExitImageBoard(DriverContext *ctx)
{
    return pcigrab::ExitImageBoard(ctx);
}

PCIGRAB_API int32_t PCIGRAB_CALL SetVideoParam(DriverContext *ctx, int32_t code, int32_t value)
{
    return pcigrab::SetVideoParam(ctx, code, value);
}

PCIGRAB_API int32_t PCIGRAB_CALL SetCaptureParam(DriverContext *ctx, int32_t code, int32_t value)
{
    return pcigrab::SetCaptureParam(ctx, code, value);
}

PCIGRAB_API int32_t PCIGRAB_CALL SetTargetRect(DriverContext *ctx, int32_t target, const Rect *rect)
{
    return pcigrab::SetTargetRect(ctx, target, rect);
}

PCIGRAB_API int32_t PCIGRAB_CALL CaptureSingleTo(DriverContext *ctx, int32_t target, int32_t frame)
{
    return pcigrab::CaptureSingleTo(ctx, target, frame);
}

PCIGRAB_API int32_t PCIGRAB_CALL GetCaptureStatus(DriverContext *ctx)
{
    return pcigrab::GetCaptureStatus(ctx);
}

PCIGRAB_API int32_t PCIGRAB_CALL StopCapture(DriverContext *ctx)
{
    return pcigrab::StopCapture(ctx);
}

PCIGRAB_API int32_t PCIGRAB_CALL CaptureSingleFrom(DriverContext *ctx, int32_t code, int32_t frame)
{
    return pcigrab::CaptureSingleFrom(ctx, code, frame);
}

PCIGRAB_API int32_t PCIGRAB_CALL TransferFrame(DriverContext *ctx, int32_t transferMode, int32_t target,
                                               int32_t frame)
{
    return pcigrab::TransferFrame(ctx, transferMode, target, frame);
}

PCIGRAB_API int32_t PCIGRAB_CALL GetSignalParam(DriverContext *ctx, int32_t code)
{
    return pcigrab::GetSignalParam(ctx, code);
}

PCIGRAB_API int32_t PCIGRAB_CALL WaitSignalEvent(DriverContext *ctx, int32_t code, uint32_t timeoutMs)
{
    return pcigrab::WaitSignalEvent(ctx, code, timeoutMs);
}

PCIGRAB_API int32_t PCIGRAB_CALL FillOutLUT(DriverContext *ctx, uint8_t *buffer, int32_t start, int32_t count)
{
    return pcigrab::FillOutLUT(ctx, buffer, start, count);
}

} // extern "C"
