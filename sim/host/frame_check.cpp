/*
 * Finds the memory of a frame, brings the index of its slot up to the board's field log, and
 * compares what lies there with the picture rendered anew. A slot from findFrameSlot goes to
 * SlotIndexes::follow, and the index that returns goes with the same slot to checkFrame. The check
 * runs twice over the indexed lines: first their bytes, then whether they cover the rows of the
 * rectangle.
 */
#include "host/frame_check.h"

#include <cstring>

namespace pcigrab::sim {

bool findFrameSlot(VirtualBoard &board, int32_t target, int32_t frame, FrameSlot *out)
{
    // A negative size becomes 0 before the cast, which would otherwise make it huge.
    const size_t bytes = static_cast<size_t>(std::max(board.frameBytes(), 0));
    if (target == kTargetBuffer) {
        if (frame < 0 || frame >= board.bufferFrameCount())
            return false;
        *out = FrameSlot{board.bufferFrame(frame), board.bufferFrameAddress(frame), bytes, &board.info().bufferTarget};
        return true;
    }
    if (target != kTargetScreen)
        return false;
    uint8_t *data = board.screenFrame(frame);
    if (data == nullptr)
        return false;
    const MemoryRegion screen = board.regions().back();
    const uint32_t address = screen.busAddress + static_cast<uint32_t>(data - screen.data);
    *out = FrameSlot{data, address, bytes, &board.info().screenTarget};
    return true;
}

const SlotIndex &SlotIndexes::follow(const VirtualBoard &board, const FrameSlot &slot)
{
    // An index already held for this place and size is kept, so it only takes the fields logged
    // since its last call.
    auto it = slots_.try_emplace({slot.busAddress, slot.bytes}, slot).first;
    board.visitTransfers([&](const std::deque<FieldTransfer> &log, uint64_t logged, uint64_t rewrites) {
        it->second.follow(log, logged, rewrites);
    });
    return it->second;
}

size_t firstDifference(const uint8_t *got, const uint8_t *want, size_t bytes)
{
    size_t i = 0;
    while (i < bytes && got[i] == want[i])
        ++i;
    return i;
}

void expectedLine(const VirtualBoard &board, const FieldTransfer &f, int32_t k, Levels levels,
                  std::vector<uint8_t> *out)
{
    const size_t bpp = bytesPerPixel(f.layout);
    // Rounded up to whole pixels: 5 bytes at 2 bytes per pixel render 3 pixels, 6 bytes. The
    // caller compares only the 5.
    const int32_t pixels = static_cast<int32_t>((static_cast<size_t>(f.lineBytes) + bpp - 1) / bpp);
    const InputConfig in = board.input(f.input);
    out->resize(static_cast<size_t>(pixels) * bpp);
    const ActiveSize size = timingOf(in.standard).active;
    if (in.file)
        FileWindow(*in.file, f.fileFrame, size, f.x0, pixels, levels, f.layout).render(f.y0 + 2 * k, out->data());
    else
        renderLine(in.picture, size, f.frame, f.field, f.y0 + 2 * k, f.x0, pixels, levels, f.layout, out->data());
}

FrameCheck checkFrame(const VirtualBoard &board, const SlotIndex &index, const FrameSlot &slot, const FrameRect &rect)
{
    // An ordered copy, since the row check below searches by offset; offsets arrive ascending, so
    // the hint at the end fits.
    std::map<size_t, SlotIndex::Line> lines;
    index.lines([&](size_t at, SlotIndex::Line line) { lines.emplace_hint(lines.end(), at, line); });
    const Levels levels = board.levels();
    FrameCheck c;
    std::vector<uint8_t> want;
    for (const auto &[at, line] : lines) {
        const FieldTransfer &f = *line.field;
        expectedLine(board, f, line.k, levels, &want);
        const uint8_t *got = slot.data + at;
        ++c.linesChecked;
        const size_t bytes = static_cast<size_t>(f.lineBytes);
        const size_t i = firstDifference(got, want.data(), bytes);
        if (i == bytes)
            continue;
        // Only the first difference is located, counted from the slot's start and not the
        // rectangle's: with pitch 1000, a line at 3040 that differs at its byte 5 gives row 3,
        // byte 45.
        if (c.linesWrong++ == 0) {
            c.firstWrongRow = static_cast<int32_t>(at / static_cast<size_t>(rect.pitch));
            c.firstWrongByte = static_cast<int32_t>(at % static_cast<size_t>(rect.pitch) + i);
        }
    }
    /* Every line of the target rectangle must have been written whole. */
    const size_t rowBytes = static_cast<size_t>(rect.width) * static_cast<size_t>(rect.bytesPerPixel);
    for (int32_t y = 0; y < rect.height; ++y) {
        const size_t begin = rect.first + static_cast<size_t>(y) * static_cast<size_t>(rect.pitch);
        // The step back from upper_bound gives the last line that begins at or before the row. It
        // alone must reach the row's end; two lines that cover the row between them do not count.
        auto it = lines.upper_bound(begin);
        bool whole = false;
        if (it != lines.begin()) {
            --it;
            whole = it->first + static_cast<size_t>(it->second.field->lineBytes) >= begin + rowBytes;
        }
        if (!whole)
            ++c.rowsUnwritten;
    }
    return c;
}

} // namespace pcigrab::sim
