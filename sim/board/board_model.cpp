#include "board/board_model.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace pcigrab::sim {

namespace {

/* The board's own PCI identity: a vendor number of this project and the
 * type code as the device number. */
constexpr uint32_t kVendorId = 0x5047;

/* Why a field in progress was cut short (trace note). */
constexpr uint32_t kCutSignalLost = 1;
constexpr uint32_t kCutInputChanged = 2;

int32_t floorDiv2(int32_t v)
{
    return v >= 0 ? v / 2 : -((-v + 1) / 2);
}

/* Level of a six-bit decoder register as an 8-bit level. */
uint8_t busLevel(uint8_t v, bool inverted)
{
    v &= 63;
    return static_cast<uint8_t>((inverted ? 63 - v : v) << 2);
}

} // namespace

BoardModel::BoardModel(int32_t type, uint16_t location, HostMemory &memory, Trace &trace,
                       const std::array<FaultWindow, kFaultCount> &faults, InterruptLine &line)
    : type_(type), layout_(layoutFor(type)), location_(location), memory_(memory), trace_(trace), faults_(faults),
      line_(line)
{
    reset(0);
}

void BoardModel::reset(uint64_t t)
{
    std::fill(std::begin(regs_), std::end(regs_), 0u);
    selected_ = static_cast<uint8_t>(decodeSelectedInput());
    forgetStatus();
    command_ = 0;
    cacheLatency_ = 0;
    bar0_ = 0;
    processedUs_ = std::max(processedUs_, t);
    state_ = State::Idle;
    singleDone_ = false;
    grabFields_ = 0;
    geometry_ = Geometry{};
    current_ = FieldTransfer{};
    transfers_.clear();
    transfersLogged_ = 0;
    ++transferLogRewrites_;
    dma_ = DmaStats{};
    output_ = OutputPicture{};
    /* Power-on levels: the middle of each control, which leaves the
     * picture as drawn. */
    bus_.reset(layout_.invertedLevels ? 31 : 32);
    wire_.reset(128);
    lineLevels_ = 0;
    lut_ = LutTable{};
    lutIndex_ = 0;
    lutByte_ = 0;
    measRequest_ = false;
    measStuck_ = false;
    measLatched_ = true;
    measStartUs_ = 0;
    measValue_ = 0;
    recomputeNextEvent();
}

/* ---- inputs and timing ---- */

int BoardModel::decodeSelectedInput() const
{
    switch (layout_.input) {
    case InputSelect::R4CBits7:
        return static_cast<int>(r4c::kInput1010.get(reg(offset::kR4C)));
    case InputSelect::R4CBits2:
        return static_cast<int>(r4c::kInput1011.get(reg(offset::kR4C)));
    case InputSelect::R48:
        return static_cast<int>(r48::kInput.get(reg(offset::kR48)));
    case InputSelect::None:
        break;
    }
    return 0;
}

const StandardTiming &BoardModel::timing() const
{
    static constexpr StandardTiming k625 = timingOf(Standard::Lines625);
    static constexpr StandardTiming k525 = timingOf(Standard::Lines525);
    return inputs_[selectedInput()].standard == Standard::Lines525 ? k525 : k625;
}

void BoardModel::setInput(int index, const InputConfig &config, uint64_t t)
{
    InputConfig c = config;
    c.phaseUs %= timingOf(c.standard).fieldUs;
    const bool selected = (index & 3) == selectedInput();
    if (selected && state_ == State::Active)
        abortField(t, kCutInputChanged);
    inputs_[index & 3] = c;
    fileStartFrame_[index & 3] = -1;
    forgetStatus();
    recomputeNextEvent();
}

bool BoardModel::signalAt(uint64_t t) const
{
    return inputs_[selectedInput()].signal && !fault(Fault::NoSignal, t);
}

int64_t BoardModel::fieldIndexAt(uint64_t t) const
{
    const uint64_t period = timing().fieldUs;
    const uint64_t phase = inputs_[selectedInput()].phaseUs;
    if (t < phase)
        return -1;
    /* A driver's wait reads the status every microsecond of one field:
     * the field found last answers without a division. */
    FieldSpan &c = lastField_;
    if (c.period == period && c.phase == phase && t >= c.startUs && t - c.startUs < period)
        return c.index;
    c.period = period;
    c.phase = phase;
    c.index = static_cast<int64_t>((t - phase) / period);
    c.startUs = phase + static_cast<uint64_t>(c.index) * period;
    return c.index;
}

int64_t BoardModel::fieldStartSigned(int64_t n) const
{
    return static_cast<int64_t>(inputs_[selectedInput()].phaseUs) + n * static_cast<int64_t>(timing().fieldUs);
}

