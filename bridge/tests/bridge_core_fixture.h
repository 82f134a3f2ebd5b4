/* The bridge's core over the driver of this build, for the tests that run
 * the bridge's sessions in-process. */
#ifndef PCIGRAB_BRIDGE_TESTS_BRIDGE_CORE_FIXTURE_H
#define PCIGRAB_BRIDGE_TESTS_BRIDGE_CORE_FIXTURE_H

#include <gtest/gtest.h>

#include <string>

#include "server/bridge_core.h"

namespace pcigrab::bridge {

/* A suite of tests sharing one core. */
class BridgeCoreTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        std::string error;
        auto driver = DriverLibrary::load({PCIGRAB_DRIVER_DIR}, &error);
        ASSERT_NE(driver, nullptr) << error;
        core_ = new BridgeCore(BridgeOptions{}, std::move(driver));
    }
    static void TearDownTestSuite()
    {
        delete core_;
        core_ = nullptr;
    }
    static inline BridgeCore *core_ = nullptr;
};

} // namespace pcigrab::bridge

#endif
