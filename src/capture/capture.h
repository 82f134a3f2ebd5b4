/* Internal operations of capture set-up and capture control. */
#ifndef PCIGRAB_CAPTURE_CAPTURE_H
#define PCIGRAB_CAPTURE_CAPTURE_H

#include <cstdint>

#include "core/context.h"
#include "window/window.h"

namespace pcigrab {

/* status.cpp */
int32_t GetCaptureStatus(DriverContext *ctx);
// CaptureSingleTo calls this before it reprograms a running continuous acquisition; TransferFrame
// calls it when its wait runs out, before restoring 0x40.
int32_t StopCapture(DriverContext *ctx);
void WaitFieldPolarity(DriverContext *ctx, uint8_t level);
// The starts call this just before the register write that sets the board running, so the
// interrupt service must already be armed.
void WaitFrameStart(DriverContext *ctx, const BoardTraits &traits);
inline void WaitFrameStart(DriverContext *ctx)
{
    WaitFrameStart(ctx, traitsOf(ctx));
}

/* address.cpp */
void ProgramTargetAddress(DriverContext *ctx, const BoardTraits &traits, TargetBlock *block, int32_t frame);
// In the separate-fields scan `frame` counts fields and is halved: 5 lands in frame 2.
inline void ProgramTargetAddress(DriverContext *ctx, TargetBlock *block, int32_t frame)
{
    ProgramTargetAddress(ctx, traitsOf(ctx), block, frame);
}

/* sync_source.cpp */
int32_t SelectSyncSource(DriverContext *ctx, const BoardTraits &traits, int32_t source);
inline int32_t SelectSyncSource(DriverContext *ctx, int32_t source)
{
    return SelectSyncSource(ctx, traitsOf(ctx), source);
}

/* start.cpp */
int32_t CaptureSingleTo(DriverContext *ctx, int32_t target, int32_t frame);
/* The transfer-block preparation shared by the capture and output starts. */
void PrepareTransferBlock(DriverContext *ctx, int32_t frame);

/* output.cpp */
int32_t CaptureSingleFrom(DriverContext *ctx, int32_t code, int32_t frame);
// Gives 0 when a single transfer times out, -1 for a refused mode or target. The buffer frame is
// cut to signed 16 bits, so 65535 becomes -1.
int32_t TransferFrame(DriverContext *ctx, int32_t transferMode, int32_t target, int32_t frame);

} // namespace pcigrab

#endif
