/* `pcigrab-sim run SCRIPT`: one export call or host step per line, each
 * result printed as it comes.
 *
 * The board is open when the script begins and is closed when it ends.
 * ExitImageBoard closes it and InitImageBoard opens it again on the same
 * record; a call that needs the board while it is closed, or an
 * InitImageBoard while it is open, is an error of its line. */
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <sys/stat.h>
#include <vector>

#include "board_checks.h"
#include "board_fields.h"
#include "board_session.h"
#include "cli_error.h"
#include "command_line.h"
#include "commands.h"
#include "option_values.h"
#include "output_file.h"
#include "platform.h"
#include "png_image.h"
#include "run_record.h"
#include "script.h"

namespace pcigrab::cli {

namespace {

/* Room for any read-back the driver may be asked for: the count is taken
 * as 16 bits, so at most 32768 entries of three bytes. */
constexpr size_t kLutBufferEntries = 32768;
/* How long `poll` waits by default, and how long the host sleeps between
 * two polls. */
constexpr int32_t kDefaultPollBoundMs = 5000;
constexpr uint32_t kPollIntervalMs = 1;

// Adds the hex form where a decimal is hard to read: 65536 gives "65536 (0x00010000)" and -3 gives
// "-3 (0xFFFFFFFD)", while -2 up to 65535 stay plain.
std::string number(int32_t v)
{
    std::string s = std::to_string(v);
    if (v >= 0x10000 || v < -2) {
        char hex[16];
        std::snprintf(hex, sizeof hex, " (0x%08" PRIX32 ")", static_cast<uint32_t>(v));
        s += hex;
    }
    return s;
}

std::string milliseconds(uint64_t us)
{
    char s[32];
    std::snprintf(s, sizeof s, "%.3f ms", us / 1000.0);
    return s;
}

// Carries out script lines one at a time on a session it borrows. What lasts between lines is the
// session, with its board open or closed, and the table buffer; line_ changes with each line so
// that errors can name it.
class ScriptRunner {
  public:
    ScriptRunner(BoardSession &session) : session_(session), lut_(3 * kLutBufferEntries) {}

    // line_ has to be set before execute, since fail() and poll() read the line number through it.
    // The line belongs to the caller and is needed only during this call.
    void run(const ScriptLine &line)
    {
        stopIfAsked();
        line_ = &line;
        std::optional<BoardSession::DriverCall> call;
        if (isExportStep(line.step))
            call.emplace(session_, "line " + std::to_string(line.lineNumber) + ": " + stepName(line.step),
                         entitledUs(line));
        std::string result = execute(line);
        // Ends the driver call before the result is printed. If execute throws, the optional's
        // destructor ends it instead.
        call.reset();
        std::printf("%s -> %s\n", line.text.c_str(), result.c_str());
        // Flushing after each line lets a reader follow the script as it runs and shows a write
        // error at the line where it happens. A closed pipe gets its own exception because main
        // ends quietly on it, without a message.
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            if (errno == EPIPE)
                throw ClosedPipe("results");
            throw CliError(std::string("cannot write the results to standard output: ") + std::strerror(errno));
        }
    }

  private:
    /* A wait with a time-out may take that long, twice for code 2. A
     * time-out of 0xFFFFFFFF never passes; it gets the session's limit. */
    static uint64_t entitledUs(const ScriptLine &line)
    {
        if (line.step != Step::WaitSignalEvent || line.args[1] == -1)
            return 0;
        // Both waits in microseconds plus 60 virtual seconds of slack: a time-out of 5000 ms gives
        // 10,000,000 + 60,000,000, or 70 s. The argument is read as unsigned and widened first, as
        // 3,000,000 ms doubled in microseconds no longer fits 32 bits.
        return 2 * uint64_t{static_cast<uint32_t>(line.args[1])} * 1000 + 60'000'000;
    }

    [[noreturn]] void fail(const std::string &message) const
    {
        throw CliError("line " + std::to_string(line_->lineNumber) + ": " + message);
    }

    // Asks the session anew for each line instead of keeping the pointer, because an earlier line
    // may have closed the board or opened it again.
    DriverContext *ctx()
    {
        DriverContext *c = session_.context();
        if (c == nullptr)
            fail(std::string(stepName(line_->step)) + " needs the board open; InitImageBoard first");
        return c;
    }

    /* The exports on the open board (c: its context, checked first). */
    BoardSession::Calls calls(DriverContext *) { return session_.calls(); }

