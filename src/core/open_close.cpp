/* Not built yet: answers "not supported" until its operations land. */
#include "core/operations.h"

namespace pcigrab {

DriverContext *InitImageBoard(BoardInfo *) { return nullptr; }
int32_t ExitImageBoard(DriverContext *) { return 1; }

} // namespace pcigrab
