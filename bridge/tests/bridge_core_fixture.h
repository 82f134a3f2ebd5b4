/* The bridge's core over the driver of this build, for the tests that run
 * the bridge's sessions in-process. */
#ifndef PCIGRAB_BRIDGE_TESTS_BRIDGE_CORE_FIXTURE_H
#define PCIGRAB_BRIDGE_TESTS_BRIDGE_CORE_FIXTURE_H

#include <string>

#include "server/bridge_core.h"

namespace pcigrab::bridge {

/* A new core, or null with the reason. */
inline BridgeCore *newBridgeCore(std::string *error)
{
    auto driver = DriverLibrary::load({PCIGRAB_DRIVER_DIR}, error);
    return driver == nullptr ? nullptr : new BridgeCore(BridgeOptions{}, std::move(driver));
}

} // namespace pcigrab::bridge

#endif
