/* Internal operations of the video input: scan timing and the decoder links. */
#ifndef PCIGRAB_VIDEO_VIDEO_H
#define PCIGRAB_VIDEO_VIDEO_H

#include <cstdint>

#include "core/context.h"

namespace pcigrab {

/* timing.cpp */
int32_t SetScanOffset(DriverContext *ctx, int32_t offsets);
// Standards 0 and 1 also overwrite the stored line length and line count; no register is written
// here.
void UpdateActiveSize(DriverContext *ctx);
int32_t ProgramLineLength(DriverContext *ctx, int32_t pixels);
// A high half of 1 makes the low half a level: 0x10014 is level 20, hence code 1. A code above the
// board's maximum returns -1 before any write.
int32_t ApplyRangeCode(DriverContext *ctx, int32_t value);
int32_t SelectVideoInput(DriverContext *ctx, int32_t value);

/* decoder_bus.cpp */
int32_t SetBusData(DriverContext *ctx, uint16_t level);
int32_t SetBusClock(DriverContext *ctx, uint16_t level);
int32_t SetBusSelect(DriverContext *ctx, uint16_t level);
int32_t WaitBusAck(DriverContext *ctx);
void BusStart(DriverContext *ctx);
void BusEnd(DriverContext *ctx);
int32_t BusWriteByte(DriverContext *ctx, uint32_t byte);
int32_t BusWriteWord10(DriverContext *ctx, uint32_t word);
// Any control but 3 counts as 2. On an inverting board, level 200 is sent as (255 - 200) >> 2 =
// 13.
int32_t WriteLevelControl(DriverContext *ctx, int32_t control, uint8_t level, uint16_t channel);

} // namespace pcigrab

#endif
