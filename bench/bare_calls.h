/* The same number of import calls as an operation makes, made bare: no
 * driver in between, each call straight to the host. */
#ifndef PCIGRAB_BENCH_BARE_CALLS_H
#define PCIGRAB_BENCH_BARE_CALLS_H

#include "null_host.h"

namespace bench {

/* Every kind of call that the counts hold. */
void makeBareCalls(const nullhost::Counts &c);
/* Only the register writes and the register reads. */
void makeBareAccesses(const nullhost::Counts &c);

} // namespace bench

#endif
