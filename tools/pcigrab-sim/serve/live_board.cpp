/*
 * Drives a virtual capture board the way a host program would and keeps what a viewer needs: the
 * last picture, the call log, recent trace entries and an error text. Exported driver calls go
 * through call(), which times them and ties the board accesses they cause to them. A control
 * checks its argument, stops a capture under way, makes its call and answers with the calls made
 * and the new state. running_ stays set meanwhile, so a later step() captures again with the new
 * settings. step() advances the acquisition a little at a time through phase_. No lock is taken
 * here, so one thread must own the object.
 */
#include "live_board.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "board_fields.h"
#include "cli_error.h"
#include "common/trace.h"
#include "fault_names.h"
#include "host/trace_text.h"
#include "host/virtual_board.h"
#include "option_values.h"

namespace pcigrab::serve {

using nlohmann::json;

namespace {

/* A single or ring acquisition that has not ended this many frame periods
 * after its own length has failed; a continuous one that brings no frame
 * in as many periods is reported. */
constexpr uint32_t kSpareFrames = 10;
/* Polls of a running acquisition: often enough for the frame rate, rarely
 * enough that the trace view shows more than polls. */
constexpr uint32_t kPollIntervalMs = 4;
// Value for capture parameter 10. streamAcquisition() counts this mode, and mode 3, as frames made
// of two fields.
constexpr int32_t kTwoFieldScanMode = 1;
/* The largest rectangle a control takes: well past any active picture. */
constexpr int32_t kMaxEdge = 4096;

using cli::hasLut;
using cli::inputCode;

json rectJson(const Rect &r)
{
    return json{{"left", r.left}, {"top", r.top}, {"right", r.right}, {"bottom", r.bottom}};
}

// The same order of edges as in rectJson, parted by blanks, so that the text can follow an
// export's name in a script line.
std::string rectScript(const Rect &r)
{
    return std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.right) + " " +
           std::to_string(r.bottom);
}

// Ten characters for any value: 0x and eight digits with leading zeros. registers() relies on this
// fixed width when it cuts the string.
std::string hex32(uint32_t v)
{
    char s[16];
    std::snprintf(s, sizeof s, "0x%08X", v);
    return s;
}

// These words are the ones setMode() accepts, so the mode that state() reports can be sent back
// unchanged.
const char *kindName(AcquisitionKind k)
{
    return k == AcquisitionKind::Ring ? "ring" : k == AcquisitionKind::Continuous ? "continuous" : "single";
}

} // namespace

// Throws when the session does not open, so a finished object has an open one. The setup goes
// through call() and setRecord() like later changes and therefore stands in the log; the results
// of these calls are not checked.
LiveBoard::LiveBoard(const cli::SessionConfig &config) : lut_(256 * 3)
{
    cli::SessionConfig c = config;
    // Forced on whatever the caller configured: call(), trace() and levelWaveform() all draw on
    // the entries the trace collects.
    c.trace = true;
    session_ = std::make_unique<cli::BoardSession>(c);
    if (!session_->open())
        throw std::runtime_error("InitImageBoard refused the virtual board");
    board_ = session_->virtualBoard();
    cli::fillIdentityLut(lut_.data());

    /* Set up as `capture` does: input, standard, the board's default
     * format for the board and the buffer, frames of two fields, the whole
     * source window into the buffer. */
    cli::BoardSession::Calls api = session_->calls();
    BoardInfo &b = session_->board();
    const int32_t type = session_->boardType();
    const int32_t in = inputCode(type, config.input & 3);
    call("SetVideoParam", {1, in}, "SetVideoParam 1 " + std::to_string(in), [&] { return api.SetVideoParam(1, in); });
    call("SetVideoParam", {7, config.standard}, "SetVideoParam 7 " + std::to_string(config.standard),
         [&] { return api.SetVideoParam(7, config.standard); });
    // One format code, read from the record once input and standard are set, goes to both the
    // board and the buffer, so the two start out equal.
    const int32_t format = b.captureParam[4];
    call("SetVideoParam", {6, format}, "SetVideoParam 6 " + std::to_string(format),
         [&] { return api.SetVideoParam(6, format); });
    call("SetCaptureParam", {4, format}, "SetCaptureParam 4 " + std::to_string(format),
         [&] { return api.SetCaptureParam(4, format); });
    call("SetCaptureParam", {10, kTwoFieldScanMode}, "SetCaptureParam 10 " + std::to_string(kTwoFieldScanMode),
         [&] { return api.SetCaptureParam(10, kTwoFieldScanMode); });
    // The source window moved to the origin, keeping its size: a source of 10 20 778 596 would
    // give 0 0 768 576.
    Rect rect{0, 0, b.sourceRect.right - b.sourceRect.left, b.sourceRect.bottom - b.sourceRect.top};
    call("SetTargetRect", {kTargetBuffer, rectJson(rect)}, "SetTargetRect 1 " + rectScript(rect),
         [&] { return api.SetTargetRect(kTargetBuffer, &rect); });
    // Written to the host's record directly, not through an export; a field that already holds the
    // value is neither written nor logged.
    setRecord("activeTarget", kTargetBuffer);
    setRecord("windowDirty", 1);
}

