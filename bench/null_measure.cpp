/*
 * Counts the imports of an operation's second run, on a board that its destructor closes.
 */
#include "null_measure.h"

namespace bench {

NullBoard::NullBoard(const Operation &op) : info(makeBoard(op.boardType))
{
    board.info = &info;
    board.ctx = op.opensBoard ? nullptr : InitImageBoard(&info);
}

NullBoard::~NullBoard()
{
    if (board.ctx != nullptr)
        ExitImageBoard(board.ctx);
}

nullhost::Counts countImports(const Operation &op)
{
    nullhost::reset();
    NullBoard b(op);
    op.run(b.board, 0);
    nullhost::clearCounts();
    op.run(b.board, 1);
    // Copied before b is destroyed, so the closing calls stay out.
    return nullhost::counts();
}

} // namespace bench
