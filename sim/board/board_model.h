/* The board itself: configuration space, video timing, the serial devices,
 * the look-up-table port, the measurement unit and the DMA engine.
 *
 * One read and one write entry switch on the register offset. Time is
 * absolute: field n of the selected input starts at phase + n x period, and
 * the model is run forward lazily (runTo) to the time of every access; the
 * field ends passed on the way are where transfers complete and the
 * interrupt line is raised. The status register is a function of the time
 * and of the state, computed when it is read.
 *
 * Where the registers alone do not settle what the board does, the model
 * does this:
 *  - An acquisition (family B: run bits 12/13 of 0x40; family A: 0x48 bit
 *    16 set and bit 18 clear) begins at the next field start; a two-field
 *    one (family B bit 14) and every family A one at the next start of a
 *    first field. Registers are latched at each field start; a run bit
 *    cleared during a field lets that field finish. Bit 12 alone transfers
 *    one frame (two fields with bit 14, else one) and stops until the bit
 *    is written 0 and 1 again.
 *  - The vertical start counts frame lines from the field start; a field
 *    takes every other frame line from there (field 0 the even picture
 *    lines, field 1 the odd). The line count is in frame lines when the
 *    frame-lines bit is set (family B 0x40 bit 7, family A 0x44 bit 19) and
 *    in field lines otherwise.
 *  - Each line gets the bytes of the line-length register (family B 0x54
 *    bits 16-31 in 32-bit words; family A: the window width, 8-bit pixels)
 *    at start + k x (bytes + skip), the pixels taken from the picture from
 *    the window's horizontal start. On family B the fields of an
 *    acquisition go in turn to the start address (0x50) and to the start
 *    address plus the field offset (0x58 bits 0-17); family A has one
 *    address register that the host's interrupt service rewrites.
 *  - The busy bit is set while a field is being transferred into memory.
 *    Output from memory refreshes the output picture from memory field
 *    after field for as long as the run bits say, without the busy bit:
 *    the board shows the frame until it is told otherwise.
 *  - No DMA without bus mastering (PCI command bit 2).
 *  - Without a signal the decoder has no lock: bit 1 set, no fields, no
 *    field bit, no parity, no transfers; a field in progress is lost. */
#ifndef PCIGRAB_SIM_BOARD_MODEL_H
#define PCIGRAB_SIM_BOARD_MODEL_H

#include <array>
#include <cstdint>
#include <deque>

#include "board/board_layout.h"
#include "board/board_registers.h"
#include "board/faults.h"
#include "board/serial_devices.h"
#include "board/transfer_records.h"
#include "board/video_input.h"
#include "common/host_memory.h"
#include "common/trace.h"
#include "pictures/test_pattern.h"

namespace pcigrab::sim {

/* Where the board's interrupt goes: the host's interrupt service. */
class InterruptLine {
  public:
    virtual void interrupt(uint64_t t) = 0;

  protected:
    ~InterruptLine() = default;
};

class BoardModel : private DeviceEvents {
  public:
    /* The measurement handshake: bit 7 rises this long after the request
     * and stays up this long; the value is ready when it falls. */
    static constexpr uint32_t kHandshakeDelayUs = 1500;
    static constexpr uint32_t kHandshakeHighUs = 500;
    /* What the DMA-outside fault adds to every bus address. */
    static constexpr uint32_t kDmaFaultOffset = 0x80000000u;
    /* The largest picture output from memory keeps: beyond the widest and
     * tallest raster of either standard, far below what memory holds. */
    static constexpr int32_t kOutputMaxPixels = 2048;
    static constexpr int32_t kOutputMaxLines = 1024;
    /* Field transfers kept in the log. */
    static constexpr size_t kTransferLog = 4096;

    BoardModel(int32_t type, uint16_t location, HostMemory &memory, Trace &trace,
               const std::array<FaultWindow, kFaultCount> &faults, InterruptLine &line);

    /* Power-on state at time t. */
    void reset(uint64_t t);

    /* Runs the board up to time t (never backwards). Nothing happens
     * before the next event: every change of state works it out again. */
    void runTo(uint64_t t)
    {
        if (t < nextEventUs_) {
            if (t > processedUs_)
                processedUs_ = t;
            return;
        }
        runEvents(t);
    }
    /* The time of the next thing the board must do by itself. */
    uint64_t nextEventUs() const { return nextEventUs_; }

