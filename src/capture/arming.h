/* What every acquisition start shares: the scan-mode rule of the transfer
 * block and the arming of the host's interrupt service.
 *
 * The service reads the TransferBlock as soon as SetIRQNum has armed it, so
 * a start stores every field of the block first, arms the service, and only
 * then writes the register that sets the board running. */
#ifndef PCIGRAB_CAPTURE_ARMING_H
#define PCIGRAB_CAPTURE_ARMING_H

#include <cstdint>

#include "core/capture_settings.h"
#include "core/context.h"
#include "core/transfer.h"
#include "core/vocabulary.h"
#include "pcigrab/host.h"

namespace pcigrab {

/* Arms the host's interrupt service with the block's runMode. */
inline void armInterruptService(DriverContext *ctx)
{
    TransferBlock *tb = transferBlock(ctx);
    SetIRQNum(static_cast<uint16_t>(runMode(tb)), tb);
}

/* Once armed, the board's interrupt may be enabled only when the host has
 * filled in both notify words. */
inline bool interruptMayBeEnabled(DriverContext *ctx)
{
    const TransferBlock *tb = transferBlock(ctx);
    return loadShared(tb->notifyA) != 0 && loadShared(tb->notifyB) != 0;
}

} // namespace pcigrab

#endif
