/* The driver's eleven imports, served by the virtual host for every virtual
 * board of the process: on Linux all eleven; on Windows the five host
 * operations (this library is then the host library), and the six Windows
 * services through the driver's import table, rebound to the stand-ins
 * below once it is loaded (bindDriverServices), so that its tick is the
 * session's and its memory and mutexes are counted as on Linux. The five
 * operations are rebound there as well, to this module's own: a program
 * that links the virtual host in shares one host with its driver. */
#include "host/virtual_host.h"
#include "pcigrab/host.h"
#include "pcigrab/link_contract.h"

#if defined(_WIN32)
#include <windows.h>

#include "common/dynamic_library.h"
#endif

using pcigrab::sim::VirtualHost;

/* On Linux the definitions give way to a program's own: one that links the
 * virtual host in may bring host operations of its own (the VFIO tests
 * send each call to the virtual or to the VFIO host). */
#if defined(_WIN32)
#define PCIGRAB_SIM_IMPORT PCIGRAB_HOST_API
#else
#define PCIGRAB_SIM_IMPORT PCIGRAB_HOST_API __attribute__((weak))
#endif

extern "C" {

PCIGRAB_SIM_IMPORT uint32_t PCIGRAB_CALL PCI_Input32(uint16_t loc, uint16_t reg)
{
    return VirtualHost::instance().pciInput(loc, reg);
}

PCIGRAB_SIM_IMPORT int32_t PCIGRAB_CALL PCI_Output32(uint16_t loc, uint16_t reg, uint32_t value)
{
    VirtualHost::instance().pciOutput(loc, reg, value);
    return 0;
}

PCIGRAB_SIM_IMPORT int32_t PCIGRAB_CALL SetIRQNum(uint16_t mode, TransferBlock *block)
{
    VirtualHost::instance().setIrqNum(mode, block);
    return 0;
}

PCIGRAB_SIM_IMPORT void PCIGRAB_CALL ZizirUv(uint32_t ms)
{
    VirtualHost::instance().sleepMs(ms);
}

PCIGRAB_SIM_IMPORT uint32_t PCIGRAB_CALL RavIzadAdiriDu(void)
{
    return VirtualHost::instance().hostTick();
}

#if !defined(_WIN32)
PCIGRAB_SIM_IMPORT void *GlobalAlloc(uint32_t flags, uint32_t bytes)
{
    return VirtualHost::instance().globalAlloc(flags, bytes);
}

PCIGRAB_SIM_IMPORT void *GlobalFree(void *mem)
{
    return VirtualHost::instance().globalFree(mem);
}

PCIGRAB_SIM_IMPORT void *CreateMutexA(void *, int32_t, const char *)
{
    return VirtualHost::instance().createMutex();
}

PCIGRAB_SIM_IMPORT int32_t CloseHandle(void *handle)
{
    return VirtualHost::instance().closeHandle(handle);
}

PCIGRAB_SIM_IMPORT int32_t SetRect(Rect *rect, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    return VirtualHost::instance().setRect(rect, left, top, right, bottom);
}

PCIGRAB_SIM_IMPORT uint32_t GetTickCount(void)
{
    return VirtualHost::instance().systemTick();
}
#endif

} // extern "C"

#if defined(_WIN32)
namespace pcigrab::sim {

namespace {

/* The six services with the system's calling convention, for the driver's
 * import table. */
void *WINAPI virtualGlobalAlloc(uint32_t flags, uint32_t bytes)
{
    return VirtualHost::instance().globalAlloc(flags, bytes);
}

void *WINAPI virtualGlobalFree(void *mem)
{
    return VirtualHost::instance().globalFree(mem);
}

void *WINAPI virtualCreateMutexA(void *, int32_t, const char *)
{
    return VirtualHost::instance().createMutex();
}

int32_t WINAPI virtualCloseHandle(void *handle)
{
    return VirtualHost::instance().closeHandle(handle);
}

int32_t WINAPI virtualSetRect(Rect *rect, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    return VirtualHost::instance().setRect(rect, left, top, right, bottom);
}

uint32_t WINAPI virtualGetTickCount(void)
{
    return VirtualHost::instance().systemTick();
}

const ImportBinding kServices[] = {
    {"kernel32.dll", "GlobalAlloc", reinterpret_cast<void *>(&virtualGlobalAlloc)},
    {"kernel32.dll", "GlobalFree", reinterpret_cast<void *>(&virtualGlobalFree)},
    {"kernel32.dll", "CreateMutexA", reinterpret_cast<void *>(&virtualCreateMutexA)},
    {"kernel32.dll", "CloseHandle", reinterpret_cast<void *>(&virtualCloseHandle)},
    {"kernel32.dll", "GetTickCount", reinterpret_cast<void *>(&virtualGetTickCount)},
    {"user32.dll", "SetRect", reinterpret_cast<void *>(&virtualSetRect)},
};

/* The host operations too: in a program with the virtual host linked in,
 * the driver then calls the program's host, not razade.dll's. */
#define PCIGRAB_SIM_BINDING(result, name, params, args) {"razade.dll", #name, reinterpret_cast<void *>(&name)},
const ImportBinding kHostOperations[] = {PCIGRAB_HOST_IMPORTS(PCIGRAB_SIM_BINDING)};
#undef PCIGRAB_SIM_BINDING

} // namespace

int bindDriverServices(void *module)
{
    const int services = bindImports(module, kServices, sizeof kServices / sizeof kServices[0]);
    if (services < 0)
        return -1;
    const int operations = bindImports(module, kHostOperations, sizeof kHostOperations / sizeof kHostOperations[0]);
    return operations < 0 ? -1 : services + operations;
}

int bindLoadedDriverServices()
{
    HMODULE driver = GetModuleHandleA("pcigrab.dll");
    return driver != nullptr ? bindDriverServices(reinterpret_cast<void *>(driver)) : 0;
}

} // namespace pcigrab::sim
#endif
