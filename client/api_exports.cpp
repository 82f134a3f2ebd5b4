/* The thirteen exports, each one request to the bridge. */
#include <algorithm>
#include <cstring>
#include <vector>

#include "client_internal.h"

using namespace pcigrab;
using bridge::ExportNo;
using client::fail;

namespace {

// The common path of the functions below. The returned status says only whether the request got
// through and its answer parsed; the export's own value goes to *result, so callers must look at
// both. On failure *result is not written. back, when given, must have room for bytes bytes.
int callExport(pcigrab_client_board *b, ExportNo which, int32_t x, int32_t y, int32_t z,
               const pcigrab_client_rect *rect, const uint8_t *table, size_t bytes, int32_t *result,
               uint8_t *back = nullptr)
{
    if (b == nullptr || result == nullptr)
        return fail(PCIGRAB_CLIENT_ERR_NULL, "an export call: board or result is null");
    bridge::Request q;
    q.op = bridge::Op::Call;
    q.board = b->id;
    q.number = static_cast<uint32_t>(which);
    q.arg[0] = x;
    q.arg[1] = y;
    q.arg[2] = z;
    // A null rect is not an error: the request then goes without hasRect being set here, and the
    // bridge can tell that from a rectangle of zeros.
    if (rect != nullptr) {
        q.hasRect = 1;
        q.rect = {rect->left, rect->top, rect->right, rect->bottom};
    }
    if (table != nullptr)
        q.bytes.assign(table, table + bytes);
    client::Answer a;
    if (int s = b->client->call(q, &a))
        return s;
    bridge::Reader r(a.body);
    const int32_t value = r.i32();
    // Read for every export, even those that have no table, because done() holds only once the
    // whole answer is consumed.
    const std::vector<uint8_t> after = r.blob(bridge::kLutBytes);
    if (!r.done())
        return fail(PCIGRAB_CLIENT_ERR_PROTOCOL, "the bridge's answer to an export call is malformed");
    // The smaller of the two sizes is copied: an answer longer than the caller's table must not
    // run past it, and a shorter one leaves the rest of the table as it was.
    if (back != nullptr && !after.empty())
        std::memcpy(back, after.data(), std::min(after.size(), bytes));
    *result = value;
    return PCIGRAB_CLIENT_OK;
}

} // namespace

