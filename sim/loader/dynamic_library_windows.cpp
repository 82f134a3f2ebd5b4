/* The Windows loader: LoadLibraryExA and GetProcAddress. The driver's
 * imports from razade.dll are bound to this library when it loads. A DLL
 * and what it imports are looked for beside the program, beside the DLL
 * and in the system folder, never in the current folder or along PATH,
 * where anyone could have put a file of the same name. */
#include <windows.h>

#include "loader/dynamic_library.h"

namespace pcigrab::sim {

std::unique_ptr<DynamicLibrary> DynamicLibrary::open(const std::string &path, std::string *error)
{
    DWORD where = LOAD_LIBRARY_SEARCH_DEFAULT_DIRS;
    std::string file = path;
    if (path.find_first_of("\\/:") != std::string::npos) {
        // The DLL's own folder is searched only for a full path.
        char full[MAX_PATH];
        DWORD length = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
        if (length > 0 && length < sizeof full)
            file = full;
        where |= LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR;
    }
    HMODULE handle = LoadLibraryExA(file.c_str(), nullptr, where);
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
