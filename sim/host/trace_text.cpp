/* The text of a trace: register names, decoded fields, one line an entry,
 * and the value change dump of the serial lines. */
#include "host/trace.h"

#include <cinttypes>
#include <cstdio>
#include <ostream>

#include "board/board_layout.h"
#include "board/board_registers.h"

namespace pcigrab::sim {

namespace {

/* Appends " name=value" (decimal) or " name" for a set flag. */
class Fields {
  public:
    void num(const char *name, int64_t v)
    {
        char buf[64];
        std::snprintf(buf, sizeof buf, " %s=%" PRId64, name, v);
        text_ += buf;
    }
    void hex(const char *name, uint32_t v)
    {
        char buf[64];
        std::snprintf(buf, sizeof buf, " %s=0x%08" PRIX32, name, v);
        text_ += buf;
    }
    void flag(const char *name, bool on)
    {
        if (on) {
            text_ += ' ';
            text_ += name;
        }
    }
    void word(const char *text)
    {
        text_ += ' ';
        text_ += text;
    }
    std::string take() { return text_.empty() ? text_ : text_.substr(1); }

  private:
    std::string text_;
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
    f.num("set7", ctlB::kSetting7.get(v));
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
    f.flag("param17", v & r4c::kParam17);
    decodeLines(l, offset::kR4C, v, f);
}

} // namespace

std::string registerName(int32_t boardType, uint16_t reg, bool isRead)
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
        f.num("param", r54::kParam.get(v));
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

const char *kindName(TraceKind k)
{
    switch (k) {
    case TraceKind::Read:
        return "read";
    case TraceKind::Write:
        return "write";
    case TraceKind::StrayRead:
        return "no-board-read";
    case TraceKind::StrayWrite:
        return "no-board-write";
    case TraceKind::SetIrq:
        return "SetIRQNum";
    case TraceKind::Sleep:
        return "sleep";
    case TraceKind::HostTick:
        return "host-tick";
    case TraceKind::SystemTick:
        return "system-tick";
    case TraceKind::Alloc:
        return "GlobalAlloc";
    case TraceKind::Free:
        return "GlobalFree";
    case TraceKind::CreateMutex:
        return "CreateMutexA";
    case TraceKind::CloseHandle:
        return "CloseHandle";
    case TraceKind::SetRect:
        return "SetRect";
    case TraceKind::Interrupt:
        return "interrupt";
    case TraceKind::IsrWrite:
        return "isr-write";
    case TraceKind::IsrEnd:
        return "isr-end";
    case TraceKind::BusStart:
        return "bus-start";
    case TraceKind::BusStop:
        return "bus-stop";
    case TraceKind::BusByte:
        return "bus-byte";
    case TraceKind::BusStore:
        return "bus-store";
    case TraceKind::WireWord:
        return "wire-word";
    case TraceKind::WireIncomplete:
        return "wire-incomplete";
    case TraceKind::Lines:
        return "lines";
    case TraceKind::AcqWait:
        return "acq-wait";
    case TraceKind::FieldStart:
        return "field-start";
    case TraceKind::FieldDone:
        return "field-done";
    case TraceKind::AcqStop:
        return "acq-stop";
    case TraceKind::DmaFault:
        return "dma-fault";
    case TraceKind::SignalLost:
        return "signal-lost";
    case TraceKind::SignalBack:
        return "signal-back";
    case TraceKind::LutEntry:
        return "lut-entry";
    case TraceKind::Measurement:
        return "measurement";
    case TraceKind::Note:
        return "note";
    }
    return "?";
}

} // namespace

