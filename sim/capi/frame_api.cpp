/* What the board wrote into a target frame, and how it compares with the
 * test picture it digitised. */
#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "capi/capi_internal.h"

using namespace pcigrab::sim;
using pcigrab::sim::capi::fail;
using pcigrab::sim::capi::guarded;

namespace {

/* One frame slot of a target: its memory, bus address and record. */
struct Slot {
    uint8_t *data = nullptr;
    uint32_t busAddress = 0;
    size_t bytes = 0;
    const TargetBlock *target = nullptr;
};

int findSlot(const char *function, VirtualBoard &board, int32_t target, int32_t frame, Slot *out)
{
    const size_t bytes = static_cast<size_t>(std::max(board.frameBytes(), 0));
    if (target == kTargetBuffer) {
        const int32_t count = board.bufferFrameCount();
        if (frame < 0 || frame >= count)
            return fail(PCIGRAB_SIM_ERR_RANGE, "%s: frame %d of the buffer target: the board has frames 0 to %d",
                        function, static_cast<int>(frame), static_cast<int>(count - 1));
        *out = Slot{board.bufferFrame(frame), board.bufferFrameAddress(frame), bytes, &board.info().bufferTarget};
        return PCIGRAB_SIM_OK;
    }
    if (target == kTargetScreen) {
        uint8_t *data = board.screenFrame(frame);
        if (data == nullptr)
            return fail(PCIGRAB_SIM_ERR_RANGE, "%s: frame %d of the screen target is not one of the board's", function,
                        static_cast<int>(frame));
        const MemoryRegion screen = board.regions().back();
        const uint32_t address = screen.busAddress + static_cast<uint32_t>(data - screen.data);
        *out = Slot{data, address, bytes, &board.info().screenTarget};
        return PCIGRAB_SIM_OK;
    }
    return fail(PCIGRAB_SIM_ERR_RANGE, "%s: target %d is not 1 (buffer) or -1 (screen)", function,
                static_cast<int>(target));
}

/* What the latest acquisition into one frame slot left there. The slot's
 * index follows the board's field log as fields are logged, so a call
 * costs what the slot's own lines cost, not what the log holds:
 * - the latest acquisition into the slot is that of the last completed
 *   field to memory that started in it; the view describes that
 *   acquisition's fields, earlier ones are what it replaced;
 * - its fields that started in the slot give the count, the first and
 *   the last;
 * - every line any of its fields put inside the slot counts, a later
 *   field's line replacing an earlier one's at the same place.
 * Fields leave the log by age from its front; a clear, a forgotten slot
 * or a reset rewrites it, and the index is then made again. */
class SlotIndex {
  public:
    struct Line {
        const FieldTransfer *field;
        int32_t k; /* line of the field */
    };

    void follow(const std::deque<FieldTransfer> &log, uint64_t logged, uint64_t rewrites)
    {
        const uint64_t oldest = logged - log.size();
        if (!made_ || rewrites != rewrites_ || seen_ < oldest || seen_ > logged) {
            *this = SlotIndex(slot_);
            made_ = true;
            rewrites_ = rewrites;
            seen_ = oldest;
        }
        for (; seen_ < logged; ++seen_)
            take(log, oldest, seen_);
        while (!fields_.empty() && fields_.front().seq < oldest)
            fields_.pop_front();
        while (!starts_.empty() && starts_.front() < oldest)
            starts_.pop_front();
        oldest_ = oldest;
    }

    /* Of the fields that started in the slot: their count, first and last. */
    int32_t count() const { return static_cast<int32_t>(starts_.size()); }
    const FieldTransfer *first() const { return starts_.empty() ? nullptr : find(starts_.front()); }
    const FieldTransfer *last() const { return starts_.empty() ? nullptr : find(starts_.back()); }

    /* The lines in the slot by their offset in it, in order. */
    template <typename Visit> void lines(Visit &&visit) const
    {
        if (starts_.empty())
            return; /* the acquisition's fields into the slot are gone */
        for (const auto &[at, line] : lines_)
            if (line.seq >= oldest_)
                visit(at, Line{find(line.seq), line.k});
    }

    explicit SlotIndex(const Slot &slot) : slot_(slot) {}

  private:
    struct Logged {
        uint64_t seq;
        FieldTransfer field;
    };
    struct Placed {
        uint64_t seq;
        int32_t k;
    };