// A capture under way is stopped before the session closes, while the driver can still be called.
// Without a context there is nothing to stop or close.
LiveBoard::~LiveBoard()
{
    if (session_ && session_->context() != nullptr) {
        pauseAcquisition();
        session_->close();
    }
}

uint64_t LiveBoard::nowUs() const
{
    return session_->nowUs();
}

// The record's frame time in ms. 40 stands in when the record holds zero or less, so that the
// deadlines and retry delays computed from it never shrink to nothing.
uint32_t LiveBoard::frameMs() const
{
    int16_t ms = session_->board().frameTimeMs;
    return ms > 0 ? static_cast<uint32_t>(ms) : 40;
}

// Moves the board's new trace entries out of the trace and returns them. The trace is emptied
// after the copy, so an entry is handed out once: whoever calls this first gets it. A copy also
// goes to recent_, which trace() prints.
std::vector<sim::TraceEntry> LiveBoard::takeEntries()
{
    sim::Trace &trace = board_->session().trace();
    std::vector<sim::TraceEntry> entries = trace.entriesOf(board_->location(), true);
    trace.clear();
    // Searched from the newest entry back, so lastLines_ ends as the latest state of the lines. If
    // the batch has no such entry, the earlier state stands.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
        if (it->kind == sim::TraceKind::Lines) {
            lastLines_ = *it;
            break;
        }
    recent_.insert(recent_.end(), entries.begin(), entries.end());
    // Drops the oldest entries first, which bounds the memory of a long session.
    while (recent_.size() > kRecentEntries)
        recent_.pop_front();
    return entries;
}

// For entries that belong to no call: they still reach recent_ and lastLines_, and the next call
// does not count them as its own.
void LiveBoard::harvestBoardEntries()
{
    takeEntries();
}

// Runs one exported function and logs it with its arguments, script line, result, virtual start
// time and duration. The trace is emptied before the call and read after it, so the entries found
// are those the call caused. foldable is handed on to the log; the status polls set it, as they
// repeat every few milliseconds.
int32_t LiveBoard::call(const char *name, json args, std::string script, const std::function<int32_t()> &fn,
                        bool foldable)
{
    // Must come before the call, or accesses made since the last harvest would be counted as this
    // call's.
    harvestBoardEntries();
    /* The levels of the lines when the call begins, so that a waveform of
     * the call alone starts from where the lines stood. */
    const std::optional<sim::TraceEntry> linesBefore = lastLines_;
    // Virtual time, not wall time: tookUs tells how far the board's clock moved during the call.
    const uint64_t t0 = nowUs();
    int32_t result;
    {
        // The guard lives for this block alone, so it has ended before the entries are taken
        // below.
        cli::BoardSession::DriverCall guard(*session_, name);
        result = fn();
    }
    ExportCall c;
    c.name = name;
    c.args = std::move(args);
    c.script = std::move(script);
    c.result = result;
    c.atUs = t0;
    c.tookUs = nowUs() - t0;
    std::vector<sim::TraceEntry> entries = takeEntries();
    // Video parameters 2 and 3 are the levels. Such a call replaces the waveform kept for
    // levelWaveform(); other calls leave it alone.
    if (c.name == "SetVideoParam" && (c.args[0] == 2 || c.args[0] == 3)) {
        lastLevelWrite_.clear();
        if (linesBefore) {
            /* Stamped just before the call, so the waveform is the call's. */
            sim::TraceEntry start = *linesBefore;
            // The test keeps the unsigned time from wrapping: a call at 5000 us gets a start entry
            // at 4999, one at 0 stays at 0.
            start.timeUs = t0 > 0 ? t0 - 1 : 0;
            lastLevelWrite_.push_back(start);
        }
        lastLevelWrite_.insert(lastLevelWrite_.end(), entries.begin(), entries.end());
    }
    log_.call(std::move(c), entries.size(), foldable);
    return result;
}