    FieldRef field(const std::string &name) const
    {
        FieldRef f;
        if (!findBoardField(name, f))
            fail("unknown field '" + name + "' (" + fieldNamesHint() + ")");
        return f;
    }

    // Indexes the arguments without checking how many there are, so the reader must deliver the
    // full number for each step; poll alone accepts none. Export steps other than InitImageBoard
    // go through ctx() first and so fail cleanly on a closed board.
    std::string execute(const ScriptLine &l)
    {
        const std::vector<int32_t> &a = l.args;
        switch (l.step) {
        case Step::InitImageBoard:
            if (session_.context() != nullptr)
                fail("the board is open already; ExitImageBoard first");
            // A refused opening is a result here, not an error: the script goes on with the board
            // closed, unlike the first opening in runScript, which ends the run.
            return session_.open() ? "context" : "null";
        case Step::ExitImageBoard:
            // Called for its check alone; close() needs no context from here.
            ctx();
            return number(session_.close());
        case Step::SetVideoParam:
            return number(calls(ctx()).SetVideoParam(a[0], a[1]));
        case Step::SetCaptureParam:
            return number(calls(ctx()).SetCaptureParam(a[0], a[1]));
        case Step::SetTargetRect: {
            DriverContext *c = ctx();
            if (l.nullRect)
                return number(calls(c).SetTargetRect(a[0], nullptr));
            Rect r{a[1], a[2], a[3], a[4]};
            return number(calls(c).SetTargetRect(a[0], &r));
        }
        case Step::CaptureSingleTo:
            return number(calls(ctx()).CaptureSingleTo(a[0], a[1]));
        case Step::GetCaptureStatus:
            return number(calls(ctx()).GetCaptureStatus());
        case Step::StopCapture:
            return number(calls(ctx()).StopCapture());
        case Step::CaptureSingleFrom:
            return number(calls(ctx()).CaptureSingleFrom(a[0], a[1]));
        case Step::TransferFrame:
            return number(calls(ctx()).TransferFrame(a[0], a[1], a[2]));
        case Step::GetSignalParam:
            return number(calls(ctx()).GetSignalParam(a[0]));
        case Step::WaitSignalEvent:
            // The script's -1 becomes 0xFFFFFFFF, the time-out that never passes.
            return number(calls(ctx()).WaitSignalEvent(a[0], static_cast<uint32_t>(a[1])));
        case Step::FillOutLUT:
            return fillOutLut(l);
        case Step::Poll:
            return poll(l.args.empty() ? kDefaultPollBoundMs : a[0]);
        case Step::Wait:
            // Without this check the cast below would turn -1 into 4294967295 ms, a wait of more
            // than 49 virtual days.
            if (a[0] < 0)
                fail("wait takes a time of 0 ms or more");
            session_.runMs(static_cast<uint32_t>(a[0]));
            return "t = " + milliseconds(session_.nowUs());
        case Step::Set: {
            FieldRef f = field(l.word);
            // Read before the write so that the result can tell the old value. One number is
            // enough because checkLine has already refused a whole rectangle for set.
            int32_t before = readField(session_.board(), f);
            writeField(session_.board(), f, a[0]);
            return "was " + number(before);
        }
        case Step::Get: {
            FieldRef f = field(l.word);
            if (f.type == FieldType::Rect)
                return formatRect(readRect(session_.board(), f));
            return number(readField(session_.board(), f));
        }
        case Step::Save:
            return save(l);
        case Step::Regs:
            return registers();
        case Step::Echo:
            return l.word;
        }
        return "?";
    }

