/* The state of a board session, for the files that implement it. */
#ifndef PCIGRAB_TOOLS_BOARD_SESSION_IMPL_H
#define PCIGRAB_TOOLS_BOARD_SESSION_IMPL_H

#include <memory>
#include <mutex>
#include <optional>

#include "board_checks.h"
#include "board_session.h"
#include "call_watchdog.h"
#include "host/frame_check.h"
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
    std::mutex slotsMutex;
    sim::SlotIndexes slots;

    /* The last field of the latest acquisition into a frame slot, as the
     * frame view of the C interface counts them; none before the first. */
    std::optional<sim::FieldTransfer> lastFieldIn(const sim::FrameSlot &slot)
    {
        std::lock_guard<std::mutex> lock(slotsMutex);
        const sim::FieldTransfer *last = slots.follow(*board, slot).last();
        return last != nullptr ? std::optional<sim::FieldTransfer>(*last) : std::nullopt;
    }
};

} // namespace pcigrab::cli

#endif