std::string describe(const TraceEntry &e)
{
    char head[96];
    std::snprintf(head, sizeof head, "%10" PRIu64 ".%03" PRIu64 " ms ", e.timeUs / 1000, e.timeUs % 1000);
    std::string out = head;
    if (e.boardType != 0) {
        char b[32];
        std::snprintf(b, sizeof b, "[%d@%04X] ", static_cast<int>(e.boardType), e.loc);
        out += b;
    }
    out += kindName(e.kind);
    char buf[160];
    switch (e.kind) {
    case TraceKind::Read:
    case TraceKind::Write:
    case TraceKind::IsrWrite: {
        const bool isRead = e.kind == TraceKind::Read;
        std::snprintf(buf, sizeof buf, " 0x%02X %s = 0x%08" PRIX32, e.reg,
                      registerName(e.boardType, e.reg, isRead).c_str(), e.value);
        out += buf;
        std::string fields = decodeRegister(e.boardType, e.reg, e.value, isRead, e.aux);
        if (!fields.empty())
            out += "  [" + fields + "]";
        break;
    }
    case TraceKind::StrayRead:
    case TraceKind::StrayWrite:
        std::snprintf(buf, sizeof buf, " loc 0x%04X 0x%02X = 0x%08" PRIX32 "  [no board at bus %u device %u]", e.loc,
                      e.reg, e.value, static_cast<unsigned>(e.loc >> 5 & 0xFF), static_cast<unsigned>(e.loc & 0x1F));
        out += buf;
        break;
    case TraceKind::SetIrq:
        std::snprintf(buf, sizeof buf, " mode %" PRIu32, e.value);
        out += buf;
        break;
    case TraceKind::Sleep:
        std::snprintf(buf, sizeof buf, " %" PRIu32 " ms", e.value);
        out += buf;
        break;
    case TraceKind::HostTick:
    case TraceKind::SystemTick:
        std::snprintf(buf, sizeof buf, " %" PRIu32, e.value);
        out += buf;
        break;
    case TraceKind::Alloc:
        std::snprintf(buf, sizeof buf, " %" PRIu32 " bytes flags 0x%" PRIX32, e.value, e.aux);
        out += buf;
        break;
    case TraceKind::Interrupt:
        std::snprintf(buf, sizeof buf, " frameCount %" PRIu32 " currentFrame %" PRId32, e.value,
                      static_cast<int32_t>(e.aux));
        out += buf;
        break;
    case TraceKind::IsrEnd:
        std::snprintf(buf, sizeof buf, " after %" PRIu32 " fields: runMode 0, startValue written", e.value);
        out += buf;
        break;
    case TraceKind::BusByte:
        std::snprintf(buf, sizeof buf, " 0x%02" PRIX32 " %s", e.value, e.aux ? "ACK" : "NACK");
        out += buf;
        break;
    case TraceKind::BusStore:
        std::snprintf(buf, sizeof buf, " sub 0x%02X = 0x%02" PRIX32 " (%" PRIu32 ")", e.reg, e.value, e.value);
        out += buf;
        break;
    case TraceKind::WireWord:
        std::snprintf(buf, sizeof buf, " 0x%03" PRIX32 " (setting %" PRIu32 " = %" PRIu32 ")", e.value, e.value >> 8,
                      e.value & 0xFF);
        out += buf;
        break;
    case TraceKind::WireIncomplete:
        std::snprintf(buf, sizeof buf, " %" PRIu32 " bits 0x%" PRIX32 " ignored", e.aux, e.value);
        out += buf;
        break;
    case TraceKind::Lines:
        std::snprintf(buf, sizeof buf, " clk=%d data=%d sel=%d devicePulls=%d", (e.value & 1) != 0, (e.value & 2) != 0,
                      (e.value & 4) != 0, (e.value & 8) != 0);
        out += buf;
        break;
    case TraceKind::AcqWait:
        out += e.value ? " capture" : " output";
        break;
    case TraceKind::FieldStart:
        std::snprintf(buf, sizeof buf, " %s field %" PRIu32 " at 0x%08" PRIX32, e.reg ? "capture" : "output", e.aux,
                      e.value);
        out += buf;
        break;
    case TraceKind::FieldDone:
        std::snprintf(buf, sizeof buf, " 0x%08" PRIX32 " %" PRIu32 " lines, %u faulted", e.value, e.aux, e.reg);
        out += buf;
        break;
    case TraceKind::DmaFault:
        std::snprintf(buf, sizeof buf, " 0x%08" PRIX32 " + %" PRIu32 " bytes outside host memory: not made", e.value,
                      e.aux);
        out += buf;
        break;
    case TraceKind::LutEntry:
        std::snprintf(buf, sizeof buf, " %u = %02" PRIX32 " %02" PRIX32 " %02" PRIX32, e.reg, (e.value >> 16) & 0xFF,
                      (e.value >> 8) & 0xFF, e.value & 0xFF);
        out += buf;
        break;
    case TraceKind::Measurement:
        std::snprintf(buf, sizeof buf, " %" PRIu32, e.value);
        out += buf;
        break;
    default:
        if (e.value || e.aux) {
            std::snprintf(buf, sizeof buf, " 0x%" PRIX32 " 0x%" PRIX32, e.value, e.aux);
            out += buf;
        }
        break;
    }
    return out;
}

void writeTrace(std::ostream &out, const std::vector<TraceEntry> &entries)
{
    for (const TraceEntry &e : entries)
        out << describe(e) << '\n';
}

void writeVcd(std::ostream &out, const std::vector<TraceEntry> &entries, uint16_t loc)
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
}

} // namespace pcigrab::sim
