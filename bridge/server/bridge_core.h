/* What all of a bridge's clients share: the driver, the host back ends and
 * which client holds which board. */
#ifndef PCIGRAB_BRIDGE_BRIDGE_CORE_H
#define PCIGRAB_BRIDGE_BRIDGE_CORE_H

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "server/driver_library.h"
#include "server/host_backend.h"

namespace pcigrab::bridge {

struct BridgeOptions {
    std::vector<std::string> driverDirs;
    std::string traceDir; /* empty: no trace files */
    bool privateBridge = false;
};

class BridgeCore {
  public:
    BridgeCore(BridgeOptions options, std::unique_ptr<DriverLibrary> driver);

    const BridgeOptions &options() const { return options_; }
    DriverLibrary &driver() { return *driver_; }
    std::string boardNames() const;
    std::string hostNames() const;

    /* Takes the board a name gives for owner; the one name of the board in
     * *canonical. PCIGRAB_CLIENT_ERR_BUSY when another owner holds it. */
    Outcome take(const std::string &name, const void *owner, std::string *canonical, std::unique_ptr<HostBoard> *board);
    void give(const std::string &canonical);

  private:
    HostBackend *backendOf(const std::string &name, std::string *address) const;

    BridgeOptions options_;
    std::unique_ptr<DriverLibrary> driver_;
    std::vector<std::unique_ptr<HostBackend>> backends_;
    mutable std::mutex mutex_;
    std::map<std::string, const void *> owners_;
    /* Why there are no sim: boards (Windows, a host library of real boards). */
    std::string noVirtualHost_;
};

} // namespace pcigrab::bridge

#endif
