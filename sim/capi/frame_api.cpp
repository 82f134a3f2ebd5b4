/* What the board wrote into a target frame, and how it compares with the
 * test picture it digitised. */
#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "capi/capi_internal.h"
#include "host/frame_check.h"

using namespace pcigrab::sim;
using pcigrab::sim::capi::fail;
using pcigrab::sim::capi::guarded;

namespace {

// The lookup itself is findFrameSlot's; the target is examined only after it fails, to choose the
// message that fits. Callers write "if (int status = findSlot(...))", which relies on
// PCIGRAB_SIM_OK being zero.
int findSlot(const char *function, VirtualBoard &board, int32_t target, int32_t frame, FrameSlot *out)
{
    if (findFrameSlot(board, target, frame, out))
        return PCIGRAB_SIM_OK;
    if (target == kTargetBuffer)
        return fail(PCIGRAB_SIM_ERR_RANGE, "%s: frame %d of the buffer target: the board has frames 0 to %d", function,
                    static_cast<int>(frame), static_cast<int>(board.bufferFrameCount() - 1));
    if (target == kTargetScreen)
        return fail(PCIGRAB_SIM_ERR_RANGE, "%s: frame %d of the screen target is not one of the board's", function,
                    static_cast<int>(frame));
    return fail(PCIGRAB_SIM_ERR_RANGE, "%s: target %d is not 1 (buffer) or -1 (screen)", function,
                static_cast<int>(target));
}

} // namespace

namespace pcigrab::sim::capi {

/* The slots of one board handle, by place and size. */
class FrameIndex {
  public:
    // The class never locks this itself. A caller takes it before follow() and holds it for as
    // long as it uses the returned reference, since that refers to state shared by all calls on
    // the same board handle.
    std::mutex mutex;
    const SlotIndex &follow(const VirtualBoard &board, const FrameSlot &slot) { return slots_.follow(board, slot); }

  private:
    SlotIndexes slots_;
};

// Made here because the header only declares FrameIndex; other files can hold the shared pointer
// but cannot construct the object.
std::shared_ptr<FrameIndex> makeFrameIndex()
{
    return std::make_shared<FrameIndex>();
}

} // namespace pcigrab::sim::capi

namespace {

using pcigrab::sim::capi::FrameIndex;

// Without a default label the compiler can warn when a layout is added. Rgb32 leaves through the
// break, so every path returns a value.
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

// Any code it does not know becomes Rgb32, so a caller has to reject bad formats first, as
// pcigrab_sim_frame_pixel does.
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
    // One byte a pixel lands here, and so does any value other than 2, 3 or 4.
    default:
        return PixelLayout::Grey8;
    }
}

// Turns a slot and its index into the public description. The caller holds the frame index's
// mutex, because the transfers are read through pointers taken from the index. On failure *out is
// left untouched.
int describeFrame(const char *function, const SlotIndex &index, const FrameSlot &slot, pcigrab_sim_frame *out)
{
    const int32_t count = index.count();
    const FieldTransfer *firstField = index.first();
    const FieldTransfer *last = index.last();
    // The layout of the last field transferred wins over the target's recorded format, so the
    // description follows what was really written once there is a field.
    const PixelLayout layout = last != nullptr ? last->layout : layoutOfTarget(*slot.target);
    const int64_t bpp = static_cast<int64_t>(bytesPerPixel(layout));
    const Rect r = slot.target->rect;
    const int64_t pitch = slot.target->pitch;
    const int64_t width = static_cast<int64_t>(r.right) - r.left;
    const int64_t height = static_cast<int64_t>(r.bottom) - r.top;
    // Byte offsets of the rectangle's first pixel and of the end of its last row. With left 10,
    // top 2, right 20, bottom 4, a pitch of 100 and 3 bytes a pixel, first is 2*100+30 = 230 and
    // end is 3*100+60 = 360. The frame then has 130 bytes: one full pitch plus a last row of 30,
    // without the rest of that line.
    const int64_t first = static_cast<int64_t>(r.top) * pitch + static_cast<int64_t>(r.left) * bpp;
    const int64_t end = (static_cast<int64_t>(r.bottom) - 1) * pitch + static_cast<int64_t>(r.right) * bpp;
    // Must come before slot.data + first is formed below. The sums are done in 64 bits so that
    // large 32-bit coordinates cannot wrap and slip past the comparison with the slot's size.
    if (width <= 0 || height <= 0 || r.left < 0 || r.top < 0 || pitch <= 0 || width * bpp > pitch ||
        end > static_cast<int64_t>(slot.bytes))
        return fail(PCIGRAB_SIM_ERR_RANGE,
                    "%s: the target rectangle (%d, %d, %d, %d) does not lie inside a frame of %lld bytes a line, "
                    "%zu bytes",
                    function, static_cast<int>(r.left), static_cast<int>(r.top), static_cast<int>(r.right),
                    static_cast<int>(r.bottom), static_cast<long long>(pitch), slot.bytes);
    pcigrab_sim_frame f;
    // Fields not set below reach the caller as zero rather than as stack contents.
    std::memset(&f, 0, sizeof f);
    f.width = static_cast<int32_t>(width);
    f.height = static_cast<int32_t>(height);
    f.pixel_format = formatOf(layout);
    f.bytes_per_pixel = static_cast<int32_t>(bpp);
    f.pitch = static_cast<int32_t>(pitch);
    f.fields = count;
    f.video_frame = last != nullptr ? last->frame : 0;
    // The times span the whole frame: the start comes from the first field, the end and the video
    // frame number from the last. With no field yet all three are zero, and fields == 0 tells that
    // apart from a real time of zero.
    f.start_us = firstField != nullptr ? firstField->startUs : 0;
    f.end_us = last != nullptr ? last->endUs : 0;
    // Points into the slot itself; nothing is copied, so later writes to the slot show through a
    // description already handed out.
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
    // Taken outside the lambda, where __func__ would name the lambda's own operator() instead of
    // this call.
    const char *fn = __func__;
    return guarded(fn, [&]() -> int {
        FrameSlot slot;
        if (int status = findSlot(fn, *board->board, target, frame, &slot))
            return status;
        // Held until describeFrame returns, as it works on the reference that follow() gives.
        std::lock_guard<std::mutex> lock(board->frames->mutex);
        return describeFrame(fn, board->frames->follow(*board->board, slot), slot, out);
    });
}