/* A field of the host's record, written as a host (and a script's `set`)
 * does between calls; only a change is written. */
void LiveBoard::setRecord(const std::string &field, int32_t value)
{
    cli::FieldRef ref;
    // Field names come from this class and not from a client, so an unknown one is a programming
    // error and throws instead of becoming a refusal.
    if (!cli::findBoardField(field, ref))
        throw std::logic_error("no BoardInfo field " + field);
    BoardInfo &b = session_->board();
    if (cli::readField(b, ref) == value)
        return;
    harvestBoardEntries();
    cli::writeField(b, ref, value);
    ExportCall c;
    c.name = "host";
    c.args = {field, value};
    c.script = "set " + field + " " + std::to_string(value);
    c.result = value;
    c.atUs = nowUs();
    // Logged under the name host with zero board accesses, since a write to the record runs no
    // driver code.
    log_.call(std::move(c), 0, false);
}

// Stops a capture under way and does nothing when idle, so controls can call it freely. running_
// is left alone: the next step() finds Phase::Idle and starts afresh. The phase becomes idle
// whatever StopCapture answers.
void LiveBoard::pauseAcquisition()
{
    if (phase_ == Phase::Idle)
        return;
    call("StopCapture", json::array(), "StopCapture", [&] { return session_->calls().StopCapture(); });
    phase_ = Phase::Idle;
}

// Builds a control's answer from the calls logged after firstCall. Callers must read log_.lastId()
// before pauseAcquisition(), or the StopCapture would be missing from the answer. An empty refusal
// text means success.
Outcome LiveBoard::answer(uint64_t firstCall, const std::string &refusal) const
{
    Outcome o;
    o.refused = !refusal.empty();
    o.reason = refusal;
    o.calls = log_.callsSince(firstCall);
    o.state = state();
    return o;
}

// Common path of the controls that set one numeric parameter. exportName picks the function:
// SetVideoParam by exact match, anything else SetCaptureParam. what opens the text of a refusal.
Outcome LiveBoard::setParam(const char *exportName, int32_t code, int32_t value, const std::string &what)
{
    const uint64_t first = log_.lastId();
    pauseAcquisition();
    cli::BoardSession::Calls api = session_->calls();
    const bool video = std::string(exportName) == "SetVideoParam";
    int32_t r = call(exportName, {code, value},
                     std::string(exportName) + " " + std::to_string(code) + " " + std::to_string(value),
                     [&] { return video ? api.SetVideoParam(code, value) : api.SetCaptureParam(code, value); });
    /* -2: a value the parameter refuses; -1: a parameter the board does
     * not have (a set answers the value held before, and a stored -1
     * marks the parameter as not available). */
    if (r == -2)
        return answer(first, what + ": the board refuses this value (" + exportName + " answered -2)");
    if (r == -1)
        return answer(first, what + ": the board does not have this parameter (" + exportName + " answered -1)");
    return answer(first);
}

