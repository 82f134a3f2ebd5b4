/* The acquisition window: which part of the digitised picture the board
 * transfers for a target.
 *
 * The origin always comes from the source window plus the scan offsets; the
 * size from the target's rectangle, cut to the source window and to the
 * line. There is no scaling: a smaller rectangle takes its pixels and lines
 * from the top-left corner of the source window. */
#include <algorithm>

#include "core/param_index.h"
#include "core/register_file.h"
#include "core/wrap32.h"
#include "window/window.h"
#include "window/window_layout.h"

namespace pcigrab {

namespace {

/* windowFlags bit 0: take the rectangle as it is. */
constexpr uint8_t kExactWindow = 0x01;

/* The larger of 0 and the smaller of v and limit. */
int32_t holdWithin(int32_t v, int32_t limit)
{
    return std::max(0, std::min(v, limit));
}

/* Every code other than the two targets (0, the continuous start codes -2
 * and -3, and any other such as -5) stands for the source window itself. */
bool isSourceCode(int32_t target)
{
    return target != kTargetScreen && target < kTargetBuffer;
}

const Rect &chosenRect(const BoardInfo &board, int32_t target)
{
    if (target >= kTargetBuffer)
        return board.bufferTarget.rect;
    if (target == kTargetScreen)
        return board.screenTarget.rect;
    return board.sourceRect;
}

uint8_t bytesPerPixel(const BoardInfo &board, int32_t target)
{
    if (target >= kTargetBuffer)
        return board.bufferTarget.bytesPerPixel;
    if (target == kTargetScreen)
        return board.screenTarget.bytesPerPixel;
    return board.captureBytes;
}

/* The screen target sits at the screen offsets; so does the source window
 * while the host works on the screen. */
bool takesScreenOffsets(const BoardInfo &board, int32_t target)
{
    return target == kTargetScreen || (isSourceCode(target) && board.activeTarget == kTargetScreen);
}

/* Lines of one transfer. With the switch at 1 and a frame scan, a window
 * that fits into the active picture is taken from both fields; otherwise a
 * field scan transfers half the lines per field. */
int32_t transferLines(const BoardInfo &board, int32_t lines)
{
    const bool fieldScan = board.captureParam[cparam::kScanMode] != 0;
    if (low16(board.videoParam[vparam::kSwitch]) == 1) {
        const int32_t activeLines = high16(board.videoParam[vparam::kActiveSize]);
        return (!fieldScan && lines <= activeLines) ? mul32(lines, 2) : lines;
    }
    return fieldScan ? lines / 2 : lines;
}

int32_t quantity(const WindowFigures &f, WindowQuantity q)
{
    switch (q) {
    case WindowQuantity::BoardWidth:
        return f.boardWidth;
    case WindowQuantity::LineCount:
        return f.lineCount;
    case WindowQuantity::HStart:
        return f.hStart;
    case WindowQuantity::VStart:
        return f.vStart;
    }
    return 0;
}

void putField(RegisterFile &rf, const WindowField &wf, int32_t value)
{
    rf.update(wf.reg, wf.field, static_cast<uint32_t>(value) >> wf.drop);
}

/* Sets the window fields in the shadows and writes the window registers. */
void programWindowRegisters(DriverContext *ctx, const WindowLayout &layout, const WindowFigures &f)
{
    RegisterFile rf = regs(ctx);
    const WindowSideBit &side = layout.sideBit;
    const uint32_t sideAtEntry = rf.shadow(side.reg);

    int32_t lines = f.lineCount;
    if (layout.lineLimit != 0)
        lines = std::min(lines, layout.lineLimit);
    lines = add32(lines, layout.lineExtra);

    rf.update(Reg::R54, r54::kLineWords, low16(f.lineWords));
    putField(rf, layout.width, f.boardWidth);
    putField(rf, layout.lines, lines);
    putField(rf, layout.hStart, f.hStart);
    putField(rf, layout.vStart, f.vStart);
    if (side.present)
        rf.putBits(side.reg, side.bit, ((static_cast<uint32_t>(quantity(f, side.source)) >> side.sourceBit) & 1u) != 0);

    if (layout.writesLineWords)
        rf.write(Reg::R54);
    if (side.present && side.written)
        rf.writeIfChanged(side.reg, sideAtEntry);
    rf.write(Reg::R44);
    rf.write(Reg::R48);
}

} // namespace

Rect &windowRect(BoardInfo &board, int32_t target)
{
    return const_cast<Rect &>(chosenRect(board, target));
}

WindowFigures computeWindow(const BoardInfo &board, int32_t target)
{
    const Rect &source = board.sourceRect;
    const int32_t scanX = low16(board.videoParam[vparam::kScanOffsets]);
    int32_t hOffset = scanX;
    int32_t vOffset = high16(board.videoParam[vparam::kScanOffsets]);
    if (takesScreenOffsets(board, target)) {
        hOffset += low16(board.captureParam[cparam::kScreenOffsets]);
        vOffset += high16(board.captureParam[cparam::kScreenOffsets]);
    }

    /* Pixels of the line from the scan offset on, and the source limits. */
    const int32_t lineRoom = sub32(board.captureParam[cparam::kLineLength], scanX);
    const int32_t rightLimit = holdWithin(source.right, lineRoom);
    const int32_t bottomLimit = holdWithin(source.bottom, board.captureParam[cparam::kLineCount]);

    WindowFigures f{};
    f.rect = chosenRect(board, target);
    int32_t width = sub32(f.rect.right, f.rect.left);
    int32_t lines = sub32(f.rect.bottom, f.rect.top);
    if ((board.windowFlags & kExactWindow) == 0) {
        width = std::min(width, sub32(rightLimit, source.left)) & ~3;
        lines = std::min(lines, sub32(bottomLimit, source.top));
    }
    f.rect.right = add32(f.rect.left, width);
    f.rect.bottom = add32(f.rect.top, lines);

    f.boardWidth = std::min(width, lineRoom);
    f.lineWords = mul32(bytesPerPixel(board, target), f.boardWidth) / 4;
    f.hStart = add32(hOffset, source.left);
    f.vStart = add32(vOffset, source.top);
    f.lineCount = transferLines(board, lines);
    return f;
}

int32_t ProgramWindow(DriverContext *ctx, const BoardTraits &traits, int32_t target)
{
    BoardInfo &board = *ctx->board;
    const WindowFigures f = computeWindow(board, target);
    Rect &rect = windowRect(board, target);
    rect.right = f.rect.right;
    rect.bottom = f.rect.bottom;
    programWindowRegisters(ctx, windowLayout(traits.window), f);
    return 1;
}

int32_t SetTargetRect(DriverContext *ctx, int32_t target, const Rect *rect)
{
    if (target != kTargetBoard && target != kTargetBuffer && target != kTargetScreen)
        return -1;
    if (rect != nullptr) {
        windowRect(*ctx->board, target) = *rect;
        /* A destination rectangle waits for the next window computation; a
         * new source window takes effect at once. */
        if (target != kTargetBoard)
            return 1;
    }
    ProgramWindow(ctx, target);
    return 1;
}

} // namespace pcigrab
