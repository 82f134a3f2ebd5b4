/* Instructions of the driver's operations beside the instructions of the
 * same import calls made bare, counted by callgrind.
 *
 * Run under valgrind --tool=callgrind --collect-atstart=no: each operation
 * and its bare calls are collected alone and dumped under the names
 * "driver NAME", "bare NAME" (every import call) and "accesses NAME" (the
 * register reads and writes alone). Outside callgrind the program runs the same
 * calls and counts nothing. Arguments: operation names (all if none). */
#include <valgrind/callgrind.h>

#include <string>

/* The dump's name must outlive the request: the macro keeps only the
 * pointer. */
#define DUMP_AS(prefix, name)                                                                                          \
    do {                                                                                                               \
        const std::string dumpName = std::string(prefix) + " " + (name);                                               \
        CALLGRIND_DUMP_STATS_AT(dumpName.c_str());                                                                     \
    } while (0)

#include "bare_calls.h"
#include "null_measure.h"

namespace {

void measure(const bench::Operation &op)
{
    nullhost::reset();
    nullhost::Counts calls;
    {
        bench::NullBoard b(op);
        /* Two calls first: the state the measured call alternates from, and
         * every lazy binding of the imports done. */
        op.run(b.board, 0);
        op.run(b.board, 1);
        nullhost::clearCounts();
        CALLGRIND_TOGGLE_COLLECT;
        op.run(b.board, 2);
        CALLGRIND_TOGGLE_COLLECT;
        calls = nullhost::counts();
        DUMP_AS("driver", op.name);
    }

    /* The bare calls once unmeasured too, for the same bindings. */
    bench::makeBareCalls(calls);
    CALLGRIND_TOGGLE_COLLECT;
    bench::makeBareCalls(calls);
    CALLGRIND_TOGGLE_COLLECT;
    DUMP_AS("bare", op.name);
    CALLGRIND_TOGGLE_COLLECT;
    bench::makeBareAccesses(calls);
    CALLGRIND_TOGGLE_COLLECT;
    DUMP_AS("accesses", op.name);
}

} // namespace

/* What the measuring itself costs: an operation that does nothing, and no
 * bare calls. The script takes it off every other figure. */
void measureBaseline()
{
    bench::Operation none{"", "baseline", kBoard1022, true, [](bench::Board &, int) {}, {0, 0}};
    bench::Board b;
    none.run(b, 0);
    CALLGRIND_TOGGLE_COLLECT;
    none.run(b, 1);
    CALLGRIND_TOGGLE_COLLECT;
    DUMP_AS("driver", none.name);
    const nullhost::Counts nothing{};
    bench::makeBareCalls(nothing);
    CALLGRIND_TOGGLE_COLLECT;
    bench::makeBareCalls(nothing);
    CALLGRIND_TOGGLE_COLLECT;
    DUMP_AS("bare", none.name);
    CALLGRIND_TOGGLE_COLLECT;
    bench::makeBareAccesses(nothing);
    CALLGRIND_TOGGLE_COLLECT;
    DUMP_AS("accesses", none.name);
}

int main(int argc, char **argv)
{
    measureBaseline();
    if (argc < 2) {
        for (const bench::Operation &op : bench::operations())
            measure(op);
        return 0;
    }
    for (int i = 1; i < argc; ++i) {
        const bench::Operation *op = bench::findOperation(argv[i]);
        if (op == nullptr)
            return 2;
        measure(*op);
    }
    return 0;
}
