/* The state of a board session, for the files that implement it. */
#ifndef PCIGRAB_TOOLS_BOARD_SESSION_IMPL_H
#define PCIGRAB_TOOLS_BOARD_SESSION_IMPL_H

#include <memory>

#include "board_checks.h"
#include "board_session.h"
#include "call_watchdog.h"
#include "host/virtual_board.h"
#include "loader/driver_loader.h"

namespace pcigrab::cli {

struct BoardSession::Impl {
    SessionConfig config;
    const PictureName *picture = nullptr;
    std::shared_ptr<const sim::PictureFile> file; /* when the picture is a file */
    std::shared_ptr<sim::VirtualBoard> board;
    std::unique_ptr<sim::DriverLoader> driver;
    DriverApi api{};
    DriverContext *ctx = nullptr;
    std::unique_ptr<CallWatchdog> watchdog;
};

} // namespace pcigrab::cli

#endif