// Takes the input as a number from 0 to 3 and lets inputCode() turn it into the code for this
// board type; state() reports the low two bits of that code.
Outcome LiveBoard::setInput(int32_t input)
{
    if (input < 0 || input > 3)
        return Outcome::refuse("input takes 0 to 3, got " + std::to_string(input));
    const uint64_t first = log_.lastId();
    pauseAcquisition();
    const int32_t code = inputCode(session_->boardType(), input);
    int32_t r = call("SetVideoParam", {1, code}, "SetVideoParam 1 " + std::to_string(code),
                     [&] { return session_->calls().SetVideoParam(1, code); });
    if (r < -1)
        return answer(first, "input " + std::to_string(input) + ": the board does not take this input");
    return answer(first);
}

Outcome LiveBoard::setStandard(const std::string &lines)
{
    if (lines != "625" && lines != "525")
        return Outcome::refuse("standard takes 625 or 525, got '" + lines + "'");
    return setParam("SetVideoParam", 7, cli::parseStandard(lines), "standard " + lines);
}

Outcome LiveBoard::setBoardFormat(const std::string &format)
{
    int32_t code;
    try {
        // parseFormat() reports an unknown name by throwing. Caught here, its text becomes the
        // refusal, and the capture goes on undisturbed.
        code = cli::parseFormat(format);
    } catch (const cli::CliError &e) {
        return Outcome::refuse(e.what());
    }
    return setParam("SetVideoParam", 6, code, "board format " + format);
}

// The counterpart of setBoardFormat() for the buffer: capture parameter 4 instead of video
// parameter 6. Neither control changes the other's parameter itself.
Outcome LiveBoard::setTargetFormat(const std::string &format)
{
    int32_t code;
    try {
        code = cli::parseFormat(format);
    } catch (const cli::CliError &e) {
        return Outcome::refuse(e.what());
    }
    return setParam("SetCaptureParam", 4, code, "target format " + format);
}

Outcome LiveBoard::setScanMode(int32_t mode)
{
    if (mode < 0 || mode > 3)
        return Outcome::refuse("scan mode takes 0 to 3, got " + std::to_string(mode));
    return setParam("SetCaptureParam", 10, mode, "scan mode " + std::to_string(mode));
}

// Sets the part of the source to capture. The limits are tested before the capture is stopped, so
// a bad rectangle costs no frame; the board may still refuse one that passes.
Outcome LiveBoard::setWindow(const Rect &w)
{
    if (w.left < 0 || w.top < 0 || w.right <= w.left || w.bottom <= w.top || w.right > kMaxEdge || w.bottom > kMaxEdge)
        return Outcome::refuse("the window needs 0 <= left < right <= 4096 and 0 <= top < bottom <= 4096");
    const uint64_t first = log_.lastId();
    pauseAcquisition();
    // The export takes a pointer to a Rect that is not const, so it gets a copy and the caller's
    // rectangle stays as it was.
    Rect rect = w;
    int32_t r = call("SetTargetRect", {kTargetBoard, rectJson(w)}, "SetTargetRect 0 " + rectScript(w),
                     [&] { return session_->calls().SetTargetRect(kTargetBoard, &rect); });
    if (r != 1)
        return answer(first, "SetTargetRect answered " + std::to_string(r));
    return answer(first);
}

// Sets where in a buffer frame the picture lands. The bounds come from the current buffer target,
// so the same rectangle may fit under one format and not under another.
Outcome LiveBoard::setRect(const Rect &d)
{
    const TargetBlock &t = session_->board().bufferTarget;
    // At least 1, because the refusal text divides by it. The width test multiplies in 64 bits, so
    // a huge right edge cannot overflow: with a pitch of 1536 and 2 bytes per pixel, right may be
    // 768 but not 769.
    const int64_t bpp = std::max<int64_t>(1, t.bytesPerPixel);
    if (d.left < 0 || d.top < 0 || d.right <= d.left || d.bottom <= d.top || int64_t{d.right} * bpp > t.pitch ||
        d.bottom > t.lines)
        return Outcome::refuse("the rectangle must lie in a buffer frame of " + std::to_string(t.pitch / bpp) +
                               " pixels by " + std::to_string(t.lines) + " lines");
    const uint64_t first = log_.lastId();
    pauseAcquisition();
    Rect rect = d;
    int32_t r = call("SetTargetRect", {kTargetBuffer, rectJson(d)}, "SetTargetRect 1 " + rectScript(d),
                     [&] { return session_->calls().SetTargetRect(kTargetBuffer, &rect); });
    if (r != 1)
        return answer(first, "SetTargetRect answered " + std::to_string(r));
    return answer(first);
}