    // Picks the memory handed to the driver, then makes one call. The generated tables and the
    // read-back use lut_; Null and AllOnes replace the pointer and leave lut_ alone, which is why
    // the pointer is compared before the table is repeated.
    std::string fillOutLut(const ScriptLine &l)
    {
        DriverContext *c = ctx();
        int32_t start = l.args[0], count = l.args[1];
        uint8_t *buffer = lut_.data();
        switch (l.lut) {
        case LutSource::Identity:
            fillIdentityLut(buffer);
            break;
        case LutSource::Invert:
            fillInvertLut(buffer);
            break;
        case LutSource::Gamma:
            fillGammaLut(buffer, l.gamma);
            break;
        case LutSource::Read:
            // lut_ still holds the table of an earlier line, which could otherwise pass for values
            // read back.
            std::fill(lut_.begin(), lut_.end(), 0);
            break;
        case LutSource::Null:
            buffer = nullptr;
            break;
        case LutSource::AllOnes:
            buffer = reinterpret_cast<uint8_t *>(~uintptr_t{0});
            break;
        }
        /* A load reads as many entries as the count asks; entries past
         * the 256 of a generated table are repeats of it. */
        if (buffer == lut_.data() && l.lut != LutSource::Read)
            for (size_t i = 256 * 3; i < lut_.size(); ++i)
                lut_[i] = lut_[i % (256 * 3)];
        int32_t r = calls(c).FillOutLUT(buffer, start, count);
        std::string s = number(r);
        if (l.lut == LutSource::Read && r == 1) {
            // The count is cut to 16 bits, and a negative one asks for a read-back: -256 means 256
            // entries, of which 16 are printed, followed by " ... (256 entries)". Widening before
            // the negation lets -32768 become 32768, which just fills the buffer.
            int16_t n = static_cast<int16_t>(count);
            size_t entries = n < 0 ? static_cast<size_t>(-int32_t{n}) : 0;
            const size_t shown = 16;
            s += ":";
            for (size_t i = 0; i < entries && i < shown; ++i) {
                char e[24];
                std::snprintf(e, sizeof e, " %u,%u,%u", lut_[3 * i], lut_[3 * i + 1], lut_[3 * i + 2]);
                s += e;
            }
            if (entries > shown)
                s += " ... (" + std::to_string(entries) + " entries)";
        }
        return s;
    }

    // Repeats GetCaptureStatus while it answers 1, with the host sleeping in between. The bound is
    // tested after each call, so "poll 0" still makes one call, and a capture that outlasts the
    // bound is reported as still running, not as an error.
    std::string poll(int32_t boundMs)
    {
        DriverContext *c = ctx();
        if (boundMs < 0)
            fail("poll takes a bound of 0 ms or more");
        uint64_t t0 = session_.nowUs();
        // Widened before the multiplication, as the largest bound in microseconds does not fit 32
        // bits.
        uint64_t limit = t0 + uint64_t{static_cast<uint32_t>(boundMs)} * 1000;
        uint32_t polls = 0;
        int32_t r;
        for (;;) {
            {
                // The inner braces end this driver call before runMs below, so the host's sleep is
                // not part of it.
                BoardSession::DriverCall call(session_,
                                              "line " + std::to_string(line_->lineNumber) + ": GetCaptureStatus");
                r = calls(c).GetCaptureStatus();
            }
            ++polls;
            if (r != 1 || session_.nowUs() >= limit)
                break;
            session_.runMs(kPollIntervalMs);
        }
        std::string s = number(r) + " (" + std::to_string(polls) + (polls == 1 ? " call, " : " calls, ") +
                        milliseconds(session_.nowUs() - t0);
        if (r == 1)
            s += ", still running";
        return s + ")";
    }

    std::string save(const ScriptLine &l)
    {
        int32_t target = l.saveScreen ? kTargetScreen : kTargetBuffer;
        // The number on the line selects a frame of the buffer target; the screen target is asked
        // for frame 0.
        FrameView frame = session_.targetFrame(target, l.saveScreen ? 0 : l.args[0]);
        OutputFile out(l.word, "picture");
        if (!writePng(frame, [&out](const void *d, size_t n) { out.write(d, n); }))
            fail("nothing to save: the target's rectangle is empty");
        // Reached only once the whole picture is written; an empty rectangle leaves through fail()
        // with the output not committed.
        out.commit();
        return std::to_string(frame.width) + " x " + std::to_string(frame.height) + " " +
               pngKindName(frame.bytesPerPixel);
    }

    // Has no ctx() check, so the runner does not refuse this step while the board is closed.
    std::string registers() const
    {
        std::string s;
        for (uint16_t reg = 0x40; reg <= 0x58; reg += 4) {
            char r[24];
            std::snprintf(r, sizeof r, "%s%02X=%08" PRIX32, s.empty() ? "" : " ", reg, session_.deviceRegister(reg));
            s += r;
        }
        return s;
    }

    BoardSession &session_;
    std::vector<uint8_t> lut_;
    // Borrowed from the loop in runScript, and null until the first run().
    const ScriptLine *line_ = nullptr;
};

/* The script's input: standard input or the file, closed when done. */
class ScriptInput {
  public:
    explicit ScriptInput(const std::string &path) : path_(path)
    {
        if (path == "-") {
            file_ = stdin;
            return;
        }
        // On Linux fopen opens a directory for reading without complaint and only the reads fail,
        // so it is refused here with a clear message.
        if (platform::isDirectory(path))
            throw CliError("cannot read script '" + path + "': it is a directory");
        file_ = std::fopen(path.c_str(), "rb");
        if (file_ == nullptr)
            throw CliError("cannot read script '" + path + "': " + std::strerror(errno));
    }
    ~ScriptInput()
    {
        if (file_ != nullptr && file_ != stdin)
            std::fclose(file_);
    }
    // A copy would close the same file a second time.
    ScriptInput(const ScriptInput &) = delete;
    ScriptInput &operator=(const ScriptInput &) = delete;

