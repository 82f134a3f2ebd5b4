/* The board model: made and reset, its register entries and its trace
 * notes; timing, the acquisition with its DMA, and the status and devices
 * are in board_timing.cpp, board_dma.cpp and board_status.cpp. */
#include "board/board_model.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace pcigrab::sim {

namespace {

/* The board's own PCI identity: a vendor number of this project and the
 * type code as the device number. */
constexpr uint32_t kVendorId = 0x5047;

} // namespace

BoardModel::BoardModel(int32_t type, uint16_t location, HostMemory &memory, Trace &trace,
                       const std::array<FaultWindow, kFaultCount> &faults, InterruptLine &line)
    : type_(type), layout_(layoutFor(type)), location_(location), memory_(memory), trace_(trace), faults_(faults),
      line_(line)
{
    // Members that reset does not touch, such as the input configurations, keep their initial
    // values from the class here.
    reset(0);
}

// Input configurations and the start frames of picture files survive a reset; registers, devices,
// transfer log and measurement state do not.
void BoardModel::reset(uint64_t t)
{
    std::fill(std::begin(regs_), std::end(regs_), 0u);
    // The selected input is cached, so it is decoded again once the registers are zero.
    selected_ = static_cast<uint8_t>(decodeSelectedInput());
    forgetStatus();
    command_ = 0;
    cacheLatency_ = 0;
    bar0_ = 0;
    // The model's clock never goes back: a reset at an earlier time than already processed keeps
    // the later one.
    processedUs_ = std::max(processedUs_, t);
    state_ = State::Idle;
    singleDone_ = false;
    grabFields_ = 0;
    geometry_ = Geometry{};
    current_ = FieldTransfer{};
    transfers_.clear();
    transfersLogged_ = 0;
    // Counted up rather than cleared, so that a reader holding an entry number from before the
    // reset sees that it no longer holds.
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
    // With nothing pending, reads skip the measurement update until a new request is made.
    measLatched_ = true;
    measStartUs_ = 0;
    measValue_ = 0;
    // Comes last because the next event depends on the state set above.
    recomputeNextEvent();
}

/* ---- register entries ---- */

uint32_t BoardModel::registerValue(uint16_t r) const
{
    // Gives the stored values, unlike read(): 0x40 yields the control word last written, not the
    // status, and 0x04 lacks the status half.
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
    // A pending measurement is brought up to date first, so that this same read can return its
    // result.
    if (measRequest_ && !measLatched_)
        updateMeasurement(t);
    uint32_t v = 0;
    switch (r) {
    case offset::kVendorDevice:
        // Type 1010 is 0x3F2, so it reads 0x03F25047.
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
        // On family A the upper half reads the measurement, so only the written width and line
        // count come back, not the skip or the flag bits.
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
    // The write may change what the status depends on, so the cached value is dropped.
    forgetStatus();
    trace_.record(
        TraceEntry{t, type_, value, lutPort ? 1u : 0u, location_, r, fromIsr ? TraceKind::IsrWrite : TraceKind::Write});
    // Serial devices report events without a time; deviceEvent() takes it from here, so this must
    // precede updateLines().
    eventTimeUs_ = t;
    switch (r) {
    case offset::kCommand:
        command_ = value & 0xFFFF;
        return;
    case offset::kCacheLatency:
        cacheLatency_ = value;
        return;
    case offset::kBar0:
        // The low four bits always read 0: writing 0xFFFFFFFF leaves 0xFFFFFFF0.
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
            // Writing bit 12 as 0 rearms the single grab, before updateRunState() looks at the run
            // bits.
            if (!(value & ctlB::kRunSingle))
                singleDone_ = false;
            measurementRequest((value & ctlB::kMeasureRequest) != 0, t);
        }
        // Needed for both families, as 0x40 carries the select line on every type.
        updateLines(t);
        break;
    case offset::kR48:
        if (familyA())
            measurementRequest((value & r48::kAMeasureRequest) != 0, t);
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
    // A field under way belongs to the old input, so it is cut before the run state is worked out
    // again.
    if (selectedInput() != inputBefore && state_ == State::Active)
        abortField(t, kCutInputChanged);
    updateRunState(t);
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
} // namespace pcigrab::sim
