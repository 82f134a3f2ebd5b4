/* The board model, its inputs, the video timing and the events that time brings (the class is in board_model.h). */
#include "board/board_model.h"

namespace pcigrab::sim {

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
    // A board without an input selector shows input 0.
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
    // Keeps the phase below one field period, which fieldIndexAt() relies on: 45000 us with 625
    // lines becomes 5000.
    c.phaseUs %= timingOf(c.standard).fieldUs;
    // The running field is cut before the new record is stored, while the old input's timing still
    // applies.
    const bool selected = (index & 3) == selectedInput();
    if (selected && state_ == State::Active)
        abortField(t, kCutInputChanged);
    inputs_[index & 3] = c;
    // No start frame is known yet, so a picture file begins again at its frame 0.
    fileStartFrame_[index & 3] = -1;
    forgetStatus();
    recomputeNextEvent();
}

bool BoardModel::signalAt(uint64_t t) const
{
    return inputs_[selectedInput()].signal && !fault(Fault::NoSignal, t);
}

// Times before the phase all belong to field -1. With 525 lines and phase 1000, t = 35000 gives
// 34000 / 16683 = field 2, which starts at 34366.
int64_t BoardModel::fieldIndexAt(uint64_t t) const
{
    const uint64_t period = timing().fieldUs;
    const uint64_t phase = inputs_[selectedInput()].phaseUs;
    if (t < phase)
        return -1;
    /* A driver's wait reads the status every microsecond of one field:
     * the field found last answers without a division. */
    FieldSpan &c = lastField_;
    // Period and phase are compared too, because the selected input may have changed since the
    // span was stored.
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

// The boundary lies strictly after t: at the very start of a field this is the start of the next
// one, and before the phase it is the start of field 0.
uint64_t BoardModel::nextBoundaryAfter(uint64_t t) const
{
    return fieldStartUs(fieldIndexAt(t) + 1);
}

// Only the NoSignal window can change the signal by itself. An input with nothing connected stays
// dead whatever the window does.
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

// An idle board waits for nothing. Without a signal no field boundary counts, only the signal's
// return.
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
    // nextSignalChangeAfter() finds only edges still ahead, so a window that already covers t must
    // cut the field here.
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
    // Both times are worked out anew on each pass, since the handlers may change the state. Moving
    // processedUs_ to the event first makes the next search start behind it.
    while (state_ != State::Idle) {
        const uint64_t ts = nextSignalChangeAfter(processedUs_);
        const uint64_t tb = signalAt(processedUs_) ? nextBoundaryAfter(processedUs_) : kForever;
        const uint64_t ev = std::min(ts, tb);
        if (ev > t)
            break;
        processedUs_ = ev;
        eventTimeUs_ = ev;
        // When both fall on the same moment the signal goes first, so a field does not begin at
        // the instant its signal is lost.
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
    // The return is only noted; runEvents() takes up the next field boundary on a later pass.
    if (signalAt(t)) {
        note(TraceKind::SignalBack, t, 0, 0, 0);
        return;
    }
    note(TraceKind::SignalLost, t, 0, 0, 0);
    if (state_ == State::Active)
        abortField(t, kCutSignalLost);
}

} // namespace pcigrab::sim
