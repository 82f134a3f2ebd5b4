/* The text of a trace: register names, decoded fields, one line an entry
 * (or one line for a run of identical ones), each driver call with the
 * accesses it made under it, and the value change dump of the serial
 * lines. Text is built by hand into one buffer: a trace of a long run has
 * millions of lines. */
#include "host/trace.h"

#include <algorithm>
#include <iterator>
#include <ostream>

#include "board/board_layout.h"
#include "board/board_registers.h"

namespace pcigrab::sim {

namespace {

/* A line of text being built: numbers in decimal or fixed-width hex. */
class Text {
  public:
    Text &str(const char *s)
    {
        text_ += s;
        return *this;
    }
    Text &str(const std::string &s)
    {
        text_ += s;
        return *this;
    }
    Text &chr(char c)
    {
        text_ += c;
        return *this;
    }
    Text &dec(uint64_t v, int width = 0, char pad = ' ')
    {
        char digits[24];
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v != 0);
        for (int i = n; i < width; ++i)
            text_ += pad;
        while (n > 0)
            text_ += digits[--n];
        return *this;
    }
    Text &sdec(int64_t v)
    {
        if (v < 0) {
            text_ += '-';
            return dec(static_cast<uint64_t>(-(v + 1)) + 1);
        }
        return dec(static_cast<uint64_t>(v));
    }
    /* "0x" and `digits` hex digits, or as many as needed when 0. */
    Text &hex(uint32_t v, int digits)
    {
        text_ += "0x";
        return hexDigits(v, digits);
    }
    Text &hexDigits(uint32_t v, int digits)
    {
        static const char kDigits[] = "0123456789ABCDEF";
        int n = digits;
        if (n == 0)
            for (n = 1; n < 8 && (v >> (4 * n)) != 0; ++n) {
            }
        for (int i = n - 1; i >= 0; --i)
            text_ += kDigits[(v >> (4 * i)) & 0xF];
        return *this;
    }
    /* Virtual time as "    12.345 ms". */
    Text &ms(uint64_t us, int width = 10)
    {
        dec(us / 1000, width).chr('.').dec(us % 1000, 3, '0');
        return str(" ms");
    }
    std::string &raw() { return text_; }
    void clear() { text_.clear(); }

  private:
    std::string text_;
};

/* Appends " name=value" (decimal) or " name" for a set flag. */
class Fields {
  public:
    void num(const char *name, int64_t v) { text_.chr(' ').str(name).chr('=').sdec(v); }
    void hex(const char *name, uint32_t v) { text_.chr(' ').str(name).chr('=').hex(v, 8); }
    void flag(const char *name, bool on)
    {
        if (on)
            text_.chr(' ').str(name);
    }
    void word(const char *text) { text_.chr(' ').str(text); }
    std::string take() { return text_.raw().empty() ? std::string() : text_.raw().substr(1); }

