/* The Windows loader: LoadLibraryA and GetProcAddress. The driver's
 * imports from razade.dll are bound to this library when it loads. */
#include <windows.h>

#include "loader/dynamic_library.h"

namespace pcigrab::sim {

std::unique_ptr<DynamicLibrary> DynamicLibrary::open(const std::string &path, std::string *error)
{
    HMODULE handle = LoadLibraryA(path.c_str());
    if (handle == nullptr) {
        if (error != nullptr)
            *error = "cannot open " + path + " (error " + std::to_string(GetLastError()) + ")";
        return nullptr;
    }
    return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(reinterpret_cast<void *>(handle)));
}

DynamicLibrary::~DynamicLibrary()
{
    FreeLibrary(reinterpret_cast<HMODULE>(handle_));
}

void *DynamicLibrary::symbol(const char *name) const
{
    return reinterpret_cast<void *>(GetProcAddress(reinterpret_cast<HMODULE>(handle_), name));
}

} // namespace pcigrab::sim
