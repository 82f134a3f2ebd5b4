/* Runs an operation on the null host and counts its import calls. */
#ifndef PCIGRAB_BENCH_NULL_MEASURE_H
#define PCIGRAB_BENCH_NULL_MEASURE_H

#include "null_host.h"
#include "operations.h"

namespace bench {

/* A fresh board of the operation's type: opened (unless the operation is
 * the open), one call to reach the state that later calls alternate from,
 * then the import calls of the next call. */
nullhost::Counts countImports(const Operation &op);

/* A board of the operation's type on the null host, opened unless the
 * operation is the open itself. */
struct NullBoard {
    explicit NullBoard(const Operation &op);
    ~NullBoard();
    NullBoard(const NullBoard &) = delete;
    NullBoard &operator=(const NullBoard &) = delete;

    BoardInfo info;
    Board board;
};

} // namespace bench

#endif
