#include "host/frame_check.h"

#include <algorithm>
#include <cstring>

#include "pictures/picture_file.h"
#include "pictures/test_pattern.h"

namespace pcigrab::sim {

namespace {

bool wroteMemory(const FieldTransfer &f)
{
    return f.toMemory && f.completed && !f.blocked && f.lineBytes > 0 && f.lines > 0;
}

bool startsIn(const FieldTransfer &f, const FrameSlot &slot)
{
    return f.address >= slot.busAddress && static_cast<uint64_t>(f.address) - slot.busAddress < slot.bytes;
}

} // namespace

bool frameSlot(VirtualBoard &board, int32_t target, int32_t frame, FrameSlot *out)
{
    const size_t bytes = static_cast<size_t>(std::max(board.frameBytes(), 0));
    if (target == kTargetBuffer) {
        if (frame < 0 || frame >= board.bufferFrameCount())
            return false;
        *out = FrameSlot{board.bufferFrame(frame), board.bufferFrameAddress(frame), bytes, &board.info().bufferTarget};
        return true;
    }
    if (target == kTargetScreen) {
        uint8_t *data = board.screenFrame(frame);
        if (data == nullptr)
            return false;
        const MemoryRegion screen = board.regions().back();
        const uint32_t address = screen.busAddress + static_cast<uint32_t>(data - screen.data);
        *out = FrameSlot{data, address, bytes, &board.info().screenTarget};
        return true;
    }
    return false;
}

std::vector<FieldTransfer> latestAcquisitionInto(const std::vector<FieldTransfer> &fields, const FrameSlot &slot)
{
    bool any = false;
    uint32_t latest = 0;
    for (const FieldTransfer &f : fields)
        if (wroteMemory(f) && startsIn(f, slot)) {
            any = true;
            latest = f.acquisition;
        }
    std::vector<FieldTransfer> out;
    if (any)
        for (const FieldTransfer &f : fields)
            if (f.acquisition == latest && wroteMemory(f))
                out.push_back(f);
    return out;
}

std::map<size_t, WrittenLine> writtenLines(const std::vector<FieldTransfer> &fields, const FrameSlot &slot)
{
    std::map<size_t, WrittenLine> lines;
    for (const FieldTransfer &f : fields) {
        if (!wroteMemory(f))
            continue;
        const int64_t step = static_cast<int64_t>(f.lineBytes) + f.lineSkip;
        /* Lines whose address lay outside host memory were not written:
         * the DMA faults from the first such line on (addresses only grow
         * along a field, or the whole field was sent astray). */
        const int32_t placed = f.lines - static_cast<int32_t>(std::min<uint32_t>(f.faultedLines, f.lines));
        for (int32_t k = 0; k < placed; ++k) {
            const uint32_t addr = f.address + static_cast<uint32_t>(static_cast<uint64_t>(step * k));
            const uint64_t at = static_cast<uint64_t>(addr) - slot.busAddress;
            if (addr < slot.busAddress || at + static_cast<uint64_t>(f.lineBytes) > slot.bytes)
                continue;
            lines[static_cast<size_t>(at)] = WrittenLine{&f, k};
        }
    }
    return lines;
}

const FieldTransfer *lastFieldInto(const std::vector<FieldTransfer> &fields, const FrameSlot &slot, int32_t *count,
                                   const FieldTransfer **first)
{
    const FieldTransfer *last = nullptr;
    *count = 0;
    *first = nullptr;
    for (const FieldTransfer &f : fields)
        if (startsIn(f, slot)) {
            if (*first == nullptr)
                *first = &f;
            last = &f;
            ++*count;
        }
    return last;
}

FrameCheck checkFrame(const VirtualBoard &board, const FrameSlot &slot, const SlotRect &rect)
{
    const std::vector<FieldTransfer> fields = latestAcquisitionInto(board.transfers(), slot);
    const std::map<size_t, WrittenLine> lines = writtenLines(fields, slot);
    const Levels levels = board.levels();
    FrameCheck c;
    std::vector<uint8_t> want;
    for (const auto &[at, line] : lines) {
        const FieldTransfer &f = *line.field;
        const size_t bpp = bytesPerPixel(f.layout);
        const int32_t pixels = static_cast<int32_t>((static_cast<size_t>(f.lineBytes) + bpp - 1) / bpp);
        const InputConfig in = board.input(f.input);
        want.resize(static_cast<size_t>(pixels) * bpp);
        const ActiveSize size = timingOf(in.standard).active;
        if (in.file)
            FileWindow(*in.file, f.fileFrame, size, f.x0, pixels, levels, f.layout)
                .render(f.y0 + 2 * line.k, want.data());
        else
            renderLine(in.picture, size, f.frame, f.field, f.y0 + 2 * line.k, f.x0, pixels, levels, f.layout,
                       want.data());
        const uint8_t *got = slot.data + at;
        ++c.linesChecked;
        if (std::memcmp(got, want.data(), static_cast<size_t>(f.lineBytes)) == 0)
            continue;
        if (c.linesWrong++ == 0) {
            size_t i = 0;
            while (got[i] == want[i])
                ++i;
            c.firstWrongRow = static_cast<int32_t>(at / static_cast<size_t>(rect.pitch));
            c.firstWrongByte = static_cast<int32_t>(at % static_cast<size_t>(rect.pitch) + i);
        }
    }
    /* Every line of the target rectangle must have been written whole. */
    const size_t rowBytes = static_cast<size_t>(rect.width) * static_cast<size_t>(rect.bytesPerPixel);
    const size_t firstRow = static_cast<size_t>(rect.pixels - slot.data);
    for (int32_t y = 0; y < rect.height; ++y) {
        const size_t begin = firstRow + static_cast<size_t>(y) * static_cast<size_t>(rect.pitch);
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