// Both arguments are checked before setParam() makes the call. Because which is 2 or 3, call()
// also records the write for levelWaveform().
Outcome LiveBoard::setLevel(int32_t which, int32_t value)
{
    if (which != 2 && which != 3)
        return Outcome::refuse("the levels are 2 and 3, got " + std::to_string(which));
    if (value < 0 || value > 255)
        return Outcome::refuse("a level takes 0 to 255, got " + std::to_string(value));
    return setParam("SetVideoParam", which, value, "level " + std::to_string(which));
}

Outcome LiveBoard::setLut(const std::string &lutOption)
{
    const int32_t type = session_->boardType();
    if (!hasLut(type))
        return Outcome::refuse("a type " + std::to_string(type) +
                               " board has no output look-up table (1040 and 1060 have one)");
    // Parsed into a local table first: an option that cannot be read leaves lut_ and the running
    // capture untouched.
    std::vector<uint8_t> table(256 * 3);
    try {
        cli::parseLutOption(lutOption, table.data());
    } catch (const cli::CliError &e) {
        return Outcome::refuse(e.what());
    }
    std::string source = lutOption;
    // A script parts the words of the option with blanks where the option uses colons, so a:b is
    // written as a b.
    std::replace(source.begin(), source.end(), ':', ' ');
    const uint64_t first = log_.lastId();
    pauseAcquisition();
    lut_ = table;
    int32_t r = call("FillOutLUT", {lutOption, 0, 256}, "FillOutLUT " + source + " 0 256",
                     [&] { return session_->calls().FillOutLUT(lut_.data(), 0, 256); });
    if (r != 1)
        return answer(first, "FillOutLUT answered " + std::to_string(r));
    // Reached only when the export answered 1, so state() goes on naming the former table after a
    // failed call.
    lutName_ = lutOption;
    return answer(first);
}

Outcome LiveBoard::setMode(const std::string &mode)
{
    AcquisitionKind k;
    if (mode == "single")
        k = AcquisitionKind::Single;
    else if (mode == "ring")
        k = AcquisitionKind::Ring;
    else if (mode == "continuous")
        k = AcquisitionKind::Continuous;
    else
        return Outcome::refuse("mode takes single, ring or continuous, got '" + mode + "'");
    const uint64_t first = log_.lastId();
    // The capture must end before kind_ changes: pollAcquisition() reads kind_ to decide how a
    // finished capture is counted, and would treat a single one as a ring.
    pauseAcquisition();
    kind_ = k;
    return answer(first);
}

// Only marks the board as running; the capture itself begins in a later step(), so the answer
// lists no capture call. Clearing retryAtUs_ skips the wait left by an earlier failure.
Outcome LiveBoard::start()
{
    const uint64_t first = log_.lastId();
    running_ = true;
    retryAtUs_ = 0;
    return answer(first);
}

// Unlike the pause made by the other controls this lasts, because running_ is cleared and step()
// then just lets time pass.
Outcome LiveBoard::stop()
{
    const uint64_t first = log_.lastId();
    pauseAcquisition();
    running_ = false;
    return answer(first);
}