  private:
    Text text_;
};

const char *pixelName(const BoardLayout &l, uint32_t ctl)
{
    if ((ctl & ctlB::kColour) && l.colour)
        return (ctl & ctlB::kThreeBytes) ? "rgb24" : "rgb32";
    if (l.tenBit && !(ctl & ctlB::kScreen))
        return "grey10";
    return "grey8";
}

int32_t skipA(const BoardLayout &l, uint32_t v)
{
    if (l.skip == SkipPacking::A1011)
        return signExtend((r44::kASkip11.get(v) << 9) | r44::kASkipLow.get(v), 10) * 4;
    return signExtend(r44::kASkip.get(v), 12) * 4;
}

void decodeStatus(const BoardLayout &l, uint32_t v, Fields &f)
{
    f.num("parity", v & st::kParity);
    f.flag("field", v & st::kField);
    f.flag("notLocked", v & st::kNotLocked);
    if (l.signalBit != st::kMeasureBusy)
        f.flag("measureBusy", v & st::kMeasureBusy);
    f.flag("signal", v & l.signalBit);
    if (l.link == Link::DecoderBus)
        f.flag("ack", !(v & st::kBusSda));
    f.flag("525", v & st::kLines525);
    f.flag("handshake", v & st::kHandshake);
    f.flag("busy", v & st::kBusy);
    if (l.family == Family::B && st::kMeasurement.get(v))
        f.num("measured", st::kMeasurement.get(v));
}

void decodeControlB(const BoardLayout &l, uint32_t v, Fields &f)
{
    f.word((v & ctlB::kToMemory) ? "toMemory" : "fromMemory");
    f.flag("irq", v & ctlB::kIrqEnable);
    f.word(pixelName(l, v));
    f.flag("screen", v & ctlB::kScreen);
    f.flag("frameLines", v & ctlB::kFrameLines);
    f.num("src", ctlB::kSource.get(v));
    f.flag("measure", v & ctlB::kMeasure);
    f.flag("runSingle", v & ctlB::kRunSingle);
    f.flag("runOn", v & ctlB::kRunOn);
    f.flag("twoField", v & ctlB::kTwoField);
    f.num("decoderSetting", ctlB::kDecoderSetting.get(v));
    f.num("lineCount", ctlB::kLineCount.get(v));
    f.flag("switchHigh", v & ctlB::kSwitchHigh);
    f.flag("lut", v & ctlB::kLutAccess);
}

void decodeLines(const BoardLayout &l, uint16_t reg, uint32_t v, Fields &f)
{
    if (l.data.reg == reg)
        f.num(l.link == Link::DecoderBus ? "sda" : "data", (v & l.data.mask) != 0);
    if (l.clock.reg == reg)
        f.num(l.link == Link::DecoderBus ? "scl" : "clk", (v & l.clock.mask) != 0);
    if (l.link == Link::ThreeWire && l.select.reg == reg)
        f.num("sel", (v & l.select.mask) != 0);
}

void decode44(const BoardLayout &l, uint32_t v, bool isRead, Fields &f)
{
    if (l.family == Family::A) {
        if (isRead) {
            f.num("measured", v >> 16);
            return;
        }
        f.num("width/4", r44::kAWidth.get(v));
        f.num("lines/4", r44::kALines.get(v));
        f.flag("load", v & r44::kAWindowLoad);
        f.flag("irq", v & r44::kAIrqEnable);
        f.flag("upsideDown", v & r44::kAUpsideDown);
        f.flag("frameLines", v & r44::kAFrameLines);
        f.num("skip", skipA(l, v));
        return;
    }
    f.num("hstart", r44::kBHStart.get(v));
    f.num("width", r44::kBWidth.get(v));
}

void decode48(const BoardLayout &l, uint32_t v, Fields &f)
{
    if (l.family == Family::A) {
        f.num("hstart/4", r48::kAHStart.get(v));
        f.num(l.window == WindowPacking::A1011 ? "vstart/2" : "vstart/4", r48::kAVStart.get(v));
        f.flag("run", v & r48::kARun);
        f.flag("hold", v & r48::kAHold);
        f.flag("stopped", v & r48::kAStopped);
        f.flag("measure", v & r48::kAMeasure);
        f.flag("run1011", v & r48::kARun1011);
    } else {
        f.num("vstart", r48::kBVStart.get(v));
        f.num("lines+2", r48::kBLines.get(v));
    }
    if (l.input == InputSelect::R48)
        f.num("input", r48::kInput.get(v));
}

void decode4C(const BoardLayout &l, uint32_t v, Fields &f)
{
    switch (l.window) {
    case WindowPacking::B:
        f.num("range", r4c::kBRange.get(v));
        f.num("lineLength", r4c::kBLineLength.get(v) * 4);
        f.num("skip", signExtend(r4c::kBSkip.get(v), 12) * 4);
        break;
    case WindowPacking::A1010:
        f.num("lineClass", r4c::kLineClass.get(v));
        f.flag("screen", v & r4c::kScreen1010);
        f.num("input", r4c::kInput1010.get(v));
        break;
    case WindowPacking::A1011:
        f.num("input", r4c::kInput1011.get(v));
        f.flag("vstart9", v & r4c::kVStartBit9);
        f.flag("notScreen", v & r4c::kNotScreen1011);
        f.num("lineLength", r4c::kLineLength1011.get(v) * 4);
        break;
    case WindowPacking::A1012:
        f.flag("orientation", v & r4c::kOrientation1012);
        f.flag("screen", v & r4c::kScreen1010);
        f.flag("width10", v & r4c::kWidthBit10);
        f.num("lineLength", r4c::kLineLength1012.get(v) * 4);
        break;
    }
    f.flag("deferred", v & r4c::kDeferredFlag);
    decodeLines(l, offset::kR4C, v, f);
}

} // namespace