extern "C" {

PCIGRAB_CLIENT_API int pcigrab_client_init_image_board(pcigrab_client_board *board, int32_t *result)
{
    // Every request carries three arguments; an export that takes fewer sends 0 in the others.
    return callExport(board, ExportNo::InitImageBoard, 0, 0, 0, nullptr, nullptr, 0, result);
}

PCIGRAB_CLIENT_API int pcigrab_client_exit_image_board(pcigrab_client_board *board, int32_t *result)
{
    return callExport(board, ExportNo::ExitImageBoard, 0, 0, 0, nullptr, nullptr, 0, result);
}

PCIGRAB_CLIENT_API int pcigrab_client_set_video_param(pcigrab_client_board *board, int32_t code, int32_t value,
                                                      int32_t *result)
{
    return callExport(board, ExportNo::SetVideoParam, code, value, 0, nullptr, nullptr, 0, result);
}

PCIGRAB_CLIENT_API int pcigrab_client_set_capture_param(pcigrab_client_board *board, int32_t code, int32_t value,
                                                        int32_t *result)
{
    return callExport(board, ExportNo::SetCaptureParam, code, value, 0, nullptr, nullptr, 0, result);
}

PCIGRAB_CLIENT_API int pcigrab_client_set_target_rect(pcigrab_client_board *board, int32_t target,
                                                      const pcigrab_client_rect *rect, int32_t *result)
{
    // rect may be null here, and callExport passes that on as a request without a rectangle.
    return callExport(board, ExportNo::SetTargetRect, target, 0, 0, rect, nullptr, 0, result);
}

PCIGRAB_CLIENT_API int pcigrab_client_capture_single_to(pcigrab_client_board *board, int32_t target, int32_t frame,
                                                        int32_t *result)
{
    return callExport(board, ExportNo::CaptureSingleTo, target, frame, 0, nullptr, nullptr, 0, result);
}

PCIGRAB_CLIENT_API int pcigrab_client_get_capture_status(pcigrab_client_board *board, int32_t *result)
{
    return callExport(board, ExportNo::GetCaptureStatus, 0, 0, 0, nullptr, nullptr, 0, result);
}

PCIGRAB_CLIENT_API int pcigrab_client_stop_capture(pcigrab_client_board *board, int32_t *result)
{
    return callExport(board, ExportNo::StopCapture, 0, 0, 0, nullptr, nullptr, 0, result);
}

PCIGRAB_CLIENT_API int pcigrab_client_capture_single_from(pcigrab_client_board *board, int32_t code, int32_t frame,
                                                          int32_t *result)
{
    return callExport(board, ExportNo::CaptureSingleFrom, code, frame, 0, nullptr, nullptr, 0, result);
}

PCIGRAB_CLIENT_API int pcigrab_client_transfer_frame(pcigrab_client_board *board, int32_t transfer_mode, int32_t target,
                                                     int32_t frame, int32_t *result)
{
    // The order matters, as the arguments travel by position only: mode, target, then frame.
    return callExport(board, ExportNo::TransferFrame, transfer_mode, target, frame, nullptr, nullptr, 0, result);
}

PCIGRAB_CLIENT_API int pcigrab_client_get_signal_param(pcigrab_client_board *board, int32_t code, int32_t *result)
{
    return callExport(board, ExportNo::GetSignalParam, code, 0, 0, nullptr, nullptr, 0, result);
}

PCIGRAB_CLIENT_API int pcigrab_client_wait_signal_event(pcigrab_client_board *board, int32_t code, uint32_t timeout_ms,
                                                        int32_t *result)
{
    // The cast keeps the bits, so a timeout of 0xFFFFFFFF travels as -1 and values from 0x80000000
    // up arrive as negative numbers.
    return callExport(board, ExportNo::WaitSignalEvent, code, static_cast<int32_t>(timeout_ms), 0, nullptr, nullptr, 0,
                      result);
}

// Sends a table to the driver and copies nothing back, even for a negative count;
// pcigrab_client_fill_out_lut_buffer is the one that returns entries. A null table is allowed and
// sends no bytes.
PCIGRAB_CLIENT_API int pcigrab_client_fill_out_lut(pcigrab_client_board *board, const uint8_t *table, size_t bytes,
                                                   int32_t start, int32_t count, int32_t *result)
{
    /* The driver counts the low 16 bits of count; a load reads that many
     * entries of the table. */
    const int32_t n = static_cast<int16_t>(static_cast<uint32_t>(count) & 0xFFFF);
    // The bytes a load will read: none for a negative count, and no more than 256 entries. A count
    // of 0x10010 has low bits 0x0010, so n is 16 and 48 bytes are needed; 300 is held to 256 and
    // needs 768; 0xFFFF becomes -1 and needs none.
    const size_t want = static_cast<size_t>(n < 0 ? 0 : (n > 256 ? 256 : n)) * 3;
    if (table != nullptr && (bytes < want || bytes > bridge::kLutBytes))
        return fail(PCIGRAB_CLIENT_ERR_RANGE, "pcigrab_client_fill_out_lut: a table of " + std::to_string(bytes) +
                                                  " bytes for " + std::to_string(n) +
                                                  " entries (3 bytes each, at most 768 bytes)");
    /* The third argument says whether the driver gets a table at all. */
    return callExport(board, ExportNo::FillOutLUT, start, count, table == nullptr ? 1 : 0, nullptr, table,
                      table != nullptr ? bytes : 0, result);
}

PCIGRAB_CLIENT_API int pcigrab_client_fill_out_lut_buffer(pcigrab_client_board *board, uint8_t *table, size_t bytes,
                                                          int32_t start, int32_t count, int32_t *result)
{
    // Unlike the function above this one refuses null, because the driver's entries need a place
    // to go.
    if (table == nullptr)
        return fail(PCIGRAB_CLIENT_ERR_NULL, "pcigrab_client_fill_out_lut_buffer: table is null");
    /* A read-back (a negative count) fills as many entries as a load reads. */
    const int32_t n = static_cast<int16_t>(static_cast<uint32_t>(count) & 0xFFFF);
    // n was widened to 32 bits, so even -32768 can be negated without overflow. A count of -16
    // gives 16 entries, and so a table of at least 48 bytes.
    const int32_t entries = n < 0 ? -n : n;
    const size_t want = static_cast<size_t>(entries > 256 ? 256 : entries) * 3;
    if (bytes < want || bytes > bridge::kLutBytes)
        return fail(PCIGRAB_CLIENT_ERR_RANGE, "pcigrab_client_fill_out_lut_buffer: a table of " +
                                                  std::to_string(bytes) + " bytes for " + std::to_string(n) +
                                                  " entries (3 bytes each, at most 768 bytes)");
    // The table is passed twice, as the bytes to send and as the place for the answer, so its
    // contents go out first and are then overwritten by what comes back. The 0 as third argument
    // says that there is a table.
    return callExport(board, ExportNo::FillOutLUT, start, count, 0, nullptr, table, bytes, result, table);
}

} // extern "C"