// Switches a named fault on or off without stopping the capture, so one under way meets the
// change. It is logged as an act of the host, with no script line. An unknown name is refused with
// the list of known ones.
Outcome LiveBoard::setFault(const std::string &name, bool on)
{
    for (const cli::FaultName &f : cli::kFaultNames) {
        if (name != f.name)
            continue;
        const uint64_t first = log_.lastId();
        harvestBoardEntries();
        if (on)
            board_->setFault(f.fault, nowUs());
        else
            board_->clearFault(f.fault);
        ExportCall c;
        c.name = "host";
        c.args = {"fault", name, on};
        c.result = on ? 1 : 0;
        c.atUs = nowUs();
        log_.call(std::move(c), 0, false);
        return answer(first);
    }
    std::string names;
    for (const cli::FaultName &f : cli::kFaultNames)
        names += std::string(names.empty() ? "" : ", ") + f.name;
    return Outcome::refuse("unknown fault '" + name + "' (" + names + ")");
}

// Moves virtual time on by at least ms, in steps. It may end slightly late, since a step waits in
// whole milliseconds and a stream runs to the end of a field.
Outcome LiveBoard::run(uint32_t ms)
{
    if (ms < 1 || ms > 60000)
        return Outcome::refuse("run takes 1 to 60000 ms of virtual time, got " + std::to_string(ms));
    const uint64_t first = log_.lastId();
    const uint64_t until = nowUs() + uint64_t{ms} * 1000;
    while (nowUs() < until)
        step(until);
    return answer(first);
}

// Starts one capture of the chosen kind. Success sets the phase that step() follows and its
// deadline; failure leaves the phase idle and sets error_ and a retry one frame later, so a
// refused call is not repeated without time passing.
void LiveBoard::startAcquisition()
{
    cli::BoardSession::Calls api = session_->calls();
    int32_t target = kTargetBuffer;
    uint32_t frames = 1;
    if (kind_ == AcquisitionKind::Continuous) {
        target = kTargetContinuousFixed;
    } else {
        setRecord("acqMode", kAcqSingle);
        // Written for a single capture too, where 0 clears the ring mode an earlier ring capture
        // left in the record.
        setRecord("ringMode", kind_ == AcquisitionKind::Ring ? kRingMode : 0);
        if (kind_ == AcquisitionKind::Ring) {
            /* The ring ends when its frame number reaches ringStart: one
             * pass over every slot of the buffer. */
            ringFrames_ = static_cast<int32_t>(session_->bufferFrames());
            setRecord("ringStart", ringFrames_);
            frames = static_cast<uint32_t>(ringFrames_);
        }
    }
    int32_t r = call("CaptureSingleTo", {target, 0}, "CaptureSingleTo " + std::to_string(target) + " 0",
                     [&] { return api.CaptureSingleTo(target, 0); });
    if (r != 1) {
        error_ = "CaptureSingleTo answered " + std::to_string(r);
        retryAtUs_ = nowUs() + uint64_t{frameMs()} * 1000;
        return;
    }
    phase_ = kind_ == AcquisitionKind::Continuous ? Phase::Streaming : Phase::Polling;
    // With frames of 40 ms a single capture gets 11 periods, 440 ms, and a ring of 8 slots gets
    // 18, 720 ms. Widening to 64 bits first keeps the product from overflowing.
    phaseDeadlineUs_ = nowUs() + uint64_t{frames + kSpareFrames} * frameMs() * 1000;
}

// Asks once whether a single or ring capture has ended. The status is tested before the deadline,
// so a capture that ends just in time still counts. On the end the phase turns idle and the next
// step() starts another.
void LiveBoard::pollAcquisition(uint64_t untilUs)
{
    int32_t r = call(
        "GetCaptureStatus", json::array(), "GetCaptureStatus", [&] { return session_->calls().GetCaptureStatus(); },
        true);
    if (r == 0) {
        phase_ = Phase::Idle;
        if (kind_ == AcquisitionKind::Ring) {
            // Adds all frames of the ring but the last, which takePicture() counts: a ring of 8
            // adds 7 here and 1 there. The last slot is the one shown.
            frames_ += static_cast<uint64_t>(ringFrames_ - 1);
            takePicture(ringFrames_ - 1);
        } else {
            takePicture(0);
        }
        return;
    }
    if (nowUs() >= phaseDeadlineUs_) {
        /* The driver never says the acquisition ended: stop it, as a host
         * must, and try again a frame later. */
        pauseAcquisition();
        // Set after the stop, and it stays visible until takePicture() succeeds and clears it.
        error_ = "the acquisition did not end in time; stopped with StopCapture";
        retryAtUs_ = nowUs() + uint64_t{frameMs()} * 1000;
        return;
    }
    if (nowUs() < untilUs)
        session_->runMs(kPollIntervalMs);
}