    static bool wroteMemory(const FieldTransfer &f)
    {
        return f.toMemory && f.completed && !f.blocked && f.lineBytes > 0 && f.lines > 0;
    }
    bool startsIn(const FieldTransfer &f) const
    {
        return f.address >= slot_.busAddress && static_cast<uint64_t>(f.address) - slot_.busAddress < slot_.bytes;
    }

    void take(const std::deque<FieldTransfer> &log, uint64_t oldest, uint64_t seq)
    {
        const FieldTransfer &f = log[static_cast<size_t>(seq - oldest)];
        if (!wroteMemory(f))
            return;
        if (startsIn(f) && (!any_ || f.acquisition != latest_)) {
            /* A newer acquisition into the slot: its earlier fields (into
             * other places) lie just before this one in the log. */
            any_ = true;
            latest_ = f.acquisition;
            fields_.clear();
            starts_.clear();
            lines_.clear();
            uint64_t from = seq;
            while (from > oldest && log[static_cast<size_t>(from - 1 - oldest)].acquisition == latest_)
                --from;
            for (uint64_t n = from; n < seq; ++n)
                if (wroteMemory(log[static_cast<size_t>(n - oldest)]))
                    add(n, log[static_cast<size_t>(n - oldest)]);
        }
        if (any_ && f.acquisition == latest_)
            add(seq, f);
    }

    void add(uint64_t seq, const FieldTransfer &f)
    {
        fields_.push_back(Logged{seq, f});
        if (startsIn(f))
            starts_.push_back(seq);
        const int64_t step = static_cast<int64_t>(f.lineBytes) + f.lineSkip;
        /* Lines whose address lay outside host memory were not written:
         * the DMA faults from the first such line on (addresses only grow
         * along a field, or the whole field was sent astray). */
        const int32_t placed = f.lines - static_cast<int32_t>(std::min<uint32_t>(f.faultedLines, f.lines));
        for (int32_t k = 0; k < placed; ++k) {
            const uint32_t addr = f.address + static_cast<uint32_t>(static_cast<uint64_t>(step * k));
            const uint64_t at = static_cast<uint64_t>(addr) - slot_.busAddress;
            if (addr < slot_.busAddress || at + static_cast<uint64_t>(f.lineBytes) > slot_.bytes)
                continue;
            lines_[static_cast<size_t>(at)] = Placed{seq, k};
        }
    }

    const FieldTransfer *find(uint64_t seq) const
    {
        auto it = std::lower_bound(fields_.begin(), fields_.end(), seq,
                                   [](const Logged &l, uint64_t s) { return l.seq < s; });
        return &it->field;
    }

    Slot slot_;
    bool made_ = false;
    uint64_t rewrites_ = 0;
    uint64_t seen_ = 0;   /* log entries taken */
    uint64_t oldest_ = 0; /* number of the log's first entry */
    bool any_ = false;
    uint32_t latest_ = 0; /* the acquisition */
    std::deque<Logged> fields_;
    std::deque<uint64_t> starts_;
    std::map<size_t, Placed> lines_;
};

} // namespace

namespace pcigrab::sim::capi {

/* The slots of one board handle, by place and size. */
class FrameIndex {
  public:
    std::mutex mutex;
    std::map<std::pair<uint32_t, size_t>, SlotIndex> slots;

    /* The slot's index, brought up to the board's log. */
    SlotIndex &follow(const VirtualBoard &board, const Slot &slot)
    {
        auto it = slots.try_emplace({slot.busAddress, slot.bytes}, slot).first;
        board.visitTransfers([&](const std::deque<FieldTransfer> &log, uint64_t logged, uint64_t rewrites) {
            it->second.follow(log, logged, rewrites);
        });
        return it->second;
    }
};

std::shared_ptr<FrameIndex> makeFrameIndex()
{
    return std::make_shared<FrameIndex>();
}

} // namespace pcigrab::sim::capi

