/* Predicates over the capture settings the host keeps in BoardInfo, used by
 * the open, the starts, the status poll and the output operations alike. */
#ifndef PCIGRAB_CORE_CAPTURE_SETTINGS_H
#define PCIGRAB_CORE_CAPTURE_SETTINGS_H

#include <cstdint>

#include "pcigrab/records.h"

namespace pcigrab {

/* Scan modes 1 and 3 capture frames of two interlaced fields; their frames
 * start on a field of one parity. */
constexpr bool isFieldPairScan(int32_t scanMode)
{
    return scanMode == 1 || scanMode == 3;
}

/* What the transfer block calls interlaced: modes 1 and 3, and every mode
 * above 5 taken unsigned. */
constexpr bool scanHasTwoFields(int32_t scanMode)
{
    return isFieldPairScan(scanMode) || static_cast<uint32_t>(scanMode) > 5;
}

/* optionBits 3-5: the board follows an external sync when extSync is set. */
constexpr uint8_t kExternalSyncOptions = 0x38;

inline bool externalSync(const BoardInfo *board)
{
    return board->extSync != 0 && (board->optionBits & kExternalSyncOptions) != 0;
}

} // namespace pcigrab

#endif