uint64_t BoardModel::fieldStartUs(int64_t n) const
{
    const int64_t s = fieldStartSigned(n);
    return s < 0 ? 0 : static_cast<uint64_t>(s);
}

uint64_t BoardModel::nextBoundaryAfter(uint64_t t) const
{
    return fieldStartUs(fieldIndexAt(t) + 1);
}

uint64_t BoardModel::nextSignalChangeAfter(uint64_t t) const
{
    if (!inputs_[selectedInput()].signal)
        return kForever;
    const FaultWindow &w = faults_[static_cast<int>(Fault::NoSignal)];
    if (w.fromUs > t)
        return w.fromUs;
    if (w.untilUs > t)
        return w.untilUs;
    return kForever;
}

void BoardModel::recomputeNextEvent()
{
    if (state_ == State::Idle) {
        nextEventUs_ = kForever;
        return;
    }
    uint64_t next = nextSignalChangeAfter(processedUs_);
    if (signalAt(processedUs_))
        next = std::min(next, nextBoundaryAfter(processedUs_));
    nextEventUs_ = next;
}

void BoardModel::faultsChanged(uint64_t t)
{
    forgetStatus();
    if (state_ == State::Active && !signalAt(t)) {
        note(TraceKind::SignalLost, t, 0, 0, 0);
        abortField(t, kCutSignalLost);
    }
    recomputeNextEvent();
}

void BoardModel::runEvents(uint64_t t)
{
    forgetStatus();
    if (t <= processedUs_) {
        recomputeNextEvent();
        return;
    }
    while (state_ != State::Idle) {
        const uint64_t ts = nextSignalChangeAfter(processedUs_);
        const uint64_t tb = signalAt(processedUs_) ? nextBoundaryAfter(processedUs_) : kForever;
        const uint64_t ev = std::min(ts, tb);
        if (ev > t)
            break;
        processedUs_ = ev;
        eventTimeUs_ = ev;
        if (ts <= tb) {
            signalChanged(ev);
            if (ts == tb && signalAt(ev))
                fieldBoundary(ev);
        } else {
            fieldBoundary(ev);
        }
    }
    processedUs_ = std::max(processedUs_, t);
    recomputeNextEvent();
}

void BoardModel::signalChanged(uint64_t t)
{
    if (signalAt(t)) {
        note(TraceKind::SignalBack, t, 0, 0, 0);
        return;
    }
    note(TraceKind::SignalLost, t, 0, 0, 0);
    if (state_ == State::Active)
        abortField(t, kCutSignalLost);
}

/* ---- the acquisition engine ---- */

bool BoardModel::runRequested() const
{
    if (familyA()) {
        const uint32_t r48v = reg(offset::kR48);
        return (r48v & r48::kARun) && !(r48v & r48::kAStopped);
    }
    const uint32_t ctl = reg(offset::kR40);
    return (ctl & ctlB::kRunOn) || ((ctl & ctlB::kRunSingle) && !singleDone_);
}

bool BoardModel::needsFrameStart() const
{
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
    const int64_t n = fieldIndexAt(t);
    if (state_ == State::Active) {
        finishField(t);
        grabFields_ = static_cast<uint8_t>((grabFields_ + 1) % 2);
        const bool frameDone = !geometry_.twoField || grabFields_ == 0;
        const uint32_t ctl = reg(offset::kR40);
        if (!familyA() && frameDone && (ctl & ctlB::kRunSingle) && !(ctl & ctlB::kRunOn))
            singleDone_ = true;
        if (interruptEnabled())
            line_.interrupt(t);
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
        if (layout_.window == WindowPacking::A1012 && (v4c & r4c::kWidthBit10))
            width += 1024;
        count = static_cast<int32_t>(r44::kALines.get(v44)) * 4;
        hstart = static_cast<int32_t>(r48::kAHStart.get(v48)) * 4;
        if (layout_.window == WindowPacking::A1011)
            vstart = static_cast<int32_t>(r48::kAVStart.get(v48)) * 2 + ((v4c & r4c::kVStartBit9) ? 512 : 0);
        else
            vstart = static_cast<int32_t>(r48::kAVStart.get(v48)) * 4;
        frameLines = (v44 & r44::kAFrameLines) != 0;
        if (layout_.skip == SkipPacking::A1011)
            g.lineSkip = signExtend((r44::kASkip11.get(v44) << 9) | r44::kASkipLow.get(v44), 10) * 4;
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
        count = std::max<int32_t>(0, static_cast<int32_t>(r48::kBLines.get(v48)) - 2);
        frameLines = (ctl & ctlB::kFrameLines) != 0;
        g.lineSkip = signExtend(r4c::kBSkip.get(reg(offset::kR4C)), 12) * 4;
        g.lineBytes = static_cast<int32_t>(r54::kLineWords.get(reg(offset::kR54))) * 4;
        if ((ctl & ctlB::kColour) && layout_.colour)
            g.layout = (ctl & ctlB::kThreeBytes) ? PixelLayout::Rgb24 : PixelLayout::Rgb32;
        else if (layout_.tenBit && !(ctl & ctlB::kScreen))
            g.layout = PixelLayout::Grey10;
        else
            g.layout = PixelLayout::Grey8;
        g.toMemory = (ctl & ctlB::kToMemory) != 0;
        g.twoField = (ctl & ctlB::kTwoField) != 0;
    }
    g.lines = frameLines ? count / 2 : count;
    g.x0 = hstart - origin.x;
    g.fieldLine0 = floorDiv2(vstart - origin.y);
    return g;
}

