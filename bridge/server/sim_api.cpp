/*
 * Gives the bridge its table of virtual board functions, the pcigrab_sim_ exports. On Windows the
 * table is filled at run time from razade.dll, loaded once on first use; elsewhere it is a
 * constant of functions linked into the program. Both are generated from the one list
 * PCIGRAB_BRIDGE_SIM_FUNCTIONS, so a function added there reaches both.
 */
#include "server/sim_api.h"

#if defined(_WIN32)
#include <windows.h>

#include "server/driver_library.h"
#endif

namespace pcigrab::bridge {

namespace {

#if defined(_WIN32)
// Has three outcomes: no module; a module with complete false, a host library lacking some
// pcigrab_sim_ function; and a module with a full table. error tells why in the first two.
struct Loaded {
    HMODULE module = nullptr;
    std::string error;
    SimApi api;
    bool complete = false;
};

/* Only the file beside the program, and what it imports only from beside
 * it and the system folder. */
Loaded load()
{
    Loaded l;
    const std::string dir = programDirectory();
    if (dir.empty()) {
        l.error = "the bridge's folder cannot be told, so razade.dll is not loaded";
        return l;
    }
    const std::string path = dir + "\\razade.dll";
    l.module = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (l.module == nullptr) {
        l.error = path + ": cannot be loaded (error " + std::to_string(GetLastError()) + ")";
        return l;
    }
    // Assumed complete until an export is missing. The first one missing clears the flag and sets
    // the error; later ones leave that text alone.
    l.complete = true;
#define PCIGRAB_BRIDGE_SIM_TAKE(name)                                                                                  \
    l.api.name = reinterpret_cast<decltype(l.api.name)>(                                                               \
        reinterpret_cast<void *>(GetProcAddress(l.module, "pcigrab_sim_" #name)));                                     \
    if (l.complete && l.api.name == nullptr) {                                                                         \
        l.complete = false;                                                                                            \
        l.error = path + " is a host library without the virtual board (no pcigrab_sim_" #name ")";                    \
    }
    PCIGRAB_BRIDGE_SIM_FUNCTIONS(PCIGRAB_BRIDGE_SIM_TAKE)
#undef PCIGRAB_BRIDGE_SIM_TAKE
    return l;
}

// The static local makes the load happen once, even when threads race to it. A failure is kept as
// well: later calls repeat its reason without trying again.
const Loaded &loaded()
{
    static const Loaded l = load();
    return l;
}
#else
const SimApi linked = {
#define PCIGRAB_BRIDGE_SIM_LINKED(name) &pcigrab_sim_##name,
    PCIGRAB_BRIDGE_SIM_FUNCTIONS(PCIGRAB_BRIDGE_SIM_LINKED)
#undef PCIGRAB_BRIDGE_SIM_LINKED
};
#endif

} // namespace

#if defined(_WIN32)
// Succeeds even when the virtual board's functions are absent, since only the module matters here;
// why is written only on failure.
void *hostLibrary(std::string *why)
{
    const Loaded &l = loaded();
    if (l.module == nullptr && why != nullptr)
        *why = l.error;
    return reinterpret_cast<void *>(l.module);
}

// Hands out the table only when every function was found, so a caller need not test single
// pointers.
const SimApi *simApi(std::string *why)
{
    const Loaded &l = loaded();
    if (!l.complete) {
        if (why != nullptr)
            *why = l.error;
        return nullptr;
    }
    return &l.api;
}
#else
const SimApi *simApi(std::string *)
{
    return &linked;
}
#endif

} // namespace pcigrab::bridge
