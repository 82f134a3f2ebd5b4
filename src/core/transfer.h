/* The TransferBlock in use and the fields the host's interrupt service
 * changes while an acquisition runs.
 *
 * runMode, frameCount and currentFrame are changed by another flow of
 * control; they are read and written through volatile accesses so that no
 * poll loop can keep a stale copy in a register. */
#ifndef PCIGRAB_CORE_TRANSFER_H
#define PCIGRAB_CORE_TRANSFER_H

#include <cstdint>

#include "core/context.h"
#include "pcigrab/records.h"

namespace pcigrab {

/* The block BoardInfo.transfer points to. A null pointer (another context
 * on the same record has closed) is pointed at this context's own block
 * again, as the open does; the open filled that block as it fills the one
 * in use, so it is whole from the first use on. */
inline TransferBlock *transferBlock(DriverContext *ctx)
{
    if (ctx->board->transfer == nullptr)
        ctx->board->transfer = &ctx->ownTransfer;
    return ctx->board->transfer;
}

template <typename T> inline T loadShared(const T &field)
{
    return *static_cast<const volatile T *>(&field);
}

template <typename T> inline void storeShared(T &field, T value)
{
    *static_cast<volatile T *>(&field) = value;
}

inline int16_t runMode(const TransferBlock *tb)
{
    return loadShared(tb->runMode);
}
inline void setRunMode(TransferBlock *tb, int16_t v)
{
    storeShared(tb->runMode, v);
}
inline int16_t frameCount(const TransferBlock *tb)
{
    return loadShared(tb->frameCount);
}
inline void setFrameCount(TransferBlock *tb, int16_t v)
{
    storeShared(tb->frameCount, v);
}
inline int32_t currentFrame(const TransferBlock *tb)
{
    return loadShared(tb->currentFrame);
}
inline void setCurrentFrame(TransferBlock *tb, int32_t v)
{
    storeShared(tb->currentFrame, v);
}

} // namespace pcigrab

#endif