void BoardModel::startField(int64_t n, uint64_t t)
{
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
        if (start < 0)
            start = n / 2;
        f.fileFrame = geometry_.file->frameAt(static_cast<uint32_t>(n / 2 - start), geometry_.fileEnd);
    }
    current_ = f;
    note(TraceKind::FieldStart, t, geometry_.toMemory ? 1 : 0, geometry_.address, static_cast<uint32_t>(n));
}

void BoardModel::finishField(uint64_t t)
{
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
    current_.endUs = t;
    current_.completed = false;
    logTransfer(current_);
    note(TraceKind::Note, t, 0, why, 0);
    grabFields_ = 0;
    state_ = runRequested() ? State::Waiting : State::Idle;
}

void BoardModel::forgetTransfersInto(uint32_t begin, uint64_t end)
{
    transfers_.erase(std::remove_if(transfers_.begin(), transfers_.end(),
                                    [&](const FieldTransfer &f) { return f.address >= begin && f.address < end; }),
                     transfers_.end());
    ++transferLogRewrites_;
}

void BoardModel::logTransfer(const FieldTransfer &f)
{
    if (transfers_.size() >= kTransferLog)
        transfers_.pop_front();
    transfers_.push_back(f);
    ++transfersLogged_;
}

/* A line the DMA could not place in host memory: counted, and the first
 * few of a field traced. */
void BoardModel::countDmaFault(uint32_t addr, size_t bytes, uint64_t t, uint32_t *faulted)
{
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
    const int32_t rest = g.lineBytes % bpp;
    uint32_t base = g.address;
    if (fault(Fault::DmaOutside, t))
        base += kDmaFaultOffset;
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
    for (int32_t k = 0; k < g.lines; ++k) {
        const uint32_t addr = base + static_cast<uint32_t>(static_cast<uint64_t>(step * k));
        uint8_t *dst = memory.translate(addr, bytes);
        if (dst == nullptr) {
            countDmaFault(addr, bytes, t, faulted);
            continue;
        }
        const int32_t y = 2 * (g.fieldLine0 + k) + f.field;
        if (fileWindow)
            fileWindow->render(y, dst);
        else
            window.render(y, dst);
        if (rest != 0) {
            uint8_t pixel[4];
            if (fileCut)
                fileCut->render(y, pixel);
            else
                cut.render(y, pixel);
            std::memcpy(dst + static_cast<size_t>(pixels) * bpp, pixel, static_cast<size_t>(rest));
        }
        ++dma_.linesWritten;
    }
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
    if (!g.twoField || f.grabField == 1)
        ++output_.frames;
}

/* ---- register entries ---- */

uint32_t BoardModel::registerValue(uint16_t r) const
{
    switch (r) {
    case offset::kCommand:
        return command_;
    case offset::kCacheLatency:
        return cacheLatency_;
    case offset::kBar0:
        return bar0_;
    default:
        break;
    }
    const int i = deviceIndex(r);
    return i >= 0 ? regs_[i] : 0;
}

uint32_t BoardModel::read(uint16_t r, uint64_t t)
{
    if (measRequest_ && !measLatched_)
        updateMeasurement(t);
    uint32_t v = 0;
    switch (r) {
    case offset::kVendorDevice:
        v = (static_cast<uint32_t>(type_ & 0xFFFF) << 16) | kVendorId;
        break;
    case offset::kCommand:
        v = command::kStatusHalf | command_;
        break;
    case offset::kCacheLatency:
        v = cacheLatency_;
        break;
    case offset::kBar0:
        v = bar0_;
        break;
    case offset::kR40:
        v = status(t);
        break;
    case offset::kR44:
        v = familyA() ? (static_cast<uint32_t>(measValue_) << 16) | (reg(offset::kR44) & 0xFFFF) : reg(offset::kR44);
        break;
    default:
        v = deviceIndex(r) >= 0 ? regs_[deviceIndex(r)] : 0;
        break;
    }
    if (trace_.enabled())
        trace_.record(TraceEntry{t, type_, v, 0, location_, r, TraceKind::Read});
    return v;
}