// Advances a continuous capture to the end of the next field and takes the picture if a frame was
// just completed. The deadline moves with each such frame, so it measures the gap between frames
// and not the length of the stream.
void LiveBoard::streamAcquisition()
{
    session_->runToFieldEnd();
    // Capture parameter 10 is the scan mode; just its low 16 bits are compared.
    const int32_t mode = session_->board().captureParam[10] & 0xFFFF;
    const bool twoField = mode == 1 || mode == 3;
    uint32_t frame = 0;
    if (session_->frameJustTransferred(twoField, frame)) {
        takePicture(0);
        phaseDeadlineUs_ = nowUs() + uint64_t{kSpareFrames} * frameMs() * 1000;
    } else if (nowUs() >= phaseDeadlineUs_) {
        error_ = "the continuous acquisition brought no frame in " + std::to_string(kSpareFrames) + " frame periods";
        // The capture is not stopped. Setting the deadline anew means that a stream still silent
        // is reported again ten frame periods later, 400 ms at 40 ms a frame.
        phaseDeadlineUs_ = nowUs() + uint64_t{kSpareFrames} * frameMs() * 1000;
    }
}

// Copies a buffer slot into picture_ and counts the frame. If the slot cannot be viewed, the
// former picture and count stand and error_ gives the reason.
void LiveBoard::takePicture(int32_t slot)
{
    try {
        const cli::FrameView view = session_->targetFrame(kTargetBuffer, slot);
        picture_.width = view.width;
        picture_.height = view.height;
        picture_.bytesPerPixel = view.bytesPerPixel;
        const size_t row = static_cast<size_t>(view.width) * view.bytesPerPixel;
        picture_.pixels.resize(row * static_cast<size_t>(view.height));
        // Copied line by line because the view hands out a pointer per line, while picture_ holds
        // the rows without gaps.
        for (int32_t y = 0; y < view.height; ++y)
            std::memcpy(&picture_.pixels[row * static_cast<size_t>(y)], view.line(y), row);
        ++frames_;
        pictureVideoFrame_ = session_->videoFrameInSlot(static_cast<uint32_t>(slot));
        if (!session_->firstPixel(pictureX_, pictureY_))
            pictureX_ = pictureY_ = 0;
        error_.clear();
    } catch (const cli::CliError &e) {
        error_ = e.what();
    }
}

// One short move of the state machine: wait, start, poll or stream. untilUs limits the waiting and
// polling, but a stream runs to its field's end regardless.
void LiveBoard::step(uint64_t untilUs)
{
    const uint64_t now = nowUs();
    if (!running_ || (phase_ == Phase::Idle && now < retryAtUs_)) {
        uint64_t to = running_ ? std::min(untilUs, retryAtUs_) : untilUs;
        // Rounded up to whole milliseconds, so a wait of 1 us still runs 1 ms and time moves on;
        // 2500 us becomes 3 ms. The cap of 20 ms keeps the step short, as requests are served
        // between steps.
        if (to > now)
            session_->runMs(static_cast<uint32_t>(std::min<uint64_t>((to - now + 999) / 1000, 20)));
    } else if (phase_ == Phase::Idle) {
        startAcquisition();
    } else if (phase_ == Phase::Polling) {
        pollAcquisition(untilUs);
    } else {
        streamAcquisition();
    }
    // Collects what the board did between calls, so that it is not left for the next call.
    harvestBoardEntries();
}

