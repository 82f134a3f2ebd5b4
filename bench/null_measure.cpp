#include "null_measure.h"

namespace bench {

void openFor(const Operation &op, Board &b)
{
    b.info = makeBoard(op.boardType);
    b.ctx = op.opensBoard ? nullptr : InitImageBoard(&b.info);
}

void closeFor(Board &b)
{
    if (b.ctx != nullptr)
        ExitImageBoard(b.ctx);
    b.ctx = nullptr;
}

nullhost::Counts countImports(const Operation &op)
{
    nullhost::reset();
    Board b;
    openFor(op, b);
    op.run(b, 0);
    nullhost::clearCounts();
    op.run(b, 1);
    nullhost::Counts c = nullhost::counts();
    closeFor(b);
    return c;
}

} // namespace bench