// Works from the description alone, without the board, so the memory behind frame->pixels must
// still exist when this is called.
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
    // Has to precede layoutOf, which would read an unknown code as Rgb32. The two comparisons rely
    // on the format codes being consecutive.
    if (frame->pixel_format < PCIGRAB_SIM_PIXELS_GREY8 || frame->pixel_format > PCIGRAB_SIM_PIXELS_RGB32)
        return fail(PCIGRAB_SIM_ERR_RANGE, "pcigrab_sim_frame_pixel: pixel format %d is not 0-3",
                    static_cast<int>(frame->pixel_format));
    const PixelLayout layout = layoutOf(frame->pixel_format);
    // Rows are pitch bytes apart, not width times pixel size. Pixel (3, 2) at 3 bytes a pixel and
    // a pitch of 100 lies at 2*100 + 3*3 = 209. The factors are widened first so the product is
    // not formed in 32-bit int.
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
        FrameSlot slot;
        if (int status = findSlot(fn, b, target, frame, &slot))
            return status;
        // Stays locked through checkFrame as well, which still reads the index.
        std::lock_guard<std::mutex> lock(board->frames->mutex);
        const SlotIndex &index = board->frames->follow(b, slot);
        pcigrab_sim_frame shape;
        // Going through describeFrame makes the check cover the same rectangle that
        // pcigrab_sim_board_frame reports, and refuse the same bad ones.
        if (int status = describeFrame(fn, index, slot, &shape))
            return status;
        // Subtracting slot.data recovers the offset of the rectangle's first byte, which
        // describeFrame had added to it.
        const FrameRect rect{static_cast<size_t>(shape.pixels - slot.data), shape.width, shape.height,
                             shape.bytes_per_pixel, shape.pitch};
        const FrameCheck check = checkFrame(b, index, slot, rect);
        pcigrab_sim_check c;
        std::memset(&c, 0, sizeof c);
        c.lines_checked = check.linesChecked;
        c.lines_wrong = check.linesWrong;
        c.rows_unwritten = check.rowsUnwritten;
        c.first_wrong_row = check.firstWrongRow;
        c.first_wrong_byte = check.firstWrongByte;
        *out = c;
        return PCIGRAB_SIM_OK;
    });
}

PCIGRAB_SIM_API int pcigrab_sim_board_clear_frame(pcigrab_sim_board *board, int32_t target, int32_t frame)
{
    PCIGRAB_SIM_REQUIRE(board);
    const char *fn = __func__;
    return guarded(fn, [&]() -> int {
        FrameSlot slot;
        if (int status = findSlot(fn, *board->board, target, frame, &slot))
            return status;
        // Passes the slot's full size, so bytes outside the target rectangle are included. The
        // rectangle is not examined, and one that describeFrame would refuse does not stop this
        // call.
        board->board->clearSlot(slot.data, slot.busAddress, slot.bytes);
        return PCIGRAB_SIM_OK;
    });
}

PCIGRAB_SIM_API int pcigrab_sim_board_transfers(const pcigrab_sim_board *board, pcigrab_sim_transfer *transfers,
                                                size_t capacity, size_t *count)
{
    PCIGRAB_SIM_REQUIRE(board);
    PCIGRAB_SIM_REQUIRE(count);
    // A null array is accepted with a capacity of zero, which lets a caller ask for the count
    // alone before allocating.
    if (transfers == nullptr && capacity != 0)
        return pcigrab::sim::capi::nullArgument(__func__, "transfers");
    return guarded(__func__, [&]() -> int {
        // A local list, so the count and the entries copied below agree with each other even if
        // the board records more meanwhile.
        const std::vector<FieldTransfer> all = board->board->transfers();
        *count = all.size();
        // Too small an array is not an error: with 5 transfers and a capacity of 3, the first 3
        // are copied, *count is 5 and the status is PCIGRAB_SIM_OK. The caller compares the two to
        // notice the rest.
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
    // Checked before the number is cast to Picture further down; the codes have to stay
    // consecutive for this to hold.
    if (picture < PCIGRAB_SIM_PICTURE_COLOUR_BARS || picture > PCIGRAB_SIM_PICTURE_BLACK)
        return fail(PCIGRAB_SIM_ERR_RANGE, "pcigrab_sim_picture_pixel: picture %d is not 0-3", picture);
    if (standard != PCIGRAB_SIM_STANDARD_625 && standard != PCIGRAB_SIM_STANDARD_525)
        return fail(PCIGRAB_SIM_ERR_RANGE, "pcigrab_sim_picture_pixel: standard %d is not 0 or 1", standard);
    // The picture's size depends on the standard, so the standard is checked before this and the
    // coordinates after it.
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
