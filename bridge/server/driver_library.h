/* The driver, loaded by name as every host loads it, with its thirteen
 * exports taken by name. Its imports are served by the host library that
 * the bridge has loaded before it. */
#ifndef PCIGRAB_BRIDGE_DRIVER_LIBRARY_H
#define PCIGRAB_BRIDGE_DRIVER_LIBRARY_H

#include <memory>
#include <string>
#include <vector>

#include "common/dynamic_library.h"
#include "pcigrab/link_contract.h"
#include "pcigrab/pcigrab.h"

namespace pcigrab::bridge {

class DriverLibrary {
  public:
#if defined(_WIN32)
    static constexpr const char *kName = "pcigrab.dll";
#else
    static constexpr const char *kName = "libpcigrab.so";
#endif
    /* Tries each directory in turn, then the system loader's search. Null,
     * with the reason, when no candidate loads with all thirteen exports. */
    static std::unique_ptr<DriverLibrary> load(const std::vector<std::string> &directories, std::string *error);

    const std::string &path() const
    {
        return path_;
    }

#define PCIGRAB_BRIDGE_EXPORT(result, name, params, args) name##Fn name = nullptr;
    PCIGRAB_EXPORTS(PCIGRAB_BRIDGE_EXPORT)
#undef PCIGRAB_BRIDGE_EXPORT

  private:
    DriverLibrary() = default;
    std::unique_ptr<sim::DynamicLibrary> library_;
    std::string path_;
};

/* The directory of the running program ("" when it cannot be told). */
std::string programDirectory();

} // namespace pcigrab::bridge

#endif
