/*
 * Carries out one driver export on a board between two trace marks, the first with the name and
 * arguments, the second with the result. The board's context ties the calls together:
 * InitImageBoard stores it, the other exports are handed it, and ExitImageBoard clears it, so
 * InitImageBoard has to come first.
 */
#include "server/export_calls.h"

namespace pcigrab::bridge {

namespace {

// Indexed by ExportNo, so the enum must keep the order of PCIGRAB_EXPORTS.
constexpr const char *kNames[kExportCount] = {
#define PCIGRAB_BRIDGE_NAME(result, name, params, args) #name,
    PCIGRAB_EXPORTS(PCIGRAB_BRIDGE_NAME)
#undef PCIGRAB_BRIDGE_NAME
};

int32_t dispatch(DriverLibrary &d, DriverContext *ctx, const ExportArgs &x)
{
    switch (x.which) {
    // callExport makes this call itself, since it yields a context and not a number.
    case ExportNo::InitImageBoard:
        return 0;
    case ExportNo::ExitImageBoard:
        return d.ExitImageBoard(ctx);
    case ExportNo::SetVideoParam:
        return d.SetVideoParam(ctx, x.a, x.b);
    case ExportNo::SetCaptureParam:
        return d.SetCaptureParam(ctx, x.a, x.b);
    case ExportNo::SetTargetRect:
        return d.SetTargetRect(ctx, x.a, x.rect);
    case ExportNo::CaptureSingleTo:
        return d.CaptureSingleTo(ctx, x.a, x.b);
    case ExportNo::GetCaptureStatus:
        return d.GetCaptureStatus(ctx);
    case ExportNo::StopCapture:
        return d.StopCapture(ctx);
    case ExportNo::CaptureSingleFrom:
        return d.CaptureSingleFrom(ctx, x.a, x.b);
    case ExportNo::TransferFrame:
        return d.TransferFrame(ctx, x.a, x.b, x.c);
    case ExportNo::GetSignalParam:
        return d.GetSignalParam(ctx, x.a);
    case ExportNo::WaitSignalEvent:
        // A negative b wraps: -1 reaches the driver as 4294967295.
        return d.WaitSignalEvent(ctx, x.a, static_cast<uint32_t>(x.b));
    case ExportNo::FillOutLUT:
        return d.FillOutLUT(ctx, x.table, x.a, x.b);
    }
    return 0;
}

} // namespace

const char *exportName(ExportNo which)
{
    const auto i = static_cast<uint32_t>(which);
    return i < kExportCount ? kNames[i] : "?";
}

int32_t callExport(DriverLibrary &driver, OpenBoard &board, const ExportArgs &args)
{
    HostBoard &host = *board.host;
    host.enter();
    const char *name = exportName(args.which);
    uint32_t a = static_cast<uint32_t>(args.a), b = static_cast<uint32_t>(args.b);
    // The rectangle travels by pointer, so the trace shows only whether one was given.
    if (args.which == ExportNo::SetTargetRect)
        b = args.rect != nullptr ? 1 : 0;
    host.beginCall(name, a, b);
    int32_t result;
    if (args.which == ExportNo::InitImageBoard) {
        board.ctx = driver.InitImageBoard(host.info());
        result = board.ctx != nullptr ? 1 : 0;
    } else {
        result = dispatch(driver, board.ctx, args);
        // Cleared whatever the result, so a later call passes null and not the old context.
        if (args.which == ExportNo::ExitImageBoard)
            board.ctx = nullptr;
    }
    host.endCall(name, result);
    return result;
}

} // namespace pcigrab::bridge