    uint32_t read(uint16_t reg, uint64_t t);
    void write(uint16_t reg, uint32_t value, uint64_t t, bool fromIsr);

    /* Status register at time t, without side effects. */
    uint32_t status(uint64_t t) const
    {
        if (t >= statusFromUs_ && t < statusUntilUs_)
            return statusValue_;
        return refreshStatus(t);
    }

    /* inputs */
    void setInput(int index, const InputConfig &config, uint64_t t);
    const InputConfig &input(int index) const { return inputs_[index & 3]; }
    int selectedInput() const { return selected_; }
    bool signalAt(uint64_t t) const;
    const StandardTiming &timing() const;
    int64_t fieldIndexAt(uint64_t t) const;
    uint64_t fieldStartUs(int64_t n) const;

    /* state for tests */
    uint32_t registerValue(uint16_t reg) const;
    const LutTable &lut() const { return lut_; }
    const DecoderBusDevice &busDevice() const { return bus_; }
    const ThreeWireDevice &threeWire() const { return wire_; }
    Levels levels() const;
    const OutputPicture &outputPicture() const { return output_; }
    const std::deque<FieldTransfer> &transfers() const { return transfers_; }
    /* Fields logged since reset, evicted ones included: the last entry of
     * the log is number transfersLogged() - 1. */
    uint64_t transfersLogged() const { return transfersLogged_; }
    /* Changes when entries leave the log other than by age (a clear, a
     * forgotten slot, a reset): numbers counted before it no longer hold. */
    uint64_t transferLogRewrites() const { return transferLogRewrites_; }
    void clearTransfers()
    {
        transfers_.clear();
        ++transferLogRewrites_;
    }
    /* Drops the logged fields that started in [begin, end) of the bus. */
    void forgetTransfersInto(uint32_t begin, uint64_t end);
    const DmaStats &dmaStats() const { return dma_; }
    bool acquiring() const { return state_ != State::Idle; }
    bool transferring() const { return state_ == State::Active; }
    uint16_t measuredValue() const { return measValue_; }
    /* Fault windows changed: recompute the next event. */
    void faultsChanged(uint64_t t);

    /* Trace notes of the host's interrupt service. */
    void noteInterrupt(uint64_t t, uint32_t frameCount, uint32_t currentFrame)
    {
        note(TraceKind::Interrupt, t, 0, frameCount, currentFrame);
    }
    void noteIsrEnd(uint64_t t, uint32_t fields) { note(TraceKind::IsrEnd, t, 0, fields, 0); }
    void noteCall(TraceKind kind, uint64_t t, uint32_t value, uint32_t aux) { note(kind, t, 0, value, aux); }

  private:
    enum class State : uint8_t { Idle, Waiting, Active };

    struct Geometry {
        bool toMemory = true;
        bool twoField = false;
        uint32_t address = 0;
        int32_t lineBytes = 0;
        int32_t lineSkip = 0;
        int32_t lines = 0;
        int32_t x0 = 0;
        int32_t fieldLine0 = 0; /* first field line, counted from the picture's first */
        PixelLayout layout = PixelLayout::Grey8;
        Picture picture = Picture::Black;
        std::shared_ptr<const PictureFile> file; /* in place of the picture */
        PictureEnd fileEnd = PictureEnd::Loop;
        ActiveSize size{0, 0};
        Levels levels{};
        uint8_t input = 0;
    };

    /* The field a time falls in, as last found. */
    struct FieldSpan {
        uint64_t period = 0;
        uint64_t phase = 0;
        uint64_t startUs = 0;
        int64_t index = -1;
    };

    bool familyA() const { return layout_.family == Family::A; }
    int decodeSelectedInput() const;
    uint32_t computeStatus(uint64_t t) const;
    uint32_t refreshStatus(uint64_t t) const;
    uint64_t statusChangeAfter(uint64_t t) const;
    void forgetStatus() { statusUntilUs_ = 0; }
    uint32_t reg(uint16_t off) const { return regs_[deviceIndex(off)]; }
    bool fault(Fault f, uint64_t t) const { return faults_[static_cast<int>(f)].activeAt(t); }