namespace {

const char *registerNameOf(int32_t boardType, uint16_t reg, bool isRead)
{
    const BoardLayout &l = layoutFor(boardType);
    const bool a = l.family == Family::A;
    switch (reg) {
    case offset::kVendorDevice:
        return "id";
    case offset::kCommand:
        return "command";
    case offset::kCacheLatency:
        return "latency";
    case offset::kBar0:
        return "bar0";
    case offset::kR40:
        return isRead ? "status" : (a ? "address" : "control");
    case offset::kR44:
        return a ? (isRead ? "measure" : "window") : "hwindow";
    case offset::kR48:
        return a ? "run" : "vwindow";
    case offset::kR4C:
        return "timing";
    case offset::kR50:
        return a ? "r50" : "address";
    case offset::kR54:
        return "linelen";
    case offset::kR58:
        return "field/lut";
    default:
        return "?";
    }
}

} // namespace

std::string registerName(int32_t boardType, uint16_t reg, bool isRead)
{
    return registerNameOf(boardType, reg, isRead);
}

std::string decodeRegister(int32_t boardType, uint16_t reg, uint32_t v, bool isRead, uint32_t aux)
{
    const BoardLayout &l = layoutFor(boardType);
    Fields f;
    switch (reg) {
    case offset::kCommand:
        f.flag("memory", v & command::kMemorySpace);
        f.flag("busMaster", v & command::kBusMaster);
        break;
    case offset::kCacheLatency:
        f.num("latency", (v >> 8) & 0xFF);
        f.num("cacheLine", v & 0xFF);
        break;
    case offset::kBar0:
        f.hex("base", v);
        break;
    case offset::kR40:
        if (isRead)
            decodeStatus(l, v, f);
        else if (l.family == Family::A) {
            f.hex("frameAddress", v & ~3u);
            decodeLines(l, offset::kR40, v, f);
        } else {
            decodeControlB(l, v, f);
            decodeLines(l, offset::kR40, v, f);
        }
        break;
    case offset::kR44:
        decode44(l, v, isRead, f);
        break;
    case offset::kR48:
        decode48(l, v, f);
        break;
    case offset::kR4C:
        decode4C(l, v, f);
        break;
    case offset::kR50:
        if (l.family == Family::B)
            f.hex("frameAddress", v);
        break;
    case offset::kR54:
        f.num("lineBytes", r54::kLineWords.get(v) * 4);
        f.num("hostWord", r54::kHostWord.get(v));
        break;
    case offset::kR58:
        f.num("fieldOffset", r58::kFieldOffset.get(v));
        if (aux & 1) {
            if (v & r58::kLutStrobe)
                f.num("lutData", r58::kLutData.get(v));
            else
                f.num("lutIndex", r58::kLutData.get(v));
            f.flag("prepare", v & r58::kLutPrepare);
        }
        break;
    default:
        break;
    }
    return f.take();
}