void BoardModel::write(uint16_t r, uint32_t value, uint64_t t, bool fromIsr)
{
    const bool lutPort = r == offset::kR58 && layout_.lut && (reg(offset::kR40) & ctlB::kLutAccess);
    forgetStatus();
    trace_.record(
        TraceEntry{t, type_, value, lutPort ? 1u : 0u, location_, r, fromIsr ? TraceKind::IsrWrite : TraceKind::Write});
    eventTimeUs_ = t;
    switch (r) {
    case offset::kCommand:
        command_ = value & 0xFFFF;
        return;
    case offset::kCacheLatency:
        cacheLatency_ = value;
        return;
    case offset::kBar0:
        bar0_ = value & ~0xFu;
        return;
    default:
        break;
    }
    const int i = deviceIndex(r);
    if (i < 0)
        return;
    const int inputBefore = selectedInput();
    regs_[i] = value;
    selected_ = static_cast<uint8_t>(decodeSelectedInput());

    switch (r) {
    case offset::kR40:
        if (!familyA()) {
            if (!(value & ctlB::kRunSingle))
                singleDone_ = false;
            measurementRequest((value & ctlB::kMeasure) != 0, t);
        }
        updateLines(t);
        break;
    case offset::kR48:
        if (familyA())
            measurementRequest((value & r48::kAMeasure) != 0, t);
        break;
    case offset::kR4C:
        updateLines(t);
        break;
    case offset::kR58:
        if (lutPort)
            lutPortWrite(value, t);
        break;
    default:
        break;
    }
    if (selectedInput() != inputBefore && state_ == State::Active)
        abortField(t, kCutInputChanged);
    updateRunState(t);
}

uint32_t BoardModel::refreshStatus(uint64_t t) const
{
    statusValue_ = computeStatus(t);
    statusFromUs_ = t;
    statusUntilUs_ = statusChangeAfter(t);
    return statusValue_;
}

/* The first time after t at which anything the status depends on may
 * change by itself: a fault window's edge, the end of the field's blanking
 * or the field's end, a step of the measurement handshake. */
uint64_t BoardModel::statusChangeAfter(uint64_t t) const
{
    uint64_t next = kForever;
    auto edge = [&](int64_t e) {
        if (e > static_cast<int64_t>(t) && static_cast<uint64_t>(e) < next)
            next = static_cast<uint64_t>(e);
    };
    for (const FaultWindow &w : faults_) {
        if (w.fromUs > t)
            next = std::min(next, w.fromUs);
        if (w.untilUs > t)
            next = std::min(next, w.untilUs);
    }
    const int64_t n = fieldIndexAt(t);
    edge(fieldStartSigned(n) + static_cast<int64_t>(timing().blankUs));
    edge(fieldStartSigned(n + 1));
    if (measRequest_) {
        const int64_t rise = static_cast<int64_t>(measStartUs_ + kHandshakeDelayUs);
        edge(rise);
        edge(rise + kHandshakeHighUs);
    }
    return next;
}

uint32_t BoardModel::computeStatus(uint64_t t) const
{
    uint32_t s = 0;
    const InputConfig &in = inputs_[selectedInput()];
    if (signalAt(t)) {
        const StandardTiming &tm = timing();
        const int64_t n = fieldIndexAt(t);
        const int64_t into = static_cast<int64_t>(t) - fieldStartSigned(n);
        if (into < static_cast<int64_t>(tm.blankUs))
            s |= st::kField;
        const uint8_t parity = (n & 1) ? static_cast<uint8_t>(1 - layout_.firstFieldParity) : layout_.firstFieldParity;
        if (parity)
            s |= st::kParity;
        if (in.standard == Standard::Lines525)
            s |= st::kLines525;
        s |= layout_.signalBit;
    } else {
        s |= st::kNotLocked;
    }
    if (layout_.link != Link::DecoderBus || bus_.dataWire())
        s |= st::kBusSda;
    if (measureBusyAt(t))
        s |= st::kMeasureBusy;
    if (handshakeAt(t))
        s |= st::kHandshake;
    if ((state_ == State::Active && geometry_.toMemory) || fault(Fault::BusyStuck, t))
        s |= st::kBusy;
    if (!familyA())
        s = st::kMeasurement.put(s, measValue_);
    return s;
}

