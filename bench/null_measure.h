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

/* Opens the operation's board on the null host (the open itself leaves
 * the board closed). */
void openFor(const Operation &op, Board &b);
void closeFor(Board &b);

} // namespace bench

#endif
