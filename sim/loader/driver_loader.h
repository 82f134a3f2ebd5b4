/* Loads the driver as the host library does: by name, at run time, and
 * takes its thirteen exports by name. The driver is never linked in; its
 * imports are served by whatever the process has loaded (the virtual host).
 *
 *   std::string error;
 *   auto driver = DriverLoader::load(DriverLoader::kDefaultName, &error);
 *   DriverContext *ctx = driver->InitImageBoard(&board->info());
 */
#ifndef PCIGRAB_SIM_DRIVER_LOADER_H
#define PCIGRAB_SIM_DRIVER_LOADER_H

#include <memory>
#include <string>
#include <vector>

#include "common/dynamic_library.h"
#include "pcigrab/link_contract.h"
#include "pcigrab/pcigrab.h"

namespace pcigrab::sim {

class DriverLoader {
  public:
#if defined(_WIN32)
    static constexpr const char *kDefaultName = "pcigrab.dll";
#else
    static constexpr const char *kDefaultName = "libpcigrab.so";
#endif
    /* Environment variable naming a directory searched first. */
    static constexpr const char *kDirectoryVariable = "PCIGRAB_DRIVER_DIR";

    /* Opens `name`: a path with a directory is used as it stands; a bare
     * name is looked for in `directories`, then in $PCIGRAB_DRIVER_DIR,
     * then where the system loader looks. Null, with a message in *error,
     * when the library cannot be opened or lacks one of the exports. */
    static std::unique_ptr<DriverLoader> load(const std::string &name, std::string *error = nullptr,
                                              const std::vector<std::string> &directories = {});

    const std::string &path() const
    {
        return path_;
    }

    /* The thirteen exports, called as the functions themselves. */
#define PCIGRAB_LOADED_EXPORT(result, name, params, args) name##Fn name = nullptr;
    PCIGRAB_EXPORTS(PCIGRAB_LOADED_EXPORT)
#undef PCIGRAB_LOADED_EXPORT

  private:
    DriverLoader() = default;
    bool bind(std::string *error);

    std::unique_ptr<DynamicLibrary> library_;
    std::string path_;
};

} // namespace pcigrab::sim

#endif