/* ---- serial lines ---- */

void BoardModel::updateLines(uint64_t t)
{
    const bool data = (reg(layout_.data.reg) & layout_.data.mask) != 0;
    const bool clock = (reg(layout_.clock.reg) & layout_.clock.mask) != 0;
    const bool select = (reg(layout_.select.reg) & layout_.select.mask) != 0;
    eventTimeUs_ = t;
    uint32_t levels;
    if (layout_.link == Link::DecoderBus) {
        bus_.lines(clock, data, !fault(Fault::BusNoAck, t), *this);
        levels = (clock ? 1u : 0u) | (bus_.dataWire() ? 2u : 0u) | (bus_.pullsLow() ? 8u : 0u);
    } else {
        wire_.lines(select, clock, data, *this);
        levels = (clock ? 1u : 0u) | (data ? 2u : 0u) | (select ? 4u : 0u);
    }
    if (levels != lineLevels_) {
        lineLevels_ = levels;
        note(TraceKind::Lines, t, 0, levels, 0);
    }
}

void BoardModel::deviceEvent(TraceKind kind, uint16_t r, uint32_t value, uint32_t aux)
{
    note(kind, eventTimeUs_, r, value, aux);
}

void BoardModel::note(TraceKind kind, uint64_t t, uint16_t r, uint32_t value, uint32_t aux)
{
    if (trace_.enabled())
        trace_.record(TraceEntry{t, type_, value, aux, location_, r, kind});
}

Levels BoardModel::levels() const
{
    uint8_t level2, level3;
    if (layout_.link == Link::DecoderBus) {
        level2 = busLevel(bus_.reg(layout_.levelSub2), layout_.invertedLevels);
        level3 = busLevel(bus_.reg(layout_.levelSub3), layout_.invertedLevels);
    } else {
        level2 = wire_.setting(layout_.wireBit8Control2);
        level3 = wire_.setting(1u - layout_.wireBit8Control2);
    }
    /* Level control 2 is the black level, level control 3 the gain. */
    Levels l;
    l.gain = level3;
    l.offset = static_cast<int16_t>(static_cast<int16_t>(level2) - 128);
    return l;
}

/* ---- look-up-table port ---- */

void BoardModel::lutPortWrite(uint32_t value, uint64_t t)
{
    const uint8_t byte = static_cast<uint8_t>(r58::kLutData.get(value));
    if (!(value & r58::kLutStrobe)) {
        lutIndex_ = byte;
        lutByte_ = 0;
        return;
    }
    lut_[lutIndex_][lutByte_] = byte;
    if (++lutByte_ == 3) {
        const auto &e = lut_[lutIndex_];
        note(TraceKind::LutEntry, t, lutIndex_, (uint32_t{e[0]} << 16) | (uint32_t{e[1]} << 8) | e[2], 0);
        lutByte_ = 0;
        ++lutIndex_;
    }
}

/* ---- measurement unit ---- */

uint16_t BoardModel::measurementOf(const InputConfig &in) const
{
    return in.measurement != 0 ? in.measurement : timingOf(in.standard).totalLines;
}

void BoardModel::measurementRequest(bool on, uint64_t t)
{
    if (on && !measRequest_) {
        measRequest_ = true;
        measStartUs_ = t;
        measLatched_ = false;
        measStuck_ = fault(Fault::HandshakeStuck, t);
        measValue_ = 0;
    } else if (!on && measRequest_) {
        updateMeasurement(t);
        measRequest_ = false;
    }
}

void BoardModel::updateMeasurement(uint64_t t)
{
    const uint64_t ready = measStartUs_ + kHandshakeDelayUs + kHandshakeHighUs;
    if (!measRequest_ || measLatched_ || measStuck_ || t < ready)
        return;
    measValue_ = signalAt(ready) ? measurementOf(inputs_[selectedInput()]) : 0;
    measLatched_ = true;
    forgetStatus();
    note(TraceKind::Measurement, ready, 0, measValue_, 0);
}

bool BoardModel::handshakeAt(uint64_t t) const
{
    if (!measRequest_)
        return false;
    const uint64_t rise = measStartUs_ + kHandshakeDelayUs;
    if (measStuck_)
        return t >= rise;
    return t >= rise && t < rise + kHandshakeHighUs;
}

bool BoardModel::measureBusyAt(uint64_t t) const
{
    if (!measRequest_ || measLatched_)
        return false;
    return measStuck_ || t < measStartUs_ + kHandshakeDelayUs + kHandshakeHighUs;
}

} // namespace pcigrab::sim