namespace {

using pcigrab::sim::capi::FrameIndex;

int32_t formatOf(PixelLayout layout)
{
    switch (layout) {
    case PixelLayout::Grey8:
        return PCIGRAB_SIM_PIXELS_GREY8;
    case PixelLayout::Grey10:
        return PCIGRAB_SIM_PIXELS_GREY10;
    case PixelLayout::Rgb24:
        return PCIGRAB_SIM_PIXELS_RGB24;
    case PixelLayout::Rgb32:
        break;
    }
    return PCIGRAB_SIM_PIXELS_RGB32;
}

PixelLayout layoutOf(int32_t format)
{
    switch (format) {
    case PCIGRAB_SIM_PIXELS_GREY8:
        return PixelLayout::Grey8;
    case PCIGRAB_SIM_PIXELS_GREY10:
        return PixelLayout::Grey10;
    case PCIGRAB_SIM_PIXELS_RGB24:
        return PixelLayout::Rgb24;
    default:
        return PixelLayout::Rgb32;
    }
}

/* Before any field came, the format the driver recorded for the target. */
PixelLayout layoutOfTarget(const TargetBlock &t)
{
    switch (t.bytesPerPixel) {
    case 2:
        return PixelLayout::Grey10;
    case 3:
        return PixelLayout::Rgb24;
    case 4:
        return PixelLayout::Rgb32;
    default:
        return PixelLayout::Grey8;
    }
}

int describeFrame(const char *function, const SlotIndex &index, const Slot &slot, pcigrab_sim_frame *out)
{
    const int32_t count = index.count();
    const FieldTransfer *firstField = index.first();
    const FieldTransfer *last = index.last();
    const PixelLayout layout = last != nullptr ? last->layout : layoutOfTarget(*slot.target);
    const int64_t bpp = static_cast<int64_t>(bytesPerPixel(layout));
    const Rect r = slot.target->rect;
    const int64_t pitch = slot.target->pitch;
    const int64_t width = static_cast<int64_t>(r.right) - r.left;
    const int64_t height = static_cast<int64_t>(r.bottom) - r.top;
    const int64_t first = static_cast<int64_t>(r.top) * pitch + static_cast<int64_t>(r.left) * bpp;
    const int64_t end = (static_cast<int64_t>(r.bottom) - 1) * pitch + static_cast<int64_t>(r.right) * bpp;
    if (width <= 0 || height <= 0 || r.left < 0 || r.top < 0 || pitch <= 0 || width * bpp > pitch ||
        end > static_cast<int64_t>(slot.bytes))
        return fail(PCIGRAB_SIM_ERR_RANGE,
                    "%s: the target rectangle (%d, %d, %d, %d) does not lie inside a frame of %lld bytes a line, "
                    "%zu bytes",
                    function, static_cast<int>(r.left), static_cast<int>(r.top), static_cast<int>(r.right),
                    static_cast<int>(r.bottom), static_cast<long long>(pitch), slot.bytes);
    pcigrab_sim_frame f;
    std::memset(&f, 0, sizeof f);
    f.width = static_cast<int32_t>(width);
    f.height = static_cast<int32_t>(height);
    f.pixel_format = formatOf(layout);
    f.bytes_per_pixel = static_cast<int32_t>(bpp);
    f.pitch = static_cast<int32_t>(pitch);
    f.fields = count;
    f.video_frame = last != nullptr ? last->frame : 0;
    f.start_us = firstField != nullptr ? firstField->startUs : 0;
    f.end_us = last != nullptr ? last->endUs : 0;
    f.pixels = slot.data + first;
    f.bytes = static_cast<size_t>(end - first);
    *out = f;
    return PCIGRAB_SIM_OK;
}

} // namespace

