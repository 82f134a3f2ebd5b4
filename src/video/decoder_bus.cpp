/* Not built yet: answers "not supported" until its operations land. */
#include "video/video.h"

namespace pcigrab {

int32_t SetBusData(DriverContext *, uint16_t) { return 1; }
int32_t SetBusClock(DriverContext *, uint16_t) { return 1; }
int32_t SetBusSelect(DriverContext *, uint16_t) { return 1; }
int32_t WaitBusAck(DriverContext *) { return 0; }
void BusStart(DriverContext *) {}
void BusEnd(DriverContext *) {}
int32_t BusWriteByte(DriverContext *, uint32_t) { return 0; }
int32_t BusWriteWord10(DriverContext *, uint32_t) { return 1; }
int32_t WriteLevelControl(DriverContext *, int32_t, uint8_t, uint16_t) { return 1; }

} // namespace pcigrab
