/*
 * Finds edges by comparing each new set of line levels with the set kept from the call before, and
 * shifts bits into bytes or words from them. Every level change therefore needs its own call, in
 * the order it happened. On the decoder bus, lines() collects a byte and byteDone() decides
 * whether to acknowledge and store it. The three-wire device acts on a word only when select
 * rises. Both report their results through the caller's DeviceEvents.
 */
#include "board/serial_devices.h"

namespace pcigrab::sim {

void DecoderBusDevice::reset(uint8_t powerOnValue)
{
    *this = DecoderBusDevice();
    // The levels start low, so a first call with clock and data both high is not taken as a start.
    regs_.fill(powerOnValue);
}

void DecoderBusDevice::lines(bool clock, bool masterData, bool responds, DeviceEvents &events)
{
    const bool wireBefore = dataWire();
    const bool clockBefore = clock_;
    clock_ = clock;
    masterData_ = masterData;
    const bool wireNow = dataWire();

    /* Start and stop: the data wire changes while the clock stays high. */
    if (clockBefore && clock) {
        if (wireBefore && !wireNow) {
            // A start is accepted in any state. It also drops the bit that the preceding clock
            // rise shifted in.
            state_ = State::DeviceByte;
            bits_ = 0;
            shift_ = 0;
            pullsLow_ = false;
            events.deviceEvent(TraceKind::BusStart, 0, 0, 0);
            return;
        }
        if (!wireBefore && wireNow && !pullsLow_) {
            if (state_ != State::Idle)
                events.deviceEvent(TraceKind::BusStop, 0, 0, 0);
            state_ = State::Idle;
            bits_ = 0;
            return;
        }
    }
    if (state_ == State::Idle)
        return;

    if (!clockBefore && clock) {
        /* Rising edge: the next data bit, sampled from the wire. */
        if (bits_ < 8) {
            shift_ = static_cast<uint8_t>((shift_ << 1) | (wireNow ? 1 : 0));
            ++bits_;
        }
    } else if (clockBefore && !clock) {
        /* Falling edge: after the eighth bit the byte is complete and the
         * acknowledge goes on the wire; after the ninth it comes off. */
        if (bits_ == 8) {
            byteDone(responds, events);
            // At 9 the next rising edge samples nothing, so the acknowledge clock adds no bit.
            bits_ = 9;
        } else if (bits_ == 9) {
            pullsLow_ = false;
            bits_ = 0;
            shift_ = 0;
        }
    }
}

void DecoderBusDevice::byteDone(bool responds, DeviceEvents &events)
{
    bool ack = false;
    switch (state_) {
    case State::DeviceByte:
        if (responds && shift_ == kDeviceByte) {
            ack = true;
            state_ = State::SubAddress;
        } else {
            state_ = State::Ignore;
        }
        break;
    case State::SubAddress:
        ack = responds;
        if (ack) {
            sub_ = shift_;
            state_ = State::Data;
        }
        break;
    case State::Data:
        ack = responds;
        if (ack) {
            regs_[sub_] = shift_;
            ++stores_;
            events.deviceEvent(TraceKind::BusStore, sub_, shift_, 0);
            // sub_ is eight bits wide, so it wraps from 255 to 0 and stays inside regs_.
            ++sub_;
        }
        break;
    case State::Ignore:
    case State::Idle:
        break;
    }
    pullsLow_ = ack;
    events.deviceEvent(TraceKind::BusByte, 0, shift_, ack ? 1 : 0);
}

void ThreeWireDevice::reset(uint8_t powerOnValue)
{
    *this = ThreeWireDevice();
    settings_.fill(powerOnValue);
}

void ThreeWireDevice::lines(bool select, bool clock, bool data, DeviceEvents &events)
{
    const bool selectBefore = select_;
    const bool clockBefore = clock_;
    select_ = select;
    clock_ = clock;

    if (selectBefore && !select) {
        open_ = true;
        bits_ = 0;
        shift_ = 0;
        return;
    }
    if (!selectBefore && select) {
        if (!open_)
            return;
        open_ = false;
        if (bits_ == 10) {
            lastWord_ = static_cast<uint16_t>(shift_ & 0x3FF);
            // Word 0x2A5 puts 0xA5 into setting 2.
            settings_[(lastWord_ >> 8) & 3] = static_cast<uint8_t>(lastWord_ & 0xFF);
            ++words_;
            events.deviceEvent(TraceKind::WireWord, 0, lastWord_, 0);
        } else if (bits_ != 0) {
            events.deviceEvent(TraceKind::WireIncomplete, 0, shift_, bits_);
        }
        return;
    }
    if (open_ && !select && !clockBefore && clock) {
        shift_ = (shift_ << 1) | (data ? 1u : 0u);
        // The count stops at 255; if it wrapped, 266 clocks would pass for ten.
        if (bits_ < 255)
            ++bits_;
    }
}

} // namespace pcigrab::sim