// A snapshot for the client. The settings come mostly from the driver's own record, so they show
// what the board holds and not what was asked for; mode, lut and running are kept by this class.
json LiveBoard::state() const
{
    const BoardInfo &b = session_->board();
    const int32_t type = session_->boardType();
    json faults = json::array();
    for (const cli::FaultName &f : cli::kFaultNames)
        faults.push_back({{"name", f.name}, {"on", board_->faultActive(f.fault)}});
    const int32_t targetFormat = b.bufferTarget.formatCode;
    return json{
        {"board",
         {{"type", type},
          {"family", cli::isFamilyA(type) ? "A" : "B"},
          {"hasLut", hasLut(type)},
          {"bufferFrames", session_->bufferFrames()}}},
        {"settings",
         {{"input", b.videoParam[1] & 3},
          {"standard", b.videoParam[7] == 1 ? "525" : "625"},
          {"boardFormat", cli::formatName(b.videoParam[6])},
          {"boardFormatCode", b.videoParam[6]},
          {"targetFormat", cli::formatName(targetFormat)},
          {"targetFormatCode", targetFormat},
          {"scanMode", b.captureParam[10]},
          {"window", rectJson(b.sourceRect)},
          {"rect", rectJson(b.bufferTarget.rect)},
          {"level2", b.videoParam[2]},
          {"level3", b.videoParam[3]},
          {"lut", hasLut(type) ? json(lutName_) : json(nullptr)},
          {"mode", kindName(kind_)},
          {"running", running_}}},
        {"virtualMs", nowUs() / 1000.0},
        {"frames", frames_},
        {"picture",
         {{"width", picture_.width},
          {"height", picture_.height},
          {"videoFrame", pictureVideoFrame_},
          {"firstPixel", {pictureX_, pictureY_}}}},
        {"acquiring", phase_ != Phase::Idle},
        {"error", error_},
        {"dmaFaults", session_->dmaFaults()},
        /* What the decoder makes of the two levels it was sent. */
        {"deviceLevels", {{"gain", board_->levels().gain}, {"offset", board_->levels().offset}}},
        {"faults", faults},
        {"lastCall", log_.lastId()},
    };
}

json LiveBoard::registers() const
{
    json regs = json::array();
    for (uint16_t reg = 0x40; reg <= 0x58; reg += 4) {
        const uint32_t v = session_->deviceRegister(reg);
        // The offset is cut from the fixed-width text: 0x00000040 from position 8 leaves 40.
        regs.push_back({{"reg", reg},
                        {"offset", hex32(reg).substr(8)},
                        {"name", session_->registerName(reg)},
                        {"value", v},
                        {"hex", hex32(v)},
                        {"fields", session_->decodeRegister(reg, v)}});
    }
    const uint32_t s = session_->status();
    return json{{"registers", regs},
                {"status", {{"value", s}, {"hex", hex32(s)}, {"fields", session_->decodeStatus(s)}}}};
}

// The text is made anew from recent_ on each request, so it reaches back no further than the
// entries kept there.
json LiveBoard::trace(size_t lines) const
{
    /* The recent entries written as --trace writes them: each call with
     * its arguments and result, its accesses below it, runs folded. */
    std::ostringstream out;
    sim::TraceLayout folded;
    folded.foldRuns = true;
    sim::writeTrace(out, std::vector<sim::TraceEntry>(recent_.begin(), recent_.end()), folded);
    std::vector<std::string> text;
    std::istringstream in(out.str());
    for (std::string line; std::getline(in, line);)
        text.push_back(line);
    json result = json::array();
    // Keeps the newest lines in their order: of 500 lines with 200 asked for, it starts at index
    // 300. The comparison keeps the unsigned difference from wrapping when there are fewer.
    for (size_t i = text.size() > lines ? text.size() - lines : 0; i < text.size(); ++i)
        result.push_back(text[i]);
    return json{{"lines", result}};
}

json LiveBoard::calls(size_t count) const
{
    return json{{"calls", log_.recentCalls(count)}};
}

// The latest level write as VCD text. The entries were set aside by call(), so later calls and the
// limit on recent_ do not disturb them.
std::string LiveBoard::levelWaveform() const
{
    std::ostringstream out;
    sim::writeVcd(out, lastLevelWrite_, board_->location());
    return out.str();
}

} // namespace pcigrab::serve