    // Every reader draws on the same file position, so a second pass needs rewind() first.
    ScriptReader reader() const
    {
        return ScriptReader(file_, path_ == "-" ? "the script on standard input" : "script '" + path_ + "'");
    }
    /* A regular file (named, or on standard input) is read twice: checked
     * whole before the board runs, then run. A pipe or a FIFO is run as
     * it comes. */
    bool canReadTwice() const
    {
        // The position must be 0 because rewind() goes to the start of the file. Standard input
        // that was already partly read would otherwise run lines that had been passed.
        struct stat st;
        return fstat(fileno(file_), &st) == 0 && S_ISREG(st.st_mode) && std::ftell(file_) == 0;
    }
    // The seek also clears the end-of-file mark left by the first pass.
    void rewind() const { std::fseek(file_, 0, SEEK_SET); }

  private:
    std::string path_;
    std::FILE *file_ = nullptr;
};

/* What can be checked of a line before the board runs. */
void checkLine(const ScriptLine &l, const OutputSet &outputs)
{
    std::string at = "line " + std::to_string(l.lineNumber) + ": ";
    if (l.step == Step::Set || l.step == Step::Get) {
        FieldRef f;
        if (!findBoardField(l.word, f))
            throw CliError(at + "unknown field '" + l.word + "' (" + fieldNamesHint() + ")");
        // For example, "sourceRect" is refused here while "sourceRect.left" names a single number.
        if (l.step == Step::Set && f.type == FieldType::Rect)
            throw CliError(at + "set takes one number; set the edges of '" + l.word + "' one by one (" + l.word +
                           ".left ...)");
    }
    if (l.step == Step::Save) {
        try {
            checkWritable(l.word, "picture");
            // Keeps a picture from landing on the trace or waveform file. Pictures are not added
            // to the set, so two saves may name the same file.
            outputs.checkNotTaken(l.word, "picture");
        } catch (const CliError &e) {
            throw CliError(at + e.what());
        }
    }
}

} // namespace

// Checks what it can, then runs the script inside a RunRecord. A bad line in a regular file is
// found before the session exists; from a pipe it is found only when its turn comes, after the
// lines before it have run.
int runScript(const GlobalOptions &global, const RunOptions &options)
{
    int32_t type = parseBoardType(options.board.type);
    ScriptInput input(options.script);
    OutputSet outputs;
    if (!global.tracePath.empty())
        outputs.add(global.tracePath, "trace");
    if (!global.vcdPath.empty())
        outputs.add(global.vcdPath, "waveform");
    checkPicture(options.board.picture);
    checkFaults(options.board.faults);
    /* A script file with a bad line does nothing at all: it is read whole
     * first (a line at a time, nothing kept). */
    const bool checkedFirst = input.canReadTwice();
    if (checkedFirst) {
        ScriptReader reader = input.reader();
        for (ScriptLine l; reader.next(l);)
            checkLine(l, outputs);
        input.rewind();
    }

    BoardSession session(sessionConfigFor(global, options.board, type));
    RunRecord record(global, session);
    record.run([&] {
        // Not a CliError, so main ends with the status for a failure instead of the one for bad
        // input.
        if (!session.open())
            throw std::runtime_error("InitImageBoard refused the virtual board");
        ScriptRunner runner(session);
        ScriptReader reader = input.reader();
        for (ScriptLine l; reader.next(l);) {
            if (!checkedFirst)
                checkLine(l, outputs);
            runner.run(l);
        }
        // The script may have closed the board itself with ExitImageBoard as its last call.
        if (session.context() != nullptr)
            session.close();
        return std::string();
    });
    syncOutputs();
    return 0;
}

// The option is named "script" without dashes, which makes it positional. main matches the
// parser's text "script is required", so renaming it would lose the friendlier message there.
CLI::App *addRunCommand(CLI::App &app, RunOptions &run)
{
    CLI::App *runCmd = app.add_subcommand("run", "run a script of export calls, one per line");
    addBoardOptions(*runCmd, run.board);
    runCmd->add_option("script", run.script, "script file, or - for standard input")->required();
    return runCmd;
}

} // namespace pcigrab::cli
