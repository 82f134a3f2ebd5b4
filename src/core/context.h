/* The per-board context: everything the driver keeps about one board.
 *
 * One 3310-byte block, allocated zero-filled at open; the fields stand in a
 * fixed order and the gaps between them are never touched. */
#ifndef PCIGRAB_CORE_CONTEXT_H
#define PCIGRAB_CORE_CONTEXT_H

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "pcigrab/records.h"

namespace pcigrab {

constexpr int kRegisterCount = 7; /* device registers 0x40 ... 0x58 */
constexpr int kLutShadowEntries = 1024;
constexpr int kLutEntries = 256; /* entries the board's table holds */
constexpr int16_t kContextSize = 3310;

} // namespace pcigrab

#pragma pack(push, 2)
struct DriverContext {
    int16_t size; /* always kContextSize */
    uint8_t reserved2[2];
    BoardInfo *board;
    int16_t captureState; /* 0 idle, 1 single running, -1 continuous */
    uint8_t reserved10[2];
    uint32_t shadow[pcigrab::kRegisterCount];
    uint32_t lastStatus;
    uint32_t lastReg44;
    TransferBlock ownTransfer;
    void *mutex;
    int32_t pollBudget; /* status reads that fit into 5/3 of a frame */
    int32_t startTick;
    int32_t frameTimeout;
    int16_t eventLatch;
    uint8_t reserved234[4];
    uint8_t lutShadow[pcigrab::kLutShadowEntries][3];
};
#pragma pack(pop)

static_assert(std::is_standard_layout<DriverContext>::value, "the context is a plain record");
static_assert(offsetof(DriverContext, board) == 4, "");
static_assert(offsetof(DriverContext, captureState) == 8, "");
static_assert(offsetof(DriverContext, shadow) == 12, "");
static_assert(offsetof(DriverContext, lastStatus) == 40, "");
static_assert(offsetof(DriverContext, lastReg44) == 44, "");
static_assert(offsetof(DriverContext, ownTransfer) == 48, "");
static_assert(offsetof(DriverContext, mutex) == 216, "");
static_assert(offsetof(DriverContext, pollBudget) == 220, "");
static_assert(offsetof(DriverContext, startTick) == 224, "");
static_assert(offsetof(DriverContext, frameTimeout) == 228, "");
static_assert(offsetof(DriverContext, eventLatch) == 232, "");
static_assert(offsetof(DriverContext, lutShadow) == 238, "");
static_assert(sizeof(DriverContext) == pcigrab::kContextSize, "the context block is 3310 bytes");

#endif