namespace {

/* ---- one entry ---------------------------------------------------------- */

void accessDetail(Text &t, const TraceEntry &e)
{
    const bool isRead = e.kind == TraceKind::Read;
    t.chr(' ').hex(e.reg, 2).chr(' ').str(registerNameOf(e.boardType, e.reg, isRead)).str(" = ").hex(e.value, 8);
    std::string fields = decodeRegister(e.boardType, e.reg, e.value, isRead, e.aux);
    if (!fields.empty())
        t.str("  [").str(fields).chr(']');
}

void strayDetail(Text &t, const TraceEntry &e)
{
    t.str(" loc ").hex(e.loc, 4).chr(' ').hex(e.reg, 2).str(" = ").hex(e.value, 8);
    t.str("  [no board at bus ").dec(e.loc >> 5 & 0xFF).str(" device ").dec(e.loc & 0x1F).chr(']');
}

void setIrqDetail(Text &t, const TraceEntry &e)
{
    t.str(" mode ").dec(e.value);
}

void sleepDetail(Text &t, const TraceEntry &e)
{
    t.chr(' ').dec(e.value).str(" ms");
}

void valueDetail(Text &t, const TraceEntry &e)
{
    t.chr(' ').dec(e.value);
}

void allocDetail(Text &t, const TraceEntry &e)
{
    t.chr(' ').dec(e.value).str(" bytes flags ").hex(e.aux, 0);
}

void interruptDetail(Text &t, const TraceEntry &e)
{
    t.str(" frameCount ").dec(e.value).str(" currentFrame ").sdec(static_cast<int32_t>(e.aux));
}

void isrEndDetail(Text &t, const TraceEntry &e)
{
    t.str(" after ").dec(e.value).str(" fields: runMode 0, startValue written");
}

void busByteDetail(Text &t, const TraceEntry &e)
{
    t.chr(' ').hex(e.value, 2).str(e.aux ? " ACK" : " NACK");
}

void busStoreDetail(Text &t, const TraceEntry &e)
{
    t.str(" sub ").hex(e.reg, 2).str(" = ").hex(e.value, 2).str(" (").dec(e.value).chr(')');
}

void wireWordDetail(Text &t, const TraceEntry &e)
{
    t.chr(' ').hex(e.value, 3).str(" (setting ").dec(e.value >> 8).str(" = ").dec(e.value & 0xFF).chr(')');
}

void wireIncompleteDetail(Text &t, const TraceEntry &e)
{
    t.chr(' ').dec(e.aux).str(" bits ").hex(e.value, 0).str(" ignored");
}

void linesDetail(Text &t, const TraceEntry &e)
{
    t.str(" clk=").dec((e.value & 1) != 0).str(" data=").dec((e.value & 2) != 0);
    t.str(" sel=").dec((e.value & 4) != 0).str(" devicePulls=").dec((e.value & 8) != 0);
}

void acqWaitDetail(Text &t, const TraceEntry &e)
{
    t.str(e.value ? " capture" : " output");
}

void fieldStartDetail(Text &t, const TraceEntry &e)
{
    t.str(e.reg ? " capture" : " output").str(" field ").dec(e.aux).str(" at ").hex(e.value, 8);
}

void fieldDoneDetail(Text &t, const TraceEntry &e)
{
    t.chr(' ').hex(e.value, 8).chr(' ').dec(e.aux).str(" lines, ").dec(e.reg).str(" faulted");
}

void dmaFaultDetail(Text &t, const TraceEntry &e)
{
    t.chr(' ').hex(e.value, 8).str(" + ").dec(e.aux).str(" bytes outside host memory: not made");
}

void lutEntryDetail(Text &t, const TraceEntry &e)
{
    auto byte = [&t](uint32_t v) {
        static const char kDigits[] = "0123456789ABCDEF";
        t.chr(kDigits[(v >> 4) & 0xF]).chr(kDigits[v & 0xF]);
    };
    t.chr(' ').dec(e.reg).str(" = ");
    byte(e.value >> 16);
    t.chr(' ');
    byte(e.value >> 8);
    t.chr(' ');
    byte(e.value);
}

void rawDetail(Text &t, const TraceEntry &e)
{
    if (e.value || e.aux)
        t.chr(' ').hex(e.value, 0).chr(' ').hex(e.aux, 0);
}

void noDetail(Text &, const TraceEntry &) {}

struct KindText {
    TraceKind kind;
    const char *name;
    void (*detail)(Text &, const TraceEntry &);
};

constexpr KindText kKinds[] = {
    {TraceKind::Read, "read", accessDetail},
    {TraceKind::Write, "write", accessDetail},
    {TraceKind::StrayRead, "no-board-read", strayDetail},
    {TraceKind::StrayWrite, "no-board-write", strayDetail},
    {TraceKind::SetIrq, "SetIRQNum", setIrqDetail},
    {TraceKind::Sleep, "sleep", sleepDetail},
    {TraceKind::HostTick, "host-tick", valueDetail},
    {TraceKind::SystemTick, "system-tick", valueDetail},
    {TraceKind::Alloc, "GlobalAlloc", allocDetail},
    {TraceKind::Free, "GlobalFree", rawDetail},
    {TraceKind::CreateMutex, "CreateMutexA", rawDetail},
    {TraceKind::CloseHandle, "CloseHandle", rawDetail},
    {TraceKind::SetRect, "SetRect", rawDetail},
    {TraceKind::Interrupt, "interrupt", interruptDetail},
    {TraceKind::IsrWrite, "isr-write", accessDetail},
    {TraceKind::IsrEnd, "isr-end", isrEndDetail},
    {TraceKind::BusStart, "bus-start", rawDetail},
    {TraceKind::BusStop, "bus-stop", rawDetail},
    {TraceKind::BusByte, "bus-byte", busByteDetail},
    {TraceKind::BusStore, "bus-store", busStoreDetail},
    {TraceKind::WireWord, "wire-word", wireWordDetail},
    {TraceKind::WireIncomplete, "wire-incomplete", wireIncompleteDetail},
    {TraceKind::Lines, "lines", linesDetail},
    {TraceKind::AcqWait, "acq-wait", acqWaitDetail},
    {TraceKind::FieldStart, "field-start", fieldStartDetail},
    {TraceKind::FieldDone, "field-done", fieldDoneDetail},
    {TraceKind::AcqStop, "acq-stop", rawDetail},
    {TraceKind::DmaFault, "dma-fault", dmaFaultDetail},
    {TraceKind::SignalLost, "signal-lost", rawDetail},
    {TraceKind::SignalBack, "signal-back", rawDetail},
    {TraceKind::LutEntry, "lut-entry", lutEntryDetail},
    {TraceKind::Measurement, "measurement", valueDetail},
    {TraceKind::Note, "note", rawDetail},
    {TraceKind::CallBegin, "call", noDetail},
    {TraceKind::CallArgs, "call-args", rawDetail},
    {TraceKind::CallEnd, "return", valueDetail},
};

constexpr bool kindsInOrder()
{
    for (size_t i = 0; i < std::size(kKinds); ++i)
        if (static_cast<size_t>(kKinds[i].kind) != i)
            return false;
    return true;
}
static_assert(kindsInOrder() && std::size(kKinds) == static_cast<size_t>(TraceKind::CallEnd) + 1,
              "a row per trace kind, in the enum's order");

const KindText &kindText(TraceKind k)
{
    return kKinds[static_cast<size_t>(k)];
}

/* "[1030@0100] " for an entry of a board. */
void boardTag(Text &t, const TraceEntry &e)
{
    if (e.boardType != 0)
        t.chr('[').dec(static_cast<uint32_t>(e.boardType)).chr('@').hexDigits(e.loc, 4).str("] ");
}

void describeInto(Text &t, const TraceEntry &e)
{
    const KindText &k = kindText(e.kind);
    t.str(k.name);
    k.detail(t, e);
}

/* ---- calls of the driver ------------------------------------------------ */

constexpr const char *kExportNames[] = {
#define PCIGRAB_EXPORT_NAME(result, name, params, args) #name,
    PCIGRAB_EXPORTS(PCIGRAB_EXPORT_NAME)
#undef PCIGRAB_EXPORT_NAME
};
static_assert(std::size(kExportNames) == kExportCount);

/* The arguments each export shows beyond the context, in the entries'
 * value and aux slots: begin.value, begin.aux, then the CallArgs. */
void callArguments(Text &t, const TraceEntry &begin, const TraceEntry *more, size_t moreCount)
{
    auto arg = [&t](uint32_t v) { t.sdec(static_cast<int32_t>(v)); };
    auto moreAt = [&](size_t slot, bool second) -> uint32_t {
        return slot < moreCount ? (second ? more[slot].aux : more[slot].value) : 0;
    };
    switch (static_cast<ExportId>(begin.reg)) {
    case ExportId::InitImageBoard:
    case ExportId::ExitImageBoard:
    case ExportId::GetCaptureStatus:
    case ExportId::StopCapture:
        break;
    case ExportId::SetTargetRect:
        arg(begin.value);
        if (begin.aux == 0) {
            t.str(", null");
            break;
        }
        t.str(", {");
        arg(moreAt(0, false));
        t.chr(',');
        arg(moreAt(0, true));
        t.chr(',');
        arg(moreAt(1, false));
        t.chr(',');
        arg(moreAt(1, true));
        t.chr('}');
        break;
    case ExportId::TransferFrame:
        arg(begin.value);
        t.str(", ");
        arg(begin.aux);
        t.str(", ");
        arg(moreAt(0, false));
        break;
    case ExportId::GetSignalParam:
        arg(begin.value);
        break;
    case ExportId::WaitSignalEvent:
        arg(begin.value);
        t.str(", ").dec(begin.aux);
        break;
    case ExportId::FillOutLUT:
        t.str(moreAt(0, false) ? "table, " : "null, ");
        arg(begin.value);
        t.str(", ");
        arg(begin.aux);
        break;
    default:
        arg(begin.value);
        t.str(", ");
        arg(begin.aux);
        break;
    }
}

/* ---- folding ------------------------------------------------------------ */

bool isTick(TraceKind k)
{
    return k == TraceKind::HostTick || k == TraceKind::SystemTick;
}

/* Two entries that read the same: tick reads differ only in the tick. */
bool sameAccess(const TraceEntry &a, const TraceEntry &b)
{
    return a.kind == b.kind && a.loc == b.loc && a.reg == b.reg && a.boardType == b.boardType &&
           (isTick(a.kind) || (a.value == b.value && a.aux == b.aux)) && a.kind != TraceKind::CallBegin &&
           a.kind != TraceKind::CallEnd && a.kind != TraceKind::CallArgs;
}

constexpr size_t kLongestCycle = 4;
constexpr size_t kFewestRepeats = 3;

struct Run {
    size_t cycle = 1;   /* entries that repeat */
    size_t repeats = 1; /* how often */
};

/* The longest run of repeats of a short cycle starting at i, in [i, end). */
Run runAt(const std::vector<TraceEntry> &e, size_t i, size_t end)
{
    Run best;
    for (size_t cycle = 1; cycle <= kLongestCycle && i + 2 * cycle <= end; ++cycle) {
        size_t repeats = 1;
        while (i + (repeats + 1) * cycle <= end) {
            size_t at = i + repeats * cycle;
            bool same = true;
            for (size_t k = 0; k < cycle && same; ++k)
                same = sameAccess(e[i + k], e[at + k]);
            if (!same)
                break;
            ++repeats;
        }
        if (repeats >= kFewestRepeats && repeats * cycle > best.repeats * best.cycle)
            best = {cycle, repeats};
    }
    return best;
}

/* ---- the writer --------------------------------------------------------- */

class TraceWriter {
  public:
    TraceWriter(std::ostream &out, const std::vector<TraceEntry> &entries, const TraceLayout &layout)
        : out_(out), e_(entries), layout_(layout)
    {
    }

