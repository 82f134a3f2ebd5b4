/* The thirteen exports called on a board's context in the bridge, each
 * call written into the board's trace with its arguments and result. The
 * caller holds the board's lock. */
#ifndef PCIGRAB_BRIDGE_EXPORT_CALLS_H
#define PCIGRAB_BRIDGE_EXPORT_CALLS_H

#include <cstdint>
#include <vector>

#include "protocol/requests.h"
#include "server/driver_library.h"
#include "server/open_board.h"

namespace pcigrab::bridge {

struct ExportArgs {
    ExportNo which = ExportNo::InitImageBoard;
    int32_t a = 0, b = 0, c = 0;
    const Rect *rect = nullptr;
    uint8_t *table = nullptr;
};

/* Calls one export. InitImageBoard's result is 1 when it gave a context,
 * which the board then keeps; ExitImageBoard drops the context. */
int32_t callExport(DriverLibrary &driver, OpenBoard &board, const ExportArgs &args);

const char *exportName(ExportNo which);

} // namespace pcigrab::bridge

#endif
