/* The driver's eleven imports, served by the virtual host for every virtual
 * board of the process: on Linux all eleven; on Windows the five host
 * operations (this library is then the host library), while the driver
 * takes the six Windows services from the system. */
#include "host/virtual_host.h"
#include "pcigrab/host.h"

using pcigrab::sim::VirtualHost;

extern "C" {

PCIGRAB_HOST_API uint32_t PCIGRAB_CALL PCI_Input32(uint16_t loc, uint16_t reg)
{
    return VirtualHost::instance().pciInput(loc, reg);
}

PCIGRAB_HOST_API int32_t PCIGRAB_CALL PCI_Output32(uint16_t loc, uint16_t reg, uint32_t value)
{
    VirtualHost::instance().pciOutput(loc, reg, value);
    return 0;
}

PCIGRAB_HOST_API int32_t PCIGRAB_CALL SetIRQNum(uint16_t mode, TransferBlock *block)
{
    VirtualHost::instance().setIrqNum(mode, block);
    return 0;
}

PCIGRAB_HOST_API void PCIGRAB_CALL ZizirUv(uint32_t ms)
{
    VirtualHost::instance().sleepMs(ms);
}

PCIGRAB_HOST_API uint32_t PCIGRAB_CALL RavIzadAdiriDu(void)
{
    return VirtualHost::instance().hostTick();
}

#if !defined(_WIN32)
PCIGRAB_HOST_API void *GlobalAlloc(uint32_t flags, uint32_t bytes)
{
    return VirtualHost::instance().globalAlloc(flags, bytes);
}

PCIGRAB_HOST_API void *GlobalFree(void *mem)
{
    return VirtualHost::instance().globalFree(mem);
}

PCIGRAB_HOST_API void *CreateMutexA(void *, int32_t, const char *)
{
    return VirtualHost::instance().createMutex();
}

PCIGRAB_HOST_API int32_t CloseHandle(void *handle)
{
    return VirtualHost::instance().closeHandle(handle);
}

PCIGRAB_HOST_API int32_t SetRect(Rect *rect, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    return VirtualHost::instance().setRect(rect, left, top, right, bottom);
}

PCIGRAB_HOST_API uint32_t GetTickCount(void)
{
    return VirtualHost::instance().systemTick();
}
#endif

} // extern "C"
