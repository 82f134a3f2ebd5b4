/* The board's registers decoded as the board of each type reads them: the
 * names of the registers and the fields of their values. */
#include "host/register_decoding.h"

#include "board/board_layout.h"
#include "board/board_registers.h"
#include "host/text_builder.h"
#include "host/trace_text.h"

namespace pcigrab::sim {

namespace {

using text::Fields;
using text::Text;

// The colour bit counts only on a layout that has colour; elsewhere it is ignored and the grey
// formats decide. A ten-bit board that writes to the screen is shown as grey8, because
// kScreenTarget rules out grey10.
const char *pixelName(const BoardLayout &l, uint32_t ctl)
{
    if ((ctl & ctlB::kColour) && l.colour)
        return (ctl & ctlB::kColour3Bytes) ? "rgb24" : "rgb32";
    if (l.tenBit && !(ctl & ctlB::kScreenTarget))
        return "grey10";
    return "grey8";
}

// Line skip of a family A board in bytes. The field is a signed count of 4-byte units: a 12-bit
// 0xFFF is -1 and gives -4.
int32_t skipA(const BoardLayout &l, uint32_t v)
{
    // This packing stores the sign bit apart from the lower nine. With the upper piece 1 and the
    // lower piece 0 the value is 0x200, which extends to -512 and gives -2048 bytes.
    if (l.skip == SkipPacking::A1011)
        return signExtend((r44::kASkip1011Bit11.get(v) << 9) | r44::kASkip1011.get(v), 10) * 4;
    return signExtend(r44::kASkip.get(v), 12) * 4;
}

void decodeStatus(const BoardLayout &l, uint32_t v, Fields &f)
{
    f.num("parity", v & st::kParity);
    f.flag("field", v & st::kField);
    f.flag("notLocked", v & st::kNotLocked);
    // On a layout whose signal bit is kMeasureBusy itself, the bit appears once, as "signal", and
    // not under both names.
    if (l.signalBit != st::kMeasureBusy)
        f.flag("measureBusy", v & st::kMeasureBusy);
    f.flag("signal", v & l.signalBit);
    // The bit is inverted: "ack" appears when kBusNoAck is clear. With another kind of link it
    // would show up without meaning, so it is left out.
    if (l.link == Link::DecoderBus)
        f.flag("ack", !(v & st::kBusNoAck));
    f.flag("525", v & st::kLines525);
    f.flag("handshake", v & st::kHandshake);
    f.flag("busy", v & st::kBusy);
    // A measurement of zero is left out, as a flag that is not set would be.
    if (l.family == Family::B && st::kMeasurement.get(v))
        f.num("measured", st::kMeasurement.get(v));
}

void decodeControlB(const BoardLayout &l, uint32_t v, Fields &f)
{
    f.word((v & ctlB::kToMemory) ? "toMemory" : "fromMemory");
    f.flag("irq", v & ctlB::kIrqEnable);
    f.word(pixelName(l, v));
    f.flag("screen", v & ctlB::kScreenTarget);
    f.flag("frameLines", v & ctlB::kFrameLines);
    f.num("src", ctlB::kSource.get(v));
    f.flag("measure", v & ctlB::kMeasureRequest);
    f.flag("runSingle", v & ctlB::kRunSingle);
    f.flag("runOn", v & ctlB::kRunRing);
    f.flag("twoField", v & ctlB::kTwoField);
    f.num("decoderSetting", ctlB::kDecoderSetting.get(v));
    f.num("lineCount", ctlB::kLineCount.get(v));
    f.flag("switchHigh", v & ctlB::kSwitchHigh);
    f.flag("lut", v & ctlB::kLutAccess);
}

// The layout says which register holds each serial line, so the decoders of R40 and R4C both call
// this and it adds nothing for a line that lives elsewhere. Levels are written as 0 or 1, not as
// flags, so that a low line can be seen too.
void decodeLines(const BoardLayout &l, uint16_t reg, uint32_t v, Fields &f)
{
    if (l.data.reg == reg)
        f.num(l.link == Link::DecoderBus ? "sda" : "data", (v & l.data.mask) != 0);
    if (l.clock.reg == reg)
        f.num(l.link == Link::DecoderBus ? "scl" : "clk", (v & l.clock.mask) != 0);
    // The select line is looked up for the three-wire link alone; the other two lines are named
    // after the kind of link.
    if (l.link == Link::ThreeWire && l.select.reg == reg)
        f.num("sel", (v & l.select.mask) != 0);
}

void decode44(const BoardLayout &l, uint32_t v, bool isRead, Fields &f)
{
    // For family A a read and a write mean different things: a read carries a measurement in its
    // upper half, so 0x01230000 shows measured=291, while a write sets the window. Family B is
    // decoded the same way in both directions.
    if (l.family == Family::A) {
        if (isRead) {
            f.num("measured", v >> 16);
            return;
        }
        // The raw field is printed and the name carries its scale: width/4=160 stands for a width
        // of 640.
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
        f.flag("measure", v & r48::kAMeasureRequest);
        f.flag("run1011", v & r48::kARun1011);
    } else {
        f.num("vstart", r48::kBVStart.get(v));
        f.num("lines+2", r48::kBLines.get(v));
    }
    // Which register selects the input depends on the layout; the A1010 and A1011 packings show
    // one from R4C.
    if (l.input == InputSelect::R48)
        f.num("input", r48::kInput.get(v));
}

void decode4C(const BoardLayout &l, uint32_t v, Fields &f)
{
    // The window packing picks the meaning here, not the family, since the family A packings
    // differ among themselves. The deferred flag and the serial lines below are decoded for every
    // packing.
    switch (l.window) {
    case WindowPacking::B:
        f.num("range", r4c::kBRange.get(v));
        f.num("lineLength", r4c::kBLineLength.get(v) * 4);
        f.num("skip", signExtend(r4c::kBSkip.get(v), 12) * 4);
        break;
    case WindowPacking::A1010:
        f.num("lineClass", r4c::kLineClass.get(v));
        f.flag("screen", v & r4c::kScreenTarget1010);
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
        f.flag("screen", v & r4c::kScreenTarget1010);
        f.flag("width10", v & r4c::kWidthBit10);
        f.num("lineLength", r4c::kLineLength1012.get(v) * 4);
        break;
    }
    f.flag("deferred", v & r4c::kDeferredFlag);
    decodeLines(l, offset::kR4C, v, f);
}

} // namespace

const char *registerNameOf(int32_t boardType, uint16_t reg, bool isRead)
{
    // One offset can have several names. R40 is "status" when read by either family, but "address"
    // when written on family A and "control" on family B. The results are string literals, so a
    // caller may keep the pointer.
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

std::string registerName(int32_t boardType, uint16_t reg, bool isRead)
{
    return registerNameOf(boardType, reg, isRead);
}

// Returns an empty string when there is nothing to show, either because the register has no
// decoding here or because none of its flags is set; the trace text then leaves out the brackets.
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
        // Two bytes of one register: 0x00004008 shows latency=64 cacheLine=8.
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
            // The low two bits are left out of the address, so 0x00100003 shows 0x00100000. The
            // lines are then decoded from the whole value, as a layout may place them in this
            // register.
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
        // Bit 0 of aux says whether the table's part of the register is shown. The same bits are
        // data when the strobe is set and an index when it is not.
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

} // namespace pcigrab::sim
