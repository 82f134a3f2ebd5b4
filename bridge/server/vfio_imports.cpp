/* The bridge program's host operations: those of the VFIO host while a
 * real board is entered on the thread, else the virtual host's (the next
 * definition of each name, in libpcigrab_sim). The driver, loaded by the
 * bridge, binds its imports to these. The system tick goes with them: a
 * real board's waits are in real milliseconds. */
#include <dlfcn.h>

#include "hosts/vfio/vfio_host.h"
#include "pcigrab/host.h"
#include "server/host_selection.h"

using pcigrab::bridge::SelectedHost;
using pcigrab::hosts::VfioHost;

namespace {

bool onVfio()
{
    return pcigrab::bridge::selectedHost() == SelectedHost::Vfio;
}

/* The virtual host's definition of an import. */
template <typename F> F virtualHost(const char *name)
{
    void *symbol = dlsym(RTLD_NEXT, name);
    return reinterpret_cast<F>(symbol);
}

using Input = uint32_t (*)(uint16_t, uint16_t);
using Output = int32_t (*)(uint16_t, uint16_t, uint32_t);
using SetIrq = int32_t (*)(uint16_t, TransferBlock *);
using Sleep = void (*)(uint32_t);
using Tick = uint32_t (*)();

const Input nextInput = virtualHost<Input>("PCI_Input32");
const Output nextOutput = virtualHost<Output>("PCI_Output32");
const SetIrq nextSetIrq = virtualHost<SetIrq>("SetIRQNum");
const Sleep nextSleep = virtualHost<Sleep>("ZizirUv");
const Tick nextHostTick = virtualHost<Tick>("RavIzadAdiriDu");
const Tick nextSystemTick = virtualHost<Tick>("GetTickCount");

const bool routed = [] {
    const bool all = nextInput && nextOutput && nextSetIrq && nextSleep && nextHostTick && nextSystemTick;
    if (all)
        pcigrab::bridge::markImportsRouted();
    return all;
}();

} // namespace

extern "C" {

PCIGRAB_HOST_API uint32_t PCI_Input32(uint16_t loc, uint16_t reg)
{
    return onVfio() ? VfioHost::instance().pciInput(loc, reg) : nextInput(loc, reg);
}

PCIGRAB_HOST_API int32_t PCI_Output32(uint16_t loc, uint16_t reg, uint32_t value)
{
    if (!onVfio())
        return nextOutput(loc, reg, value);
    VfioHost::instance().pciOutput(loc, reg, value);
    return 0;
}

PCIGRAB_HOST_API int32_t SetIRQNum(uint16_t mode, TransferBlock *block)
{
    if (!onVfio())
        return nextSetIrq(mode, block);
    VfioHost::instance().setIrqNum(mode, block);
    return 0;
}

PCIGRAB_HOST_API void ZizirUv(uint32_t ms)
{
    if (onVfio())
        VfioHost::instance().sleepMs(ms);
    else
        nextSleep(ms);
}

PCIGRAB_HOST_API uint32_t RavIzadAdiriDu(void)
{
    return onVfio() ? VfioHost::instance().tickMs() : nextHostTick();
}

PCIGRAB_HOST_API uint32_t GetTickCount(void)
{
    return onVfio() ? VfioHost::instance().tickMs() : nextSystemTick();
}

} // extern "C"