    void write()
    {
        size_t i = 0;
        while (i < e_.size()) {
            if (e_[i].kind == TraceKind::CallBegin)
                i = writeCall(i);
            else
                i = writeAccesses(i, 0);
        }
        if (!layout_.cut.empty()) {
            line_.clear();
            uint64_t t = e_.empty() ? 0 : e_.back().timeUs;
            line_.ms(t).chr(' ').str(layout_.cut);
            emit();
        }
        if (!layout_.ending.empty()) {
            line_.clear();
            uint64_t t = e_.empty() ? 0 : e_.back().timeUs;
            line_.ms(t).chr(' ').str(layout_.ending);
            emit();
        }
        flush();
    }

  private:
    /* The call beginning at i, its accesses under it; the index after its
     * end. */
    size_t writeCall(size_t i)
    {
        const TraceEntry &begin = e_[i];
        size_t argsEnd = i + 1;
        while (argsEnd < e_.size() && e_[argsEnd].kind == TraceKind::CallArgs)
            ++argsEnd;
        size_t end = argsEnd;
        while (end < e_.size() && e_[end].kind != TraceKind::CallEnd && e_[end].kind != TraceKind::CallBegin)
            ++end;
        bool returned = end < e_.size() && e_[end].kind == TraceKind::CallEnd;

        line_.clear();
        line_.ms(begin.timeUs).chr(' ');
        boardTag(line_, begin);
        const size_t id = begin.reg < kExportCount ? begin.reg : 0;
        line_.str(kExportNames[id]).chr('(');
        callArguments(line_, begin, e_.data() + i + 1, argsEnd - i - 1);
        line_.chr(')');
        if (returned) {
            const TraceEntry &r = e_[end];
            line_.str(" -> ");
            if (static_cast<ExportId>(begin.reg) == ExportId::InitImageBoard)
                line_.str(r.value ? "context" : "null");
            else
                line_.sdec(static_cast<int32_t>(r.value));
            line_.str("  in ").ms(r.timeUs - begin.timeUs, 0);
        } else {
            line_.str(" (did not return)");
        }
        line_.str(", ").dec(end - argsEnd).str(end - argsEnd == 1 ? " access" : " accesses");
        emit();
        size_t at = argsEnd;
        while (at < end)
            at = writeAccesses(at, end - at);
        return returned ? end + 1 : end;
    }

