/* A board that a client holds: the host's board, the driver context open
 * on it, its stream, and the lock that makes every use of it one at a
 * time (the client's requests and the stream's thread). */
#ifndef PCIGRAB_BRIDGE_OPEN_BOARD_H
#define PCIGRAB_BRIDGE_OPEN_BOARD_H

#include <memory>
#include <mutex>
#include <string>

#include "pcigrab/pcigrab.h"
#include "server/host_backend.h"

namespace pcigrab::bridge {

class Stream;

struct OpenBoard {
    std::string name;
    std::unique_ptr<HostBoard> host;
    DriverContext *ctx = nullptr;
    std::mutex lock;
    std::unique_ptr<Stream> stream;
    int clock = PCIGRAB_CLIENT_CLOCK_VIRTUAL;
    /* The last export the client called during the stream that ends an
     * acquisition ("StopCapture", "GetSignalParam(3)", ...); "" if none. */
    std::string stoppedBy;
};

} // namespace pcigrab::bridge

#endif
