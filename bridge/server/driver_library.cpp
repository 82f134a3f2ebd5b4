#include "server/driver_library.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>
#endif

namespace pcigrab::bridge {

namespace {

#if defined(_WIN32)
/* A DLL and what it imports are looked for beside the program, beside the
 * DLL (for a full path) and in the system folder, never in the current
 * folder or along PATH, where anyone could have put a file of that name. */
void *openLibrary(const std::string &path, std::string *error)
{
    DWORD where = LOAD_LIBRARY_SEARCH_DEFAULT_DIRS;
    std::string file = path;
    if (path.find_first_of("\\/:") != std::string::npos) {
        char full[MAX_PATH];
        DWORD length = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
        if (length > 0 && length < sizeof full)
            file = full;
        where |= LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR;
    }
    HMODULE h = LoadLibraryExA(file.c_str(), nullptr, where);
    if (h == nullptr)
        *error = path + ": cannot be loaded (error " + std::to_string(GetLastError()) + ")";
    return reinterpret_cast<void *>(h);
}
void *symbolOf(void *h, const char *name)
{
    return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(h), name));
}
void closeLibrary(void *h)
{
    FreeLibrary(static_cast<HMODULE>(h));
}
#else
void *openLibrary(const std::string &path, std::string *error)
{
    void *h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) {
        const char *why = dlerror();
        *error = why ? why : path + ": cannot be loaded";
    }
    return h;
}
void *symbolOf(void *h, const char *name)
{
    return dlsym(h, name);
}
void closeLibrary(void *h)
{
    dlclose(h);
}
#endif

} // namespace

std::unique_ptr<DriverLibrary> DriverLibrary::load(const std::vector<std::string> &directories, std::string *error)
{
    std::vector<std::string> candidates;
    for (const std::string &dir : directories)
        if (!dir.empty())
            candidates.push_back(dir + "/" + kName);
    candidates.push_back(kName);
    std::string first;
    for (const std::string &path : candidates) {
        std::string why;
        void *h = openLibrary(path, &why);
        if (h == nullptr) {
            if (first.empty())
                first = why;
            continue;
        }
        std::unique_ptr<DriverLibrary> lib(new DriverLibrary());
        lib->handle_ = h;
        lib->path_ = path;
#define PCIGRAB_BRIDGE_TAKE(result, name, params, args)                                                                \
    lib->name = reinterpret_cast<name##Fn>(symbolOf(h, #name));                                                        \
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

DriverLibrary::~DriverLibrary()
{
    if (handle_ != nullptr)
        closeLibrary(handle_);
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
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return {};
    std::string p(path, static_cast<size_t>(n));
    const size_t slash = p.rfind('/');
#endif
    return slash == std::string::npos ? std::string() : p.substr(0, slash);
}

} // namespace pcigrab::bridge
