#include "server/export_calls.h"

#include <string>

namespace pcigrab::bridge {

namespace {

constexpr const char *kNames[kExportCount] = {
#define PCIGRAB_BRIDGE_NAME(result, name, params, args) #name,
    PCIGRAB_EXPORTS(PCIGRAB_BRIDGE_NAME)
#undef PCIGRAB_BRIDGE_NAME
};

std::string argumentText(const ExportArgs &x, int count)
{
    std::string s;
    const int32_t v[3] = {x.a, x.b, x.c};
    for (int i = 0; i < count; ++i)
        s += (i ? ", " : "") + std::to_string(v[i]);
    return s;
}

std::string rectText(const Rect *r)
{
    if (r == nullptr)
        return "null";
    return "{" + std::to_string(r->left) + ", " + std::to_string(r->top) + ", " + std::to_string(r->right) + ", " +
           std::to_string(r->bottom) + "}";
}

int32_t dispatch(DriverLibrary &d, DriverContext *ctx, const ExportArgs &x, std::string *args)
{
    switch (x.which) {
    case ExportNo::InitImageBoard:
        return 0;
    case ExportNo::ExitImageBoard:
        return d.ExitImageBoard(ctx);
    case ExportNo::SetVideoParam:
        *args = argumentText(x, 2);
        return d.SetVideoParam(ctx, x.a, x.b);
    case ExportNo::SetCaptureParam:
        *args = argumentText(x, 2);
        return d.SetCaptureParam(ctx, x.a, x.b);
    case ExportNo::SetTargetRect:
        *args = argumentText(x, 1) + ", " + rectText(x.rect);
        return d.SetTargetRect(ctx, x.a, x.rect);
    case ExportNo::CaptureSingleTo:
        *args = argumentText(x, 2);
        return d.CaptureSingleTo(ctx, x.a, x.b);
    case ExportNo::GetCaptureStatus:
        return d.GetCaptureStatus(ctx);
    case ExportNo::StopCapture:
        return d.StopCapture(ctx);
    case ExportNo::CaptureSingleFrom:
        *args = argumentText(x, 2);
        return d.CaptureSingleFrom(ctx, x.a, x.b);
    case ExportNo::TransferFrame:
        *args = argumentText(x, 3);
        return d.TransferFrame(ctx, x.a, x.b, x.c);
    case ExportNo::GetSignalParam:
        *args = argumentText(x, 1);
        return d.GetSignalParam(ctx, x.a);
    case ExportNo::WaitSignalEvent:
        *args = argumentText(x, 1) + ", " + std::to_string(static_cast<uint32_t>(x.b));
        return d.WaitSignalEvent(ctx, x.a, static_cast<uint32_t>(x.b));
    case ExportNo::FillOutLUT:
        *args = std::string(x.table ? "table" : "null") + ", " + argumentText(x, 2);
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
    host.beginCall();
    std::string text;
    int32_t result;
    if (args.which == ExportNo::InitImageBoard) {
        board.ctx = driver.InitImageBoard(host.info());
        result = board.ctx != nullptr ? 1 : 0;
    } else {
        result = dispatch(driver, board.ctx, args, &text);
        if (args.which == ExportNo::ExitImageBoard)
            board.ctx = nullptr;
    }
    uint64_t now = 0;
    host.nowUs(&now);
    host.endCall(std::string(exportName(args.which)) + "(" + text + ") -> " + std::to_string(result) + "  at " +
                 std::to_string(now) + " us");
    return result;
}

} // namespace pcigrab::bridge