    /* Entries from i up to the next call (limit 0) or within `limit`,
     * indented inside a call; one step: an entry or a folded run. */
    size_t writeAccesses(size_t i, size_t limit)
    {
        const bool inCall = limit != 0;
        /* A run never takes in a call's entries, so outside calls it may
         * look to the end. */
        const size_t end = inCall ? i + limit : e_.size();
        Run run = layout_.foldRuns ? runAt(e_, i, end) : Run{};
        if (run.repeats < kFewestRepeats) {
            writeEntry(e_[i], inCall, nullptr, 0);
            return i + 1;
        }
        const size_t span = run.cycle * run.repeats;
        for (size_t k = 0; k < run.cycle; ++k)
            writeEntry(e_[i + k], inCall, &e_[i + k + span - run.cycle], k + 1 == run.cycle ? &run : nullptr);
        return i + span;
    }

    void writeEntry(const TraceEntry &e, bool inCall, const TraceEntry *last, const Run *run)
    {
        line_.clear();
        line_.ms(e.timeUs).chr(' ');
        if (inCall)
            line_.str("    ");
        else
            boardTag(line_, e);
        describeInto(line_, e);
        if (last != nullptr && isTick(e.kind))
            line_.str(" .. ").dec(last->value);
        if (run != nullptr) {
            line_.str("   (");
            if (run->cycle > 1)
                line_.str("these ").dec(run->cycle).str(" lines ");
            line_.chr('x').dec(run->repeats).str(", until ").ms(last->timeUs, 0).chr(')');
        }
        emit();
    }

