/*
 * Defines the host functions that the driver imports and forwards each call to the virtual host or
 * the VFIO host, as currentHost says at that moment. The choice is made anew on every call, so a
 * test sets currentHost before it opens a board and leaves it alone until that board is closed;
 * otherwise the calls of one board would be split between two hosts.
 */
#include "host_dispatch.h"

#include "host/virtual_host.h"
#include "hosts/vfio/vfio_host.h"
#include "pcigrab/host.h"

using pcigrab::hosts::VfioHost;
using pcigrab::sim::VirtualHost;

namespace vfiotest {

std::atomic<HostKind> currentHost{HostKind::Virtual};

namespace {

bool onVfio()
{
    return currentHost.load() == HostKind::Vfio;
}

} // namespace

} // namespace vfiotest

using vfiotest::onVfio;

extern "C" {

PCIGRAB_HOST_API uint32_t PCI_Input32(uint16_t loc, uint16_t reg)
{
    return onVfio() ? VfioHost::instance().pciInput(loc, reg) : VirtualHost::instance().pciInput(loc, reg);
}

PCIGRAB_HOST_API int32_t PCI_Output32(uint16_t loc, uint16_t reg, uint32_t value)
{
    if (onVfio())
        VfioHost::instance().pciOutput(loc, reg, value);
    else
        VirtualHost::instance().pciOutput(loc, reg, value);
    // The result is 0 on both hosts, whatever became of the write.
    return 0;
}

PCIGRAB_HOST_API int32_t SetIRQNum(uint16_t mode, TransferBlock *block)
{
    if (onVfio())
        VfioHost::instance().setIrqNum(mode, block);
    else
        VirtualHost::instance().setIrqNum(mode, block);
    return 0;
}

PCIGRAB_HOST_API void ZizirUv(uint32_t ms)
{
    if (onVfio())
        VfioHost::instance().sleepMs(ms);
    else
        VirtualHost::instance().sleepMs(ms);
}

PCIGRAB_HOST_API uint32_t RavIzadAdiriDu(void)
{
    // The virtual host keeps this tick apart from the system tick below; the VFIO host answers
    // both from one clock.
    return onVfio() ? VfioHost::instance().tickMs() : VirtualHost::instance().hostTick();
}

PCIGRAB_HOST_API uint32_t GetTickCount(void)
{
    return onVfio() ? VfioHost::instance().tickMs() : VirtualHost::instance().systemTick();
}

} // extern "C"
