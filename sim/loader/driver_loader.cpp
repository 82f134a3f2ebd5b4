#include "loader/driver_loader.h"

#include <cstdlib>

#if defined(_WIN32)
#include "host/virtual_host.h"
#endif

namespace pcigrab::sim {

namespace {

bool hasDirectory(const std::string &name)
{
    return name.find('/') != std::string::npos || name.find('\\') != std::string::npos;
}

std::string join(const std::string &dir, const std::string &name)
{
    // An empty directory leaves the name bare; adding the slash would turn it into a path at the
    // root.
    if (dir.empty())
        return name;
    const char last = dir.back();
    return (last == '/' || last == '\\') ? dir + name : dir + "/" + name;
}

template <typename Fn> bool take(const DynamicLibrary &lib, const char *name, Fn *slot, std::string *error)
{
    *slot = reinterpret_cast<Fn>(lib.symbol(name));
    if (*slot == nullptr && error != nullptr)
        *error = std::string("the driver does not export ") + name;
    return *slot != nullptr;
}

} // namespace

std::unique_ptr<DriverLoader> DriverLoader::load(const std::string &name, std::string *error,
                                                 const std::vector<std::string> &directories)
{
    std::vector<std::string> candidates;
    if (hasDirectory(name)) {
        candidates.push_back(name);
    } else {
        for (const std::string &dir : directories)
            candidates.push_back(join(dir, name));
        if (const char *env = std::getenv(kDirectoryVariable))
            if (*env != '\0')
                candidates.push_back(join(env, name));
        candidates.push_back(name);
    }

    std::string firstError;
    for (const std::string &path : candidates) {
        std::string message;
        std::unique_ptr<DynamicLibrary> lib = DynamicLibrary::open(path, &message);
        if (lib == nullptr) {
            if (firstError.empty())
                firstError = message;
            continue;
        }
        std::unique_ptr<DriverLoader> driver(new DriverLoader());
        driver->library_ = std::move(lib);
        driver->path_ = path;
        if (!driver->bind(error))
            return nullptr;
#if defined(_WIN32)
        if (bindDriverServices(driver->library_->handle()) < 0) {
            if (error != nullptr)
                *error = "cannot bind the Windows services of " + path + " to the virtual host";
            return nullptr;
        }
#endif
        return driver;
    }
    if (error != nullptr)
        *error = firstError;
    return nullptr;
}

bool DriverLoader::bind(std::string *error)
{
    const DynamicLibrary &lib = *library_;
#define PCIGRAB_TAKE_EXPORT(result, name, params, args) &&take(lib, #name, &name, error)
    // Expands to true && take(...) && take(...), so the first missing export stops the chain and
    // is the one named in *error.
    return true PCIGRAB_EXPORTS(PCIGRAB_TAKE_EXPORT);
#undef PCIGRAB_TAKE_EXPORT
}

} // namespace pcigrab::sim
