/*
 * Looks for the driver along a list of paths and binds its exports by name into one object, which
 * owns the loaded library and the function pointers taken from it. A path that does not load is
 * passed over for the next; one that loads but lacks an export ends the search with that error. A
 * separate helper finds the running program's folder.
 */
#include "server/driver_library.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <limits.h>
#include <unistd.h>
#endif

namespace pcigrab::bridge {

std::unique_ptr<DriverLibrary> DriverLibrary::load(const std::vector<std::string> &directories, std::string *error)
{
    std::vector<std::string> candidates;
    // An empty directory would turn into "/" plus the name, a path at the root, so it is skipped.
    for (const std::string &dir : directories)
        if (!dir.empty())
            candidates.push_back(dir + "/" + kName);
    candidates.push_back(kName);
    std::string first;
    for (const std::string &path : candidates) {
        /* The loader of the virtual host's: on Windows it looks beside the
         * program, the DLL and in the system folder only. */
        std::string why;
        std::unique_ptr<sim::DynamicLibrary> library = sim::DynamicLibrary::open(path, &why);
        if (library == nullptr) {
            // Keeps the earliest reason given, so later failures do not replace it in the final
            // message.
            if (first.empty())
                first = why;
            continue;
        }
        std::unique_ptr<DriverLibrary> lib(new DriverLibrary());
        lib->path_ = path;
        // Taken before the move: the library object stays where it is when its ownership passes to
        // lib, so l remains valid for the lookups.
        const sim::DynamicLibrary &l = *library;
        lib->library_ = std::move(library);
#define PCIGRAB_BRIDGE_TAKE(result, name, params, args)                                                                \
    lib->name = reinterpret_cast<name##Fn>(l.symbol(#name));                                                           \
    if (lib->name == nullptr) {                                                                                        \
        *error = path + " does not export " #name;                                                                     \
        return nullptr;                                                                                                \
    }
        PCIGRAB_EXPORTS(PCIGRAB_BRIDGE_TAKE)
#undef PCIGRAB_BRIDGE_TAKE
        return lib;
    }
    *error = "the driver " + std::string(kName) + " cannot be loaded: " + first;
    return nullptr;
}

std::string programDirectory()
{
#if defined(_WIN32)
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return {};
    std::string p(path, n);
    const size_t slash = p.find_last_of("\\/");
#else
    char path[PATH_MAX];
    // readlink adds no terminator, so the string is built from n.
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return {};
    std::string p(path, static_cast<size_t>(n));
    const size_t slash = p.rfind('/');
#endif
    return slash == std::string::npos ? std::string() : p.substr(0, slash);
}

} // namespace pcigrab::bridge
