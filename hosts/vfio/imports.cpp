/* The driver's five host operations, served by the VFIO host. */
#include "hosts/vfio/vfio_host.h"
#include "pcigrab/host.h"

using pcigrab::hosts::VfioHost;

extern "C" {

PCIGRAB_HOST_API uint32_t PCI_Input32(uint16_t loc, uint16_t reg)
{
    return VfioHost::instance().pciInput(loc, reg);
}

// The 0 is fixed and tells the driver nothing about whether the board took the write.
PCIGRAB_HOST_API int32_t PCI_Output32(uint16_t loc, uint16_t reg, uint32_t value)
{
    VfioHost::instance().pciOutput(loc, reg, value);
    return 0;
}

// Returns 0 for arming and disarming alike.
PCIGRAB_HOST_API int32_t SetIRQNum(uint16_t mode, TransferBlock *block)
{
    VfioHost::instance().setIrqNum(mode, block);
    return 0;
}

PCIGRAB_HOST_API void ZizirUv(uint32_t ms)
{
    VfioHost::instance().sleepMs(ms);
}

// The value is 32 bits wide, so take intervals by unsigned subtraction.
PCIGRAB_HOST_API uint32_t RavIzadAdiriDu(void)
{
    return VfioHost::instance().tickMs();
}

} // extern "C"
