/* The sync source of the boards that choose one: register 0x40 bits 8-10. */
#include "capture/capture.h"
#include "core/board_traits.h"
#include "core/register_file.h"

namespace pcigrab {

namespace {

/* The value of register 0x40 bits 8-10 for each sync source code. */
uint32_t syncSourceBits(int32_t source)
{
    switch (source) {
    case 1:
        return 3;
    case 2:
        return 7;
    case 3:
        return 1;
    default:
        return 0;
    }
}

} // namespace

int32_t SelectSyncSource(DriverContext *ctx, const BoardTraits &traits, int32_t source)
{
    if (!traits.syncSources)
        return 0;
    RegisterFile rf = regs(ctx);
    const uint32_t atEntry = rf.shadow(Reg::R40);
    rf.update(Reg::R40, r40::kSource, syncSourceBits(source));
    rf.writeIfChanged(Reg::R40, atEntry);
    return 1;
}

} // namespace pcigrab