extern "C" {

PCIGRAB_SIM_API int pcigrab_sim_board_frame(pcigrab_sim_board *board, int32_t target, int32_t frame,
                                            pcigrab_sim_frame *out)
{
    PCIGRAB_SIM_REQUIRE(board);
    PCIGRAB_SIM_REQUIRE(out);
    const char *fn = __func__;
    return guarded(fn, [&]() -> int {
        Slot slot;
        if (int status = findSlot(fn, *board->board, target, frame, &slot))
            return status;
        std::lock_guard<std::mutex> lock(board->frames->mutex);
        return describeFrame(fn, board->frames->follow(*board->board, slot), slot, out);
    });
}

PCIGRAB_SIM_API int pcigrab_sim_frame_pixel(const pcigrab_sim_frame *frame, int32_t x, int32_t y, uint8_t rgb[3])
{
    PCIGRAB_SIM_REQUIRE(frame);
    PCIGRAB_SIM_REQUIRE(rgb);
    if (frame->pixels == nullptr)
        return pcigrab::sim::capi::nullArgument(__func__, "frame->pixels");
    if (x < 0 || y < 0 || x >= frame->width || y >= frame->height)
        return fail(PCIGRAB_SIM_ERR_RANGE, "pcigrab_sim_frame_pixel: (%d, %d) lies outside the %d x %d frame",
                    static_cast<int>(x), static_cast<int>(y), static_cast<int>(frame->width),
                    static_cast<int>(frame->height));
    if (frame->pixel_format < PCIGRAB_SIM_PIXELS_GREY8 || frame->pixel_format > PCIGRAB_SIM_PIXELS_RGB32)
        return fail(PCIGRAB_SIM_ERR_RANGE, "pcigrab_sim_frame_pixel: pixel format %d is not 0-3",
                    static_cast<int>(frame->pixel_format));
    const PixelLayout layout = layoutOf(frame->pixel_format);
    const Rgb p = unpackPixel(layout, frame->pixels + static_cast<size_t>(y) * static_cast<size_t>(frame->pitch) +
                                          static_cast<size_t>(x) * bytesPerPixel(layout));
    rgb[0] = p.r;
    rgb[1] = p.g;
    rgb[2] = p.b;
    return PCIGRAB_SIM_OK;
}

PCIGRAB_SIM_API int pcigrab_sim_board_check_frame(pcigrab_sim_board *board, int32_t target, int32_t frame,
                                                  pcigrab_sim_check *out)
{
    PCIGRAB_SIM_REQUIRE(board);
    PCIGRAB_SIM_REQUIRE(out);
    const char *fn = __func__;
    return guarded(fn, [&]() -> int {
        VirtualBoard &b = *board->board;
        Slot slot;
        if (int status = findSlot(fn, b, target, frame, &slot))
            return status;
        std::lock_guard<std::mutex> lock(board->frames->mutex);
        const SlotIndex &index = board->frames->follow(b, slot);
        pcigrab_sim_frame shape;
        if (int status = describeFrame(fn, index, slot, &shape))
            return status;
        std::map<size_t, SlotIndex::Line> lines;
        index.lines([&](size_t at, SlotIndex::Line line) { lines.emplace_hint(lines.end(), at, line); });
        const Levels levels = b.levels();
        pcigrab_sim_check c;
        std::memset(&c, 0, sizeof c);
        c.first_wrong_row = -1;
        c.first_wrong_byte = -1;
        std::vector<uint8_t> want;
        for (const auto &[at, line] : lines) {
            const FieldTransfer &f = *line.field;
            const size_t bpp = bytesPerPixel(f.layout);
            const int32_t pixels = static_cast<int32_t>((static_cast<size_t>(f.lineBytes) + bpp - 1) / bpp);
            const InputConfig in = b.input(f.input);
            want.resize(static_cast<size_t>(pixels) * bpp);
            const ActiveSize size = timingOf(in.standard).active;
            if (in.file)
                FileWindow(*in.file, f.fileFrame, size, f.x0, pixels, levels, f.layout)
                    .render(f.y0 + 2 * line.k, want.data());
            else
                renderLine(in.picture, size, f.frame, f.field, f.y0 + 2 * line.k, f.x0, pixels, levels, f.layout,
                           want.data());
            const uint8_t *got = slot.data + at;
            ++c.lines_checked;
            if (std::memcmp(got, want.data(), static_cast<size_t>(f.lineBytes)) == 0)
                continue;
            if (c.lines_wrong++ == 0) {
                size_t i = 0;
                while (got[i] == want[i])
                    ++i;
                c.first_wrong_row = static_cast<int32_t>(at / static_cast<size_t>(shape.pitch));
                c.first_wrong_byte = static_cast<int32_t>(at % static_cast<size_t>(shape.pitch) + i);
            }
        }
        /* Every line of the target rectangle must have been written whole. */
        const size_t rowBytes = static_cast<size_t>(shape.width) * static_cast<size_t>(shape.bytes_per_pixel);
        const size_t firstRow = static_cast<size_t>(shape.pixels - slot.data);
        for (int32_t y = 0; y < shape.height; ++y) {
            const size_t begin = firstRow + static_cast<size_t>(y) * static_cast<size_t>(shape.pitch);
            auto it = lines.upper_bound(begin);
            bool whole = false;
            if (it != lines.begin()) {
                --it;
                whole = it->first + static_cast<size_t>(it->second.field->lineBytes) >= begin + rowBytes;
            }
            if (!whole)
                ++c.rows_unwritten;
        }
        *out = c;
        return PCIGRAB_SIM_OK;
    });
}

PCIGRAB_SIM_API int pcigrab_sim_board_clear_frame(pcigrab_sim_board *board, int32_t target, int32_t frame)
{
    PCIGRAB_SIM_REQUIRE(board);
    const char *fn = __func__;
    return guarded(fn, [&]() -> int {
        Slot slot;
        if (int status = findSlot(fn, *board->board, target, frame, &slot))
            return status;
        board->board->clearSlot(slot.data, slot.busAddress, slot.bytes);
        return PCIGRAB_SIM_OK;
    });
}

PCIGRAB_SIM_API int pcigrab_sim_board_transfers(const pcigrab_sim_board *board, pcigrab_sim_transfer *transfers,
                                                size_t capacity, size_t *count)
{
    PCIGRAB_SIM_REQUIRE(board);
    PCIGRAB_SIM_REQUIRE(count);
    if (transfers == nullptr && capacity != 0)
        return pcigrab::sim::capi::nullArgument(__func__, "transfers");
    return guarded(__func__, [&]() -> int {
        const std::vector<FieldTransfer> all = board->board->transfers();
        *count = all.size();
        for (size_t i = 0; i < all.size() && i < capacity; ++i) {
            const FieldTransfer &f = all[i];
            pcigrab_sim_transfer t;
            std::memset(&t, 0, sizeof t);
            t.start_us = f.startUs;
            t.end_us = f.endUs;
            t.field_index = f.fieldIndex;
            t.video_frame = f.frame;
            t.field = f.field;
            t.input = f.input;
            t.to_memory = f.toMemory ? 1 : 0;
            t.completed = f.completed ? 1 : 0;
            t.blocked = f.blocked ? 1 : 0;
            t.pixel_format = formatOf(f.layout);
            t.address = f.address;
            t.line_bytes = f.lineBytes;
            t.line_skip = f.lineSkip;
            t.lines = f.lines;
            t.x0 = f.x0;
            t.y0 = f.y0;
            t.faulted_lines = f.faultedLines;
            t.acquisition = f.acquisition;
            transfers[i] = t;
        }
        return PCIGRAB_SIM_OK;
    });
}

PCIGRAB_SIM_API int pcigrab_sim_picture_pixel(int picture, int standard, uint32_t frame, uint32_t field, int32_t x,
                                              int32_t y, uint8_t rgb[3])
{
    PCIGRAB_SIM_REQUIRE(rgb);
    if (picture < PCIGRAB_SIM_PICTURE_COLOUR_BARS || picture > PCIGRAB_SIM_PICTURE_BLACK)
        return fail(PCIGRAB_SIM_ERR_RANGE, "pcigrab_sim_picture_pixel: picture %d is not 0-3", picture);
    if (standard != PCIGRAB_SIM_STANDARD_625 && standard != PCIGRAB_SIM_STANDARD_525)
        return fail(PCIGRAB_SIM_ERR_RANGE, "pcigrab_sim_picture_pixel: standard %d is not 0 or 1", standard);
    const ActiveSize size =
        timingOf(standard == PCIGRAB_SIM_STANDARD_525 ? Standard::Lines525 : Standard::Lines625).active;
    if (field > 1)
        return fail(PCIGRAB_SIM_ERR_RANGE, "pcigrab_sim_picture_pixel: field %u is not 0 or 1",
                    static_cast<unsigned>(field));
    if (x < 0 || y < 0 || x >= size.pixels || y >= size.lines)
        return fail(PCIGRAB_SIM_ERR_RANGE, "pcigrab_sim_picture_pixel: (%d, %d) lies outside the %d x %d picture",
                    static_cast<int>(x), static_cast<int>(y), static_cast<int>(size.pixels),
                    static_cast<int>(size.lines));
    const Rgb p = samplePicture(static_cast<Picture>(picture), size, frame, field, x, y);
    rgb[0] = p.r;
    rgb[1] = p.g;
    rgb[2] = p.b;
    return PCIGRAB_SIM_OK;
}

} // extern "C"
