/* The board model, the acquisition: the run state, the fields and their DMA to and from host memory (the class is in
 * board_model.h). */
#include "board/board_model.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "hosts/shared/past_caches.h"

namespace pcigrab::sim {

namespace {

// Rounds towards minus infinity, where plain division rounds towards zero: -3 gives -2 and -1
// gives -1, not 0. latchGeometry() needs this for windows that begin above the picture.
int32_t floorDiv2(int32_t v)
{
    return v >= 0 ? v / 2 : -((-v + 1) / 2);
}

} // namespace

/* ---- the acquisition engine ---- */

bool BoardModel::runRequested() const
{
    if (familyA()) {
        const uint32_t r48v = reg(offset::kR48);
        return (r48v & r48::kARun) && !(r48v & r48::kAStopped);
    }
    // A ring run lasts as long as its bit is set. A single run also ends once fieldBoundary() has
    // set singleDone_, so a run bit left set does not start another frame by itself.
    const uint32_t ctl = reg(offset::kR40);
    return (ctl & ctlB::kRunRing) || ((ctl & ctlB::kRunSingle) && !singleDone_);
}

bool BoardModel::needsFrameStart() const
{
    // Asked only while waiting: once an acquisition runs, its fields follow each other without
    // this check. Family A always begins on a first field, although its geometry counts each field
    // as a whole frame.
    return familyA() || (reg(offset::kR40) & ctlB::kTwoField);
}

bool BoardModel::interruptEnabled() const
{
    if (familyA())
        return (reg(offset::kR44) & r44::kAIrqEnable) != 0;
    return (reg(offset::kR40) & ctlB::kIrqEnable) != 0;
}

void BoardModel::updateRunState(uint64_t t)
{
    // Only Idle and Waiting change here. A request moves Idle to Waiting, and the field itself
    // starts at a later fieldBoundary(); acquisitions_ therefore counts requests taken up, not
    // frames.
    const bool requested = runRequested();
    if (state_ == State::Idle && requested) {
        state_ = State::Waiting;
        grabFields_ = 0;
        ++acquisitions_;
        const bool toMemory = familyA() || (reg(offset::kR40) & ctlB::kToMemory);
        note(TraceKind::AcqWait, t, 0, toMemory ? 1 : 0, 0);
    } else if (state_ == State::Waiting && !requested) {
        state_ = State::Idle;
        note(TraceKind::AcqStop, t, 0, 0, 0);
    }
    /* An active field always runs to its end; what follows is decided
     * there. */
    recomputeNextEvent();
}

void BoardModel::fieldBoundary(uint64_t t)
{
    // The running field is finished before the next is decided, so one boundary can both end a
    // field and start its successor. In a two-field single run grabFields_ goes 0, 1, 0: the first
    // boundary starts the second field, the next sets singleDone_ and stops.
    const int64_t n = fieldIndexAt(t);
    if (state_ == State::Active) {
        finishField(t);
        grabFields_ = static_cast<uint8_t>((grabFields_ + 1) % 2);
        const bool frameDone = !geometry_.twoField || grabFields_ == 0;
        const uint32_t ctl = reg(offset::kR40);
        if (!familyA() && frameDone && (ctl & ctlB::kRunSingle) && !(ctl & ctlB::kRunRing))
            singleDone_ = true;
        // Raised once per field, not per frame, and after finishField(), so the field's data has
        // been moved by the time the interrupt is signalled.
        if (interruptEnabled())
            line_.interrupt(t);
        // The registers are read afresh here, after singleDone_ is updated: a run bit cleared
        // during the field takes effect now, and a finished single frame does not start again.
        if (runRequested()) {
            startField(n, t);
        } else {
            state_ = State::Idle;
            grabFields_ = 0;
            note(TraceKind::AcqStop, t, 0, 0, 0);
        }
        return;
    }
    if (state_ == State::Waiting) {
        if (!runRequested()) {
            state_ = State::Idle;
            return;
        }
        if (needsFrameStart() && (n & 1) != 0)
            return; /* a two-field frame begins with a first field */
        grabFields_ = 0;
        startField(n, t);
    }
}

BoardModel::Geometry BoardModel::latchGeometry() const
{
    // Gathers the registers into one record at the start of a field, so that later register writes
    // cannot change the field under way. The address is not set here; startField() adds it.
    Geometry g;
    const int sel = selectedInput();
    const InputConfig &in = inputs_[sel];
    const StandardTiming tm = timingOf(in.standard);
    const PictureOrigin origin = pictureOrigin(layout_, in.standard == Standard::Lines525);
    g.picture = in.file ? Picture::Black : in.picture;
    g.file = in.file;
    g.fileEnd = in.fileEnd;
    g.size = tm.active;
    g.levels = levels();
    g.input = static_cast<uint8_t>(sel);

    int32_t hstart, vstart, width, count;
    bool frameLines;
    if (familyA()) {
        const uint32_t v44 = reg(offset::kR44), v48 = reg(offset::kR48), v4c = reg(offset::kR4C);
        width = static_cast<int32_t>(r44::kAWidth.get(v44)) * 4;
        // The register field counts units of four, and the window's highest width bit sits in
        // another register: a field of 50 with that bit set gives 200 + 1024 = 1224.
        if (layout_.window == WindowPacking::A1012 && (v4c & r4c::kWidthBit10))
            width += 1024;
        count = static_cast<int32_t>(r44::kALines.get(v44)) * 4;
        hstart = static_cast<int32_t>(r48::kAHStart.get(v48)) * 4;
        if (layout_.window == WindowPacking::A1011)
            vstart = static_cast<int32_t>(r48::kAVStart.get(v48)) * 2 + ((v4c & r4c::kVStartBit9) ? 512 : 0);
        else
            vstart = static_cast<int32_t>(r48::kAVStart.get(v48)) * 4;
        frameLines = (v44 & r44::kAFrameLines) != 0;
        // The skip is signed and counts units of four bytes. In the 1011 packing its sign bit is
        // stored apart and is put back at bit 9 first: all ten bits set give -1, so -4 bytes.
        if (layout_.skip == SkipPacking::A1011)
            g.lineSkip = signExtend((r44::kASkip1011Bit11.get(v44) << 9) | r44::kASkip1011.get(v44), 10) * 4;
        else
            g.lineSkip = signExtend(r44::kASkip.get(v44), 12) * 4;
        g.lineBytes = width; /* family A digitises 8-bit grey only */
        g.layout = PixelLayout::Grey8;
        g.toMemory = true;
        g.twoField = false;
    } else {
        const uint32_t ctl = reg(offset::kR40), v44 = reg(offset::kR44), v48 = reg(offset::kR48);
        hstart = static_cast<int32_t>(r44::kBHStart.get(v44));
        width = static_cast<int32_t>(r44::kBWidth.get(v44));
        (void)width; /* the line-length register decides the bytes */
        vstart = static_cast<int32_t>(r48::kBVStart.get(v48));
        // The register holds two more than the lines transferred: 290 gives 288. Values below 2
        // are held at 0, for which writeField() and readField() move nothing.
        count = std::max<int32_t>(0, static_cast<int32_t>(r48::kBLines.get(v48)) - 2);
        frameLines = (ctl & ctlB::kFrameLines) != 0;
        g.lineSkip = signExtend(r4c::kBSkip.get(reg(offset::kR4C)), 12) * 4;
        g.lineBytes = static_cast<int32_t>(r54::kLineWords.get(reg(offset::kR54))) * 4;
        if ((ctl & ctlB::kColour) && layout_.colour)
            g.layout = (ctl & ctlB::kColour3Bytes) ? PixelLayout::Rgb24 : PixelLayout::Rgb32;
        else if (layout_.tenBit && !(ctl & ctlB::kScreenTarget))
            g.layout = PixelLayout::Grey10;
        else
            g.layout = PixelLayout::Grey8;
        g.toMemory = (ctl & ctlB::kToMemory) != 0;
        g.twoField = (ctl & ctlB::kTwoField) != 0;
    }
    // When the register counts frame lines, one field carries half of them: 576 becomes 288.
    g.lines = frameLines ? count / 2 : count;
    g.x0 = hstart - origin.x;
    // Frame lines become field lines. A start one line above the origin gives -1, so the two
    // fields begin at picture lines -2 and -1; rounding to 0 would shift the window down.
    g.fieldLine0 = floorDiv2(vstart - origin.y);
    return g;
}

void BoardModel::startField(int64_t n, uint64_t t)
{
    // Starting a field only latches its geometry and fills in the transfer record; no pixel moves
    // until finishField() at the field's end.
    geometry_ = latchGeometry();
    if (familyA()) {
        geometry_.address = reg(offset::kR40) & ~3u;
    } else {
        /* Every other field of an acquisition goes to the field offset. */
        geometry_.address = reg(offset::kR50);
        if (grabFields_ == 1)
            geometry_.address += r58::kFieldOffset.get(reg(offset::kR58));
    }
    state_ = State::Active;

    FieldTransfer f;
    f.startUs = t;
    f.fieldIndex = n;
    f.frame = static_cast<uint32_t>(n / 2);
    f.field = static_cast<uint8_t>(n & 1);
    // Counted from the start of the acquisition, unlike f.field, which is the parity of the video
    // field. Without the wait for a first field, an acquisition can begin with field 1 as its grab
    // field 0.
    f.grabField = grabFields_;
    f.input = geometry_.input;
    f.toMemory = geometry_.toMemory;
    f.address = geometry_.address;
    f.lineBytes = geometry_.lineBytes;
    f.lineSkip = geometry_.lineSkip;
    f.lines = geometry_.lines;
    f.x0 = geometry_.x0;
    f.y0 = 2 * geometry_.fieldLine0 + f.field;
    f.layout = geometry_.layout;
    f.acquisition = acquisitions_;
    if (geometry_.file) {
        int64_t &start = fileStartFrame_[geometry_.input & 3];
        // A negative entry means the file has not started on this input. The first field pins it
        // to the current frame: started at field 100, the base is 50, and field 103 shows file
        // frame 51 - 50 = 1.
        if (start < 0)
            start = n / 2;
        f.fileFrame = geometry_.file->frameAt(static_cast<uint32_t>(n / 2 - start), geometry_.fileEnd);
    }
    current_ = f;
    note(TraceKind::FieldStart, t, geometry_.toMemory ? 1 : 0, geometry_.address, static_cast<uint32_t>(n));
}

void BoardModel::finishField(uint64_t t)
{
    // The whole field is transferred at once, at its end. With bus mastering off nothing is moved,
    // yet the field still counts as completed, marked blocked, and is logged like the others.
    current_.endUs = t;
    current_.completed = true;
    uint32_t faulted = 0;
    if (!(command_ & command::kBusMaster))
        current_.blocked = true;
    else if (geometry_.toMemory)
        writeField(current_, geometry_, t, &faulted);
    else
        readField(current_, geometry_, t, &faulted);
    current_.faultedLines = faulted;
    note(TraceKind::FieldDone, t, static_cast<uint16_t>(std::min<uint32_t>(faulted, 0xFFFF)), current_.address,
         static_cast<uint32_t>(current_.lines));
    logTransfer(current_);
}

void BoardModel::abortField(uint64_t t, uint32_t why)
{
    // Ends the field without moving data or raising the interrupt. Clearing grabFields_ makes a
    // run that is still requested wait for a boundary and begin again with grab field 0.
    current_.endUs = t;
    current_.completed = false;
    logTransfer(current_);
    note(TraceKind::Note, t, 0, why, 0);
    grabFields_ = 0;
    state_ = runRequested() ? State::Waiting : State::Idle;
}

void BoardModel::forgetTransfersInto(uint32_t begin, uint64_t end)
{
    // Matches on the start address alone: a field that begins below the range and runs into it
    // stays. The end is exclusive and 64 bits wide, so a range can reach the top of the 32-bit
    // addresses.
    transfers_.erase(std::remove_if(transfers_.begin(), transfers_.end(),
                                    [&](const FieldTransfer &f) { return f.address >= begin && f.address < end; }),
                     transfers_.end());
    ++transferLogRewrites_;
}

void BoardModel::logTransfer(const FieldTransfer &f)
{
    // The log keeps the newest kTransferLog entries, dropping the oldest, while transfersLogged_
    // goes on counting those dropped.
    if (transfers_.size() >= kTransferLog)
        transfers_.pop_front();
    transfers_.push_back(f);
    ++transfersLogged_;
}

/* A line the DMA could not place in host memory: counted, and the first
 * few of a field traced. */
void BoardModel::countDmaFault(uint32_t addr, size_t bytes, uint64_t t, uint32_t *faulted)
{
    // Tested before faultLines is raised, since zero marks the first fault. The totals in dma_ run
    // across fields; *faulted counts the current field and limits its trace notes to four.
    if (dma_.faultLines == 0)
        dma_.firstFaultAddress = addr;
    dma_.lastFaultAddress = addr;
    ++dma_.faultLines;
    dma_.faultBytes += bytes;
    if (++*faulted <= 4)
        note(TraceKind::DmaFault, t, 0, addr, static_cast<uint32_t>(bytes));
}

void BoardModel::writeField(const FieldTransfer &f, const Geometry &g, uint64_t t, uint32_t *faulted)
{
    if (g.lineBytes <= 0 || g.lines <= 0)
        return;
    const int32_t bpp = static_cast<int32_t>(bytesPerPixel(g.layout));
    const int32_t pixels = g.lineBytes / bpp;
    // Bytes left over when the line is not a whole number of pixels: 100 bytes at 3 bytes a pixel
    // are 33 pixels and 1 byte.
    const int32_t rest = g.lineBytes % bpp;
    uint32_t base = g.address;
    if (fault(Fault::DmaOutside, t))
        base += kDmaFaultOffset;
    // May be negative: 768 bytes with a skip of -1536 step back 768, so each line lies below the
    // one before. The product is taken in 64 bits, and its low 32 bits are added to the base,
    // wrapping as bus addresses do.
    const int64_t step = static_cast<int64_t>(g.lineBytes) + g.lineSkip;
    const size_t bytes = static_cast<size_t>(g.lineBytes);

    /* The window's lines, and the pixel cut by the line's end, if any. */
    const FieldWindow window(cache_, g.picture, g.size, f.frame, f.field, g.x0, pixels, g.levels, g.layout);
    const FieldWindow cut(cache_, g.picture, g.size, f.frame, f.field, g.x0 + pixels, 1, g.levels, g.layout);
    std::optional<FileWindow> fileWindow, fileCut;
    if (g.file) {
        fileWindow.emplace(*g.file, f.fileFrame, g.size, g.x0, pixels, g.levels, g.layout);
        fileCut.emplace(*g.file, f.fileFrame, g.size, g.x0 + pixels, 1, g.levels, g.layout);
    }
    HostMemory::Reader memory(memory_, memoryCache_);
    bool streamed = false;
    for (int32_t k = 0; k < g.lines; ++k) {
        const uint32_t addr = base + static_cast<uint32_t>(static_cast<uint64_t>(step * k));
        uint8_t *dst = memory.translate(addr, bytes);
        // A line that cannot be placed is counted and left out; the lines after it are still
        // written at their own addresses.
        if (dst == nullptr) {
            countDmaFault(addr, bytes, t, faulted);
            continue;
        }
        // Decided line by line. Such memory is not rendered into directly: the line is built in
        // renderedLine_, which grows when needed, and then stored in one go.
        const bool past = memory.pastCaches();
        if (past && renderedLine_.size() < bytes)
            renderedLine_.resize(bytes);
        uint8_t *out = past ? renderedLine_.data() : dst;
        const int32_t y = 2 * (g.fieldLine0 + k) + f.field;
        if (fileWindow)
            fileWindow->render(y, out);
        else
            window.render(y, out);
        // The cut pixel is rendered whole into a local buffer and only its first bytes are copied,
        // so nothing is written past the line's end.
        if (rest != 0) {
            uint8_t pixel[4];
            if (fileCut)
                fileCut->render(y, pixel);
            else
                cut.render(y, pixel);
            std::memcpy(out + static_cast<size_t>(pixels) * bpp, pixel, static_cast<size_t>(rest));
        }
        if (past) {
            hosts::storePastCaches(dst, out, bytes);
            streamed = true;
        }
        ++dma_.linesWritten;
    }
    if (streamed)
        hosts::fencePastCaches(); /* the field is in memory before its end is seen */
    ++dma_.fieldsWritten;
}

void BoardModel::readField(const FieldTransfer &f, const Geometry &g, uint64_t t, uint32_t *faulted)
{
    if (g.lineBytes <= 0 || g.lines <= 0)
        return;
    const int32_t bpp = static_cast<int32_t>(bytesPerPixel(g.layout));
    const int32_t pixels = g.lineBytes / bpp;
    /* The output shows at most kOutputMaxPixels by kOutputMaxLines; a line
     * length or count beyond any raster reads back only what it can show. */
    const int32_t height = std::min(g.lines * (g.twoField ? 2 : 1), kOutputMaxLines);
    const int32_t shown = std::min(pixels, kOutputMaxPixels);
    // Resized only at the first field of a frame, so the second is woven into the same raster. At
    // an unchanged size the old pixels stay, and a line that faults keeps showing its earlier
    // content.
    if (f.grabField == 0 && (output_.width != shown || output_.height != height)) {
        output_.width = shown;
        output_.height = height;
        output_.pixels.assign(static_cast<size_t>(shown) * static_cast<size_t>(height), Rgb{0, 0, 0});
    }
    uint32_t base = g.address;
    if (fault(Fault::DmaOutside, t))
        base += kDmaFaultOffset;
    const int64_t step = static_cast<int64_t>(g.lineBytes) + g.lineSkip;
    const size_t bytes = static_cast<size_t>(g.lineBytes);
    // The second field may have latched a longer line than the first, which set the raster's
    // width; the smaller of the two keeps the writes within a row.
    const int32_t width = std::min(pixels, output_.width);

    HostMemory::Reader memory(memory_, memoryCache_);
    for (int32_t k = 0; k < g.lines; ++k) {
        const uint32_t addr = base + static_cast<uint32_t>(static_cast<uint64_t>(step * k));
        const uint8_t *src = memory.translate(addr, bytes);
        if (src == nullptr) {
            countDmaFault(addr, bytes, t, faulted);
            continue;
        }
        const int32_t row = g.twoField ? 2 * k + f.grabField : k;
        if (row >= output_.height)
            continue;
        Rgb *out = output_.pixels.data() + static_cast<size_t>(row) * output_.width;
        for (int32_t i = 0; i < width; ++i) {
            Rgb p = unpackPixel(g.layout, src + static_cast<size_t>(i) * bpp);
            if (layout_.lut)
                p = Rgb{lut_[p.r][0], lut_[p.g][1], lut_[p.b][2]};
            out[i] = p;
        }
        ++dma_.linesRead;
    }
    ++dma_.fieldsRead;
    // A frame counts once its last field has been read: every field in one-field mode, the second
    // in two-field mode.
    if (!g.twoField || f.grabField == 1)
        ++output_.frames;
}

} // namespace pcigrab::sim
