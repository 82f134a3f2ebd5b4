/* What the latest acquisition into a frame slot left there, and how that
 * compares with the test picture the board digitised: the one frame check,
 * behind the C interface's check and view, the C++ tests and the tool. */
#ifndef PCIGRAB_SIM_HOST_FRAME_CHECK_H
#define PCIGRAB_SIM_HOST_FRAME_CHECK_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <utility>
#include <vector>

#include "host/virtual_board.h"

namespace pcigrab::sim {

/* One frame slot of a target: its memory, bus address and record. */
struct FrameSlot {
    uint8_t *data = nullptr;
    uint32_t busAddress = 0;
    size_t bytes = 0;
    const TargetBlock *target = nullptr;
};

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

    explicit SlotIndex(const FrameSlot &slot) : slot_(slot) {}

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

    FrameSlot slot_;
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

/* Frame `frame` of a target (kTargetBuffer or kTargetScreen): its memory,
 * bus address and record; false when the board has no such frame. */
bool findFrameSlot(VirtualBoard &board, int32_t target, int32_t frame, FrameSlot *out);

/* The index of every slot asked about, by place and size, each brought up
 * to the board's field log when it is asked for. */
class SlotIndexes {
  public:
    const SlotIndex &follow(const VirtualBoard &board, const FrameSlot &slot);

  private:
    std::map<std::pair<uint32_t, size_t>, SlotIndex> slots_;
};

/* The first byte where got differs from want, or bytes when none does. */
size_t firstDifference(const uint8_t *got, const uint8_t *want, size_t bytes);

/* Line k of field f as the board digitised it from its input at these
 * levels. */
void expectedLine(const VirtualBoard &board, const FieldTransfer &f, int32_t k, Levels levels,
                  std::vector<uint8_t> *out);

/* The target rectangle inside the slot: its first byte and shape. */
struct FrameRect {
    size_t first;
    int32_t width;
    int32_t height;
    int32_t bytesPerPixel;
    int32_t pitch;
};

struct FrameCheck {
    int64_t linesChecked = 0;  /* lines the acquisition put into the slot */
    int64_t linesWrong = 0;    /* of them, lines that differ from the picture */
    int64_t rowsUnwritten = 0; /* rows of the rectangle no line covers whole */
    int32_t firstWrongRow = -1;
    int32_t firstWrongByte = -1;
};

/* Every line of the slot's latest acquisition against the picture at the
 * levels now set, and the rows of the rectangle left unwritten. */
FrameCheck checkFrame(const VirtualBoard &board, const SlotIndex &index, const FrameSlot &slot, const FrameRect &rect);

} // namespace pcigrab::sim

#endif
