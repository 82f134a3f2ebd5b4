/* One virtual board driven by the driver loaded by name: what every
 * subcommand opens first.
 *
 * The session owns the virtual host's clock, the board and its memory, and
 * the loaded driver. The BoardInfo record lives here, unmoved, for as long
 * as the session does, as the driver requires. */
#ifndef PCIGRAB_TOOLS_BOARD_SESSION_H
#define PCIGRAB_TOOLS_BOARD_SESSION_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pcigrab/link_contract.h"
#include "pcigrab/pcigrab.h"
#include "png_image.h"

namespace pcigrab::sim {
struct TraceLayout;
class VirtualBoard;
} // namespace pcigrab::sim

namespace pcigrab::cli {

/* The thirteen exports as the host finds them in the loaded driver. */
struct DriverApi {
#define PCIGRAB_API_POINTER(result, name, params, args) name##Fn name;
    PCIGRAB_EXPORTS(PCIGRAB_API_POINTER)
#undef PCIGRAB_API_POINTER
};

struct SessionConfig {
    int32_t boardType = kBoard1030;
    std::string picture = "bars"; /* bars, ramp, box, black, or a picture file's path */
    bool pictureHold = false;     /* a video holds its last frame (else it loops) */
    bool noSignal = false;
    int32_t standard = 0; /* the signal on the input: 0 625 lines, 1 525 lines */
    int32_t input = 0;    /* the input that carries the picture */
    uint32_t bufferFrames = 4;
    std::string driverPath;             /* empty: found beside the program */
    bool trace = false;                 /* record the traffic for --trace or --vcd */
    bool traceAll = false;              /* every access a line: no folded runs */
    uint32_t traceLimit = 4'000'000;    /* entries the trace keeps; later ones are counted */
    std::vector<std::string> faults;    /* NAME or NAME@MS, checked by checkFaults */
    uint64_t callLimitUs = 600'000'000; /* the longest a driver call may take, in virtual time */
};

struct GlobalOptions;
struct BoardOptions;

/* The session every subcommand opens: the board options and the global ones
 * (driver, call limit, whether traffic is recorded). */
SessionConfig sessionConfigFor(const GlobalOptions &global, const BoardOptions &board, int32_t type);

class BoardSession {
  public:
    /* Creates the board and loads the driver; throws CliError for a bad
     * picture name, std::runtime_error when the driver cannot be loaded. */
    explicit BoardSession(const SessionConfig &config);
    ~BoardSession();
    BoardSession(const BoardSession &) = delete;
    BoardSession &operator=(const BoardSession &) = delete;

    /* The exports as loaded, called without a trace line of their own. */
    const DriverApi &api() const;

    /* The exports called on the session's context, each call recorded in
     * the trace with its arguments and result. */
    class Calls {
      public:
        explicit Calls(BoardSession &s) : s_(s) {}
        int32_t SetVideoParam(int32_t code, int32_t value);
        int32_t SetCaptureParam(int32_t code, int32_t value);
        int32_t SetTargetRect(int32_t target, const Rect *rect);
        int32_t CaptureSingleTo(int32_t target, int32_t frame);
        int32_t GetCaptureStatus();
        int32_t StopCapture();
        int32_t CaptureSingleFrom(int32_t code, int32_t frame);
        int32_t TransferFrame(int32_t transferMode, int32_t target, int32_t frame);
        int32_t GetSignalParam(int32_t code);
        int32_t WaitSignalEvent(int32_t code, uint32_t timeoutMs);
        int32_t FillOutLUT(uint8_t *buffer, int32_t start, int32_t count);

      private:
        BoardSession &s_;
    };
    Calls calls() { return Calls(*this); }
    BoardInfo &board();
    /* The virtual board itself, for what only the board can tell (its
     * frames, registers and faults as the live bench shows them). */
    std::shared_ptr<sim::VirtualBoard> virtualBoard() const;
    int32_t boardType() const;

    /* InitImageBoard on the session's record; false if it answers null. */
    bool open();
    /* ExitImageBoard; its result. The context is gone afterwards. */
    int32_t close();
    DriverContext *context() const;

    /* Virtual time in microseconds since the session began. */
    uint64_t nowUs() const;
    /* Lets the board run for a while, as a host that sleeps would. */
    void runMs(uint32_t ms);

    /* A device register as the board holds it (0x40: the value written,
     * not the status). */
    uint32_t deviceRegister(uint16_t reg) const;
    /* The status register as it reads now, without a trace entry. */
    uint32_t status() const;

    /* The destination rectangle of a target (1 buffer, -1 screen) in one of
     * its frames, where the board wrote it; throws CliError when the
     * rectangle is not inside the target's memory, or when the latest
     * acquisition into the frame wrote pixels of another size. */
    FrameView targetFrame(int32_t target, int32_t frame);

    /* Runs the board to just past the end of the field being scanned. */
    void runToFieldEnd();
    /* The video frame whose last field the board has just transferred
     * into memory; false unless the last field transferred ends a frame
     * (frames of two fields end with the second). */
    bool frameJustTransferred(bool twoField, uint32_t &frame) const;

    uint32_t bufferFrames() const;

    /* Forgets the fields transferred so far, so that the questions below
     * look at what comes next only (a long run keeps no history). */
    void forgetTransfers();
    /* Whether the first field of the last frame transferred held the even
     * picture lines. */
    bool evenFieldFirst() const;

    /* Level writes the board's serial device has taken so far (bytes
     * stored from the decoder bus, words latched from the three-wire
     * port). */
    uint64_t levelWritesReceived() const;

    /* DMA writes outside host memory so far. */
    uint64_t dmaFaults() const;
    /* The video frame the board transferred last, and the one the latest
     * acquisition into a frame slot of the buffer put there last (0 when
     * none did). */
    uint32_t lastVideoFrame() const;
    uint32_t videoFrameInSlot(uint32_t slot) const;
    /* The picture pixel (x, frame line y) of the first pixel of the last
     * frame transferred; false when nothing was. */
    bool firstPixel(int32_t &x, int32_t &y) const;

    /* Register names and decoded fields of this board type. */
    std::string registerName(uint16_t reg) const;
    std::string decodeRegister(uint16_t reg, uint32_t value) const;
    std::string decodeStatus(uint32_t value) const;

    /* The recorded traffic as text, and the serial lines as a VCD; ending,
     * when not empty, is a last line saying how the run ended. */
    std::string traceText(const std::string &ending = {}) const;
    /* "" while the trace is whole; else the line that says where it was cut. */
    std::string traceCutNotice() const;
    std::string vcdText(const std::string &ending = {}) const;

    /* Called, from another thread, when a driver call that never returns
     * or a stop asked for during one ends the program: the message, and
     * whether it was a stop. The program ends when it returns. */
    void onAbandon(std::function<void(const std::string &message, bool stopped)> hook);

    /* The picture's name as the summary prints it. */
    std::string pictureName() const;

    /* Marks a call of the driver that may not return (a wait for an event
     * that never comes): past the session's limit of virtual time (or a
     * longer one the call is entitled to), or two minutes of real time,
     * the program ends with a message naming it. */
    class DriverCall {
      public:
        DriverCall(BoardSession &session, const std::string &what, uint64_t atLeastUs = 0);
        ~DriverCall();
        DriverCall(const DriverCall &) = delete;
        DriverCall &operator=(const DriverCall &) = delete;

      private:
        BoardSession &session_;
    };

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace pcigrab::cli

#endif
