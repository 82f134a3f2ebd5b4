/* The operations whose register traffic and cost the benchmarks measure,
 * each with the accesses its algorithm needs.
 *
 * An operation runs on a board that the measuring host has opened (or, for
 * the opens, opens and closes a board itself). Its `iteration` argument
 * alternates the value it sets, so that every call changes what it programs
 * and a repeated call measures real work, not a no-change path.
 *
 * The required counts are for a board that answers at once: the field bit
 * changes at every status read, the bus device acknowledges at the first
 * read, the busy bit is clear, both ticks move on by one millisecond per
 * query and the interrupt service ends a transfer as soon as it is armed
 * (the null host of this directory). */
#ifndef PCIGRAB_BENCH_OPERATIONS_H
#define PCIGRAB_BENCH_OPERATIONS_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pcigrab/pcigrab.h"

namespace bench {

/* Register accesses that an algorithm needs at most: reads and writes of
 * its own steps, and the reads of its waits on the board that answers at
 * once. On another board the waits take as many reads as they last. */
struct Required {
    uint32_t reads;
    uint32_t writes;
    uint32_t waitReads = 0;

    uint32_t allReads() const { return reads + waitReads; }
};

/* The host's record of the board, and the driver's context once open. */
struct Board {
    BoardInfo *info = nullptr;
    DriverContext *ctx = nullptr;
    /* What the host does between two polls of a capture's status: on the
     * virtual board time must pass for the capture to end. */
    std::function<void()> betweenPolls;
};

struct Operation {
    std::string group; /* open, video, capture, lut, window, address, cycle */
    std::string name;
    int32_t boardType;
    bool opensBoard; /* the operation is the open and close itself */
    std::function<void(Board &, int iteration)> run;
    Required required;
};

/* Every operation, in the order of the tables. */
const std::vector<Operation> &operations();
const Operation *findOperation(const std::string &name);

/* A board record as a host fills it before the open. */
BoardInfo makeBoard(int32_t type);

constexpr uint16_t kPciLocation = 0x0123;
constexpr int16_t kFrameTimeMs = 40;

} // namespace bench

#endif
