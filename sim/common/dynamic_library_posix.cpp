#include <dlfcn.h>

#include "common/dynamic_library.h"

namespace pcigrab::sim {

std::unique_ptr<DynamicLibrary> DynamicLibrary::open(const std::string &path, std::string *error)
{
    /* RTLD_LOCAL: the driver's names stay its own; its undefined imports
     * are resolved against the process, where the virtual host is. */
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        if (error != nullptr) {
            const char *message = dlerror();
            *error = message != nullptr ? message : "cannot open " + path;
        }
        return nullptr;
    }
    return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(handle));
}

DynamicLibrary::~DynamicLibrary()
{
    dlclose(handle_);
}

void *DynamicLibrary::symbol(const char *name) const
{
    return dlsym(handle_, name);
}

} // namespace pcigrab::sim