    void emit()
    {
        line_.chr('\n');
        buffer_ += line_.raw();
        if (buffer_.size() > (1u << 16))
            flush();
    }
    void flush()
    {
        out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
        buffer_.clear();
    }

    std::ostream &out_;
    const std::vector<TraceEntry> &e_;
    const TraceLayout &layout_;
    Text line_;
    std::string buffer_;
};

} // namespace

std::string describe(const TraceEntry &e)
{
    Text t;
    t.ms(e.timeUs).chr(' ');
    boardTag(t, e);
    describeInto(t, e);
    return t.raw();
}

void writeTrace(std::ostream &out, const std::vector<TraceEntry> &entries, const TraceLayout &layout)
{
    TraceWriter(out, entries, layout).write();
}

void writeVcd(std::ostream &out, const std::vector<TraceEntry> &entries, uint16_t loc, const std::string &ending)
{
    out << "$timescale 1us $end\n"
           "$scope module board $end\n"
           "$var wire 1 c clock $end\n"
           "$var wire 1 d data $end\n"
           "$var wire 1 s select $end\n"
           "$var wire 1 a ack $end\n"
           "$upscope $end\n"
           "$enddefinitions $end\n";
    uint32_t levels = 0;
    bool first = true;
    uint64_t lastTime = 0;
    auto dump = [&](uint64_t t, uint32_t v, bool all) {
        if (first || t != lastTime)
            out << '#' << t << '\n';
        const char ids[4] = {'c', 'd', 's', 'a'};
        for (int i = 0; i < 4; ++i)
            if (all || ((v ^ levels) & (1u << i)))
                out << (((v >> i) & 1) ? '1' : '0') << ids[i] << '\n';
        levels = v;
        lastTime = t;
        first = false;
    };
    /* Power-on: every line low. */
    dump(0, 0, true);
    for (const TraceEntry &e : entries)
        if (e.kind == TraceKind::Lines && e.loc == loc && e.value != levels)
            dump(e.timeUs, e.value, false);
    if (!ending.empty()) {
        uint64_t t = entries.empty() ? 0 : entries.back().timeUs;
        if (t > lastTime)
            out << '#' << t << '\n';
        out << "$comment " << ending << " $end\n";
    }
}

} // namespace pcigrab::sim
