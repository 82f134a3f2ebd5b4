/* The board model, the status register, the serial lines, the levels, the table port and the measurement unit (the
 * class is in board_model.h). */
#include "board/board_model.h"

#include <algorithm>

namespace pcigrab::sim {

namespace {

/* Level of a six-bit decoder register as an 8-bit level. */
uint8_t busLevel(uint8_t v, bool inverted)
{
    // The mask keeps v within 0-63, so 63 - v cannot go below zero. The shift spreads it over
    // 0-252: 10 gives 40, and inverted it gives 53 << 2 = 212.
    v &= 63;
    return static_cast<uint8_t>((inverted ? 63 - v : v) << 2);
}

} // namespace

// Stores the status together with the span of time in which it holds, from t up to the next change
// that time alone can bring. Other changes, such as a new input, must call forgetStatus().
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
    // Works in signed time because field -1 may start before time 0. Edges at or before t are
    // dropped, which also makes the cast to unsigned valid.
    auto edge = [&](int64_t e) {
        if (e > static_cast<int64_t>(t) && static_cast<uint64_t>(e) < next)
            next = static_cast<uint64_t>(e);
    };
    // Every window counts, even one whose fault leaves the status alone: that only shortens the
    // span and costs one more computation.
    for (const FaultWindow &w : faults_) {
        if (w.fromUs > t)
            next = std::min(next, w.fromUs);
        if (w.untilUs > t)
            next = std::min(next, w.untilUs);
    }
    const int64_t n = fieldIndexAt(t);
    // With 625 lines and phase 0, t = 21000 lies in field 1, which starts at 20000: blanking ends
    // at 21600, and the next field starts at 40000.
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
    // Field, parity, line standard and signal bit exist only with a signal; without one,
    // kNotLocked stands in their place.
    if (signalAt(t)) {
        const StandardTiming &tm = timing();
        const int64_t n = fieldIndexAt(t);
        const int64_t into = static_cast<int64_t>(t) - fieldStartSigned(n);
        if (into < static_cast<int64_t>(tm.blankUs))
            s |= st::kField;
        // The parity alternates from field to field. The test also holds for field -1, since -1 &
        // 1 is 1: it counts as a second field.
        const uint8_t parity = (n & 1) ? static_cast<uint8_t>(1 - layout_.firstFieldParity) : layout_.firstFieldParity;
        if (parity)
            s |= st::kParity;
        if (in.standard == Standard::Lines525)
            s |= st::kLines525;
        s |= layout_.signalBit;
    } else {
        s |= st::kNotLocked;
    }
    // An acknowledge reads as 0, because the device pulls the wire low. Boards without the decoder
    // bus read 1 here all the time.
    if (layout_.link != Link::DecoderBus || bus_.dataWire())
        s |= st::kBusNoAck;
    if (measureBusyAt(t))
        s |= st::kMeasureBusy;
    if (handshakeAt(t))
        s |= st::kHandshake;
    if ((state_ == State::Active && geometry_.toMemory) || fault(Fault::BusyStuck, t))
        s |= st::kBusy;
    if (!familyA())
        s = st::kMeasurement.set(s, measValue_);
    return s;
}

/* ---- serial lines ---- */

void BoardModel::updateLines(uint64_t t)
{
    const bool data = (reg(layout_.data.reg) & layout_.data.mask) != 0;
    const bool clock = (reg(layout_.clock.reg) & layout_.clock.mask) != 0;
    const bool select = (reg(layout_.select.reg) & layout_.select.mask) != 0;
    // deviceEvent() has no time parameter, so the time is set before the devices can call back
    // through *this.
    eventTimeUs_ = t;
    uint32_t levels;
    if (layout_.link == Link::DecoderBus) {
        bus_.lines(clock, data, !fault(Fault::BusNoAck, t), *this);
        // Bit 1 is the wire itself, not the master's level, and bit 3 tells whether the device is
        // the one pulling it low.
        levels = (clock ? 1u : 0u) | (bus_.dataWire() ? 2u : 0u) | (bus_.pullsLow() ? 8u : 0u);
    } else {
        wire_.lines(select, clock, data, *this);
        levels = (clock ? 1u : 0u) | (data ? 2u : 0u) | (select ? 4u : 0u);
    }
    // The devices see every write, but the trace gets a record only when a level differs from the
    // last one noted.
    if (levels != lineLevels_) {
        lineLevels_ = levels;
        note(TraceKind::Lines, t, 0, levels, 0);
    }
}

Levels BoardModel::levels() const
{
    uint8_t level2, level3;
    if (layout_.link == Link::DecoderBus) {
        level2 = busLevel(bus_.reg(layout_.levelSub2), layout_.invertedLevels);
        level3 = busLevel(bus_.reg(layout_.levelSub3), layout_.invertedLevels);
    } else {
        // wireBit8Control2 is the value of word bit 8 that addresses level control 2, so it must
        // be 0 or 1; the other value addresses control 3.
        level2 = wire_.setting(layout_.wireBit8Control2);
        level3 = wire_.setting(1u - layout_.wireBit8Control2);
    }
    /* Level control 2 is the black level, level control 3 the gain. */
    Levels l;
    l.gain = level3;
    // Moves the middle of the range to zero: level 0 becomes -128, 128 becomes 0 and 255 becomes
    // 127.
    l.offset = static_cast<int16_t>(static_cast<int16_t>(level2) - 128);
    return l;
}

/* ---- look-up-table port ---- */

void BoardModel::lutPortWrite(uint32_t value, uint64_t t)
{
    const uint8_t byte = static_cast<uint8_t>(r58::kLutData.get(value));
    // Without the strobe the byte selects an entry and goes back to its first component; with it,
    // the byte is stored.
    if (!(value & r58::kLutStrobe)) {
        lutIndex_ = byte;
        lutByte_ = 0;
        return;
    }
    lut_[lutIndex_][lutByte_] = byte;
    // The third byte completes an entry and moves on to the next, so consecutive entries need one
    // index write only.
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

// Acts on changes of the request only: repeating true does not restart a measurement. The stuck
// fault is sampled at the start, so a window that closes later does not free this one.
void BoardModel::measurementRequest(bool on, uint64_t t)
{
    if (on && !measRequest_) {
        measRequest_ = true;
        measStartUs_ = t;
        measLatched_ = false;
        measStuck_ = fault(Fault::HandshakeStuck, t);
        measValue_ = 0;
    } else if (!on && measRequest_) {
        // A result that is already due must be latched first, since updateMeasurement() does
        // nothing once the request is off.
        updateMeasurement(t);
        measRequest_ = false;
    }
}

void BoardModel::updateMeasurement(uint64_t t)
{
    const uint64_t ready = measStartUs_ + kHandshakeDelayUs + kHandshakeHighUs;
    if (!measRequest_ || measLatched_ || measStuck_ || t < ready)
        return;
    // Signal and trace time are taken at ready, not at t, so a late call gives the same result as
    // a punctual one.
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
    // A stuck handshake stays high until the request is withdrawn.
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