    /* events */
    void runEvents(uint64_t t);
    void recomputeNextEvent();
    uint64_t nextBoundaryAfter(uint64_t t) const;
    uint64_t nextSignalChangeAfter(uint64_t t) const;
    void fieldBoundary(uint64_t t);
    void signalChanged(uint64_t t);

    /* acquisition engine */
    bool runRequested() const;
    bool needsFrameStart() const;
    bool interruptEnabled() const;
    void updateRunState(uint64_t t);
    void startField(int64_t n, uint64_t t);
    void finishField(uint64_t t);
    void abortField(uint64_t t, uint32_t why);
    /* Why a field in progress was cut short (trace note). */
    static constexpr uint32_t kCutSignalLost = 1;
    static constexpr uint32_t kCutInputChanged = 2;
    Geometry latchGeometry() const;
    void writeField(const FieldTransfer &f, const Geometry &g, uint64_t t, uint32_t *faulted);
    void readField(const FieldTransfer &f, const Geometry &g, uint64_t t, uint32_t *faulted);
    void countDmaFault(uint32_t addr, size_t bytes, uint64_t t, uint32_t *faulted);
    void logTransfer(const FieldTransfer &f);

    /* devices */
    void updateLines(uint64_t t);
    void lutPortWrite(uint32_t value, uint64_t t);
    void measurementRequest(bool on, uint64_t t);
    void updateMeasurement(uint64_t t);
    bool handshakeAt(uint64_t t) const;
    bool measureBusyAt(uint64_t t) const;
    uint16_t measurementOf(const InputConfig &in) const;

    void deviceEvent(TraceKind kind, uint16_t reg, uint32_t value, uint32_t aux) override;
    int64_t fieldStartSigned(int64_t n) const;
    void note(TraceKind kind, uint64_t t, uint16_t reg, uint32_t value, uint32_t aux);

    const int32_t type_;
    const BoardLayout &layout_;
    const uint16_t location_;
    HostMemory &memory_;
    HostMemory::Cache memoryCache_;
    Trace &trace_;
    const std::array<FaultWindow, kFaultCount> &faults_;
    InterruptLine &line_;

    uint32_t regs_[kDeviceRegisters] = {};
    uint32_t command_ = 0;
    uint32_t cacheLatency_ = 0;
    uint32_t bar0_ = 0;
    std::array<InputConfig, 4> inputs_{};
    /* The video frame in which each input's picture file began to play; -1
     * until the board first digitises the input. */
    std::array<int64_t, 4> fileStartFrame_{-1, -1, -1, -1};
    uint8_t selected_ = 0; /* the input the registers select */
    mutable FieldSpan lastField_;
    /* The status register as computed at statusFromUs_, the same until
     * statusUntilUs_ unless the state changes: a driver's wait reads it
     * every microsecond. */
    mutable uint32_t statusValue_ = 0;
    mutable uint64_t statusFromUs_ = 0;
    mutable uint64_t statusUntilUs_ = 0;

    /* time */
    uint64_t processedUs_ = 0;
    uint64_t nextEventUs_ = kForever;
    uint64_t eventTimeUs_ = 0; /* time of the event being handled, for device events */

    /* acquisition */
    State state_ = State::Idle;
    bool singleDone_ = false;
    uint8_t grabFields_ = 0;
    uint32_t acquisitions_ = 0; /* acquisitions begun since reset */
    Geometry geometry_;
    FieldTransfer current_;
    std::deque<FieldTransfer> transfers_;
    uint64_t transfersLogged_ = 0;
    uint64_t transferLogRewrites_ = 0;
    DmaStats dma_;
    OutputPicture output_;
    RenderCache cache_;
    std::vector<uint8_t> renderedLine_; /* a line rendered before it goes past the caches */

    /* serial devices */
    DecoderBusDevice bus_;
    ThreeWireDevice wire_;
    uint32_t lineLevels_ = 0;

    /* look-up table */
    LutTable lut_{};
    uint8_t lutIndex_ = 0;
    uint8_t lutByte_ = 0;

    /* measurement */
    bool measRequest_ = false;
    bool measStuck_ = false;
    bool measLatched_ = true;
    uint64_t measStartUs_ = 0;
    uint16_t measValue_ = 0;
};

} // namespace pcigrab::sim

#endif
