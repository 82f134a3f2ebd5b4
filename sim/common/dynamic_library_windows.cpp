/* The Windows loader: LoadLibraryExA and GetProcAddress. The driver's
 * imports from razade.dll are bound to this library when it loads; its
 * imports of the system's DLLs are rebound by bindImports. A DLL and what
 * it imports are looked for beside the program, beside the DLL and in the
 * system folder, never in the current folder or along PATH, where anyone
 * could have put a file of the same name. */
#include <windows.h>

#include <cstring>

#include "common/dynamic_library.h"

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

namespace {

const ImportBinding *findBinding(const char *dll, const char *name, const ImportBinding *bindings, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (_stricmp(bindings[i].dll, dll) == 0 && std::strcmp(bindings[i].name, name) == 0)
            return &bindings[i];
    return nullptr;
}

/* One entry of the import address table, written through a page made
 * writable for the store. */
bool writeEntry(IMAGE_THUNK_DATA32 *entry, void *function)
{
    DWORD old = 0;
    if (!VirtualProtect(&entry->u1.Function, sizeof entry->u1.Function, PAGE_READWRITE, &old))
        return false;
    entry->u1.Function = static_cast<DWORD>(reinterpret_cast<uintptr_t>(function));
    DWORD unused = 0;
    VirtualProtect(&entry->u1.Function, sizeof entry->u1.Function, old, &unused);
    FlushInstructionCache(GetCurrentProcess(), &entry->u1.Function, sizeof entry->u1.Function);
    return true;
}

} // namespace

int bindImports(void *module, const ImportBinding *bindings, size_t count)
{
    auto *base = static_cast<uint8_t *>(module);
    if (base == nullptr)
        return -1;
    const auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE)
        return -1;
    const auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS32 *>(base + dos->e_lfanew);
    if (nt->Signature != IMAGE_NT_SIGNATURE || nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC)
        return -1;
    const IMAGE_DATA_DIRECTORY &dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (dir.VirtualAddress == 0)
        return 0;
    int bound = 0;
    for (auto *d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR *>(base + dir.VirtualAddress); d->Name != 0; ++d) {
        const char *dll = reinterpret_cast<const char *>(base + d->Name);
        /* The names come from the lookup table; the address table beside
         * it holds what the loader bound. */
        const DWORD lookup = d->OriginalFirstThunk != 0 ? d->OriginalFirstThunk : d->FirstThunk;
        auto *names = reinterpret_cast<IMAGE_THUNK_DATA32 *>(base + lookup);
        auto *addresses = reinterpret_cast<IMAGE_THUNK_DATA32 *>(base + d->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++addresses) {
            if (IMAGE_SNAP_BY_ORDINAL32(names->u1.Ordinal))
                continue;
            const auto *byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME *>(base + names->u1.AddressOfData);
            const ImportBinding *b = findBinding(dll, reinterpret_cast<const char *>(byName->Name), bindings, count);
            if (b == nullptr)
                continue;
            if (!writeEntry(addresses, b->function))
                return -1;
            ++bound;
        }
    }
    return bound;
}

} // namespace pcigrab::sim
