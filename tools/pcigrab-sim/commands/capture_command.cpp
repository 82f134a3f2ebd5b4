/* `pcigrab-sim capture`: sets a board up through the exports as a host
 * would, captures frames into the buffer or the screen target and writes
 * each frame's destination rectangle as a PNG file, into one video stream,
 * or both, as each frame arrives: a run keeps no frame it has written.
 *
 * Three kinds of run: single acquisitions, one per frame (the default); one
 * ring acquisition that fills a frame slot per frame (--ring); a continuous
 * acquisition that runs until it is stopped, one picture taken per frame
 * period (--continuous). */
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "board_checks.h"
#include "board_session.h"
#include "cli_error.h"
#include "command_line.h"
#include "commands.h"
#include "option_values.h"
#include "output_file.h"
#include "png_image.h"
#include "progress.h"
#include "run_record.h"
#include "video_stream.h"

namespace pcigrab::cli {

namespace {

/* A single or ring acquisition that has not ended after this many frame
 * periods beyond its own length has failed. */
constexpr uint32_t kSpareFrames = 10;
constexpr uint32_t kPollIntervalMs = 1;
/* Frames of two interlaced fields. */
constexpr int32_t kDefaultScanMode = 1;
/* A ring keeps all its frames in the buffer: as many as --buffer-frames
 * takes. */
constexpr uint32_t kLongestRing = 256;
/* The scan modes the tool captures: one field, two interlaced fields. */
constexpr int32_t kScanModes[] = {0, 1};

/* Active lines of a frame of the standard (0: 625, 1: 525). */
int32_t activeLines(int32_t standard)
{
    return standard == 1 ? 480 : 576;
}

struct Plan {
    int32_t type = 0;
    int32_t target = kTargetBuffer;
    int32_t format = 0; /* 0: the board's default buffer format */
    int32_t standard = 0;
    bool setOffset = false;
    int32_t offsetX = 0, offsetY = 0;
    bool setWindow = false;
    Rect window{};
    bool setRect = false;
    Rect rect{};
    bool setLut = false;
    std::vector<uint8_t> lut;
    bool png = true;
    std::string pngPath;
    uint32_t digits = 1;
    std::string pngPathOf(uint32_t i, uint32_t frames) const
    {
        return frames == 1 ? pngPath : numberedPath(pngPath, i, digits);
    }
};

/* The board digitises 8-bit grey into the screen where it would give 10
 * bits into memory: the screen target takes no 10-bit format. */
/* A 1030 or 1070 runs a continuous acquisition in its own 10-bit grey,
 * whatever format was asked for: 8-bit grey cannot come of it. */
void checkContinuousFormat(const Plan &p, const CaptureOptions &o)
{
    if (o.continuous && p.format == kFormatGrey8 && (p.type == kBoard1030 || p.type == kBoard1070))
        throw CliError("--continuous --format grey8: a type " + std::to_string(p.type) +
                       " board's continuous acquisition writes 10-bit grey; use --format grey10, or single "
                       "captures or --ring for 8-bit grey");
}

void checkScreenFormat(const Plan &p, const CaptureOptions &o)
{
    if (p.target == kTargetScreen && p.format == kFormatGrey10)
        throw CliError("--target screen: the board writes 8-bit grey to the screen, not " + o.format +
                       "; use --format grey8");
}

/* Everything that can be found wrong without a board, found before one is
 * made. */
Plan plan(const CaptureOptions &o)
{
    Plan p;
    p.type = parseBoardType(o.board.type);
    checkPicture(o.board.picture);
    checkFaults(o.board.faults);
    if (o.target == "buffer")
        p.target = kTargetBuffer;
    else if (o.target == "screen")
        p.target = kTargetScreen;
    else
        throw CliError("--target takes buffer or screen, got '" + o.target + "'");
    if (!o.format.empty())
        p.format = parseFormat(o.format);
    p.standard = parseStandard(o.board.standard);
    if (!o.offset.empty()) {
        parsePair(o.offset, "--offset", p.offsetX, p.offsetY);
        p.setOffset = true;
    }
    if (!o.window.empty()) {
        p.window = parseRect(o.window, "--window");
        p.setWindow = true;
    }
    if (!o.rect.empty()) {
        p.rect = parseRect(o.rect, "--rect");
        p.setRect = true;
    }
    for (const auto &level : {o.level2, o.level3})
        if (level && (*level < 0 || *level > 255))
            throw CliError("--level2 and --level3 take 0 to 255, got " + std::to_string(*level));
    if (!o.lut.empty()) {
        if (!hasLut(p.type))
            throw CliError("--lut: a type " + std::to_string(p.type) +
                           " board has no output look-up table (1040 and 1060 have one)");
        p.lut.resize(256 * 3);
        parseLutOption(o.lut, p.lut.data());
        p.setLut = true;
    }
    if (o.ring && o.continuous)
        throw CliError("--ring and --continuous exclude each other");
    if (o.ring && o.frames > kLongestRing)
        throw CliError("--ring holds every frame in the buffer at once: at most " + std::to_string(kLongestRing) +
                       " frames; --continuous takes runs of any length");
    if (o.ring && p.target == kTargetScreen)
        throw CliError("--ring captures into the buffer; the screen target holds one frame");
    if (o.input < 0 || o.input > lastInput(p.type))
        throw CliError("--input " + std::to_string(o.input) + ": a type " + std::to_string(p.type) + " board has " +
                       (lastInput(p.type) == 0 ? std::string("input 0 only")
                                               : "inputs 0 to " + std::to_string(lastInput(p.type))));
    if (o.scanMode && std::find(std::begin(kScanModes), std::end(kScanModes), *o.scanMode) == std::end(kScanModes))
        throw CliError("--scan-mode takes 0 (one field) or 1 (two interlaced fields), got " +
                       std::to_string(*o.scanMode));
    checkScreenFormat(p, o);
    checkContinuousFormat(p, o);
    p.png = !o.noPng && (!o.output.empty() || o.video.empty());
    p.pngPath = o.output.empty() ? "frame.png" : o.output;
    if (o.noPng && !o.output.empty())
        throw CliError("--no-png and --output exclude each other");
    if (p.png && p.pngPath == "-" && o.frames > 1)
        throw CliError("--output -: standard output takes one picture; give a file name for " +
                       std::to_string(o.frames) + " frames (or --video -)");
    p.digits = static_cast<uint32_t>(std::to_string(o.frames - 1).size());
    return p;
}

/* Every output named, each writable and no two the same file. */
OutputSet checkOutputs(const GlobalOptions &global, const CaptureOptions &o, const Plan &p)
{
    OutputSet outputs;
    if (!global.tracePath.empty())
        outputs.add(global.tracePath, "trace");
    if (!global.vcdPath.empty())
        outputs.add(global.vcdPath, "waveform");
    if (!o.video.empty())
        outputs.add(o.video, "video");
    if (p.png)
        for (uint32_t i = 0; i < o.frames; ++i) {
            std::string path = p.pngPathOf(i, o.frames);
            /* The first picture counts as an output of its own: "-" puts
             * the summary on standard error. */
            if (i == 0)
                outputs.add(path, "picture");
            else
                outputs.checkNotTaken(path, "picture");
        }
    return outputs;
}

std::string rectText(const Rect &r)
{
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom) + " (" + std::to_string(r.right - r.left) + " x " +
           std::to_string(r.bottom - r.top) + ")";
}

class Capture {
  public:
    Capture(BoardSession &s, const Plan &p, const CaptureOptions &o) : s_(s), p_(p), o_(o) {}

    /* The stream the frames go to as well, once its file is open. */
    void streamTo(OutputFile &video) { video_ = std::make_unique<VideoStream>(video, o_.videoChroma == "444"); }

    /* The stream's frames all written; before its file is committed. */
    void finishVideo()
    {
        if (video_)
            video_->finish();
    }

    /* The frames put out so far: pictures written or frames streamed. */
    uint32_t framesDone() const { return video_ ? std::max(written_, video_->frames()) : written_; }

    void setUp()
    {
        BoardSession::DriverCall call(s_, "setting the board up");
        BoardSession::Calls api = s_.calls();
        if (api.SetVideoParam(1, inputCode(p_.type, o_.input)) < -1)
            throw CliError("--input " + std::to_string(o_.input) + ": a type " + std::to_string(p_.type) +
                           " board does not take this input");
        api.SetVideoParam(7, p_.standard);
        if (p_.format != 0) {
            /* The board's own format decides what it digitises; the
             * target's format decides how its frames are laid out. */
            api.SetVideoParam(6, p_.format);
            if (api.SetCaptureParam(p_.target == kTargetScreen ? 3 : 4, p_.format) == -2)
                throw CliError("--format " + o_.format + ": a type " + std::to_string(p_.type) +
                               " board does not take pixel format " + std::to_string(p_.format));
        } else {
            /* The default format again, so that the target's figures
             * follow it (after open they may be those of another code). */
            int32_t code = s_.board().captureParam[4];
            if (p_.target == kTargetScreen && code == kFormatGrey10)
                code = kFormatGrey8;
            api.SetVideoParam(6, code);
            api.SetCaptureParam(p_.target == kTargetScreen ? 3 : 4, code);
        }
        /* The recorded default reaches the board only when it is set. */
        api.SetCaptureParam(10, o_.scanMode.value_or(kDefaultScanMode));
        if (p_.setOffset &&
            api.SetVideoParam(9, static_cast<int32_t>(static_cast<uint32_t>(p_.offsetY) << 16 |
                                                      (static_cast<uint32_t>(p_.offsetX) & 0xFFFF))) == -2)
            throw CliError("--offset " + o_.offset + ": the board refuses these scan offsets");
        for (int32_t code : {2, 3}) {
            const std::optional<int32_t> &level = code == 2 ? o_.level2 : o_.level3;
            if (!level)
                continue;
            uint64_t before = s_.levelWritesReceived();
            api.SetVideoParam(code, *level);
            /* The driver cannot tell; the device either took the level or
             * did not. */
            if (s_.levelWritesReceived() == before)
                levelNotAcknowledged_ = true;
        }
        if (p_.setLut)
            api.FillOutLUT(const_cast<uint8_t *>(p_.lut.data()), 0, 256);

        BoardInfo &b = s_.board();
        if (p_.setWindow)
            api.SetTargetRect(kTargetBoard, &p_.window);
        else
            fitDefaultWindow(api);
        Rect rect = p_.setRect ? p_.rect : defaultRect();
        api.SetTargetRect(p_.target, &rect);
        b.activeTarget = p_.target;
        b.windowDirty = 1;
        b.ringMode = o_.ring ? kRingMode : 0;
        b.acqMode = o_.continuous ? kAcqContinuous : kAcqSingle;
    }

    void run()
    {
        const BoardInfo &b = s_.board();
        frameMs_ = b.frameTimeMs > 0 ? static_cast<uint32_t>(b.frameTimeMs) : 40;
        uint64_t t0 = s_.nowUs();
        Progress progress(o_.frames, !o_.quiet);
        if (o_.continuous)
            runContinuous(progress);
        else if (o_.ring)
            runRing(progress);
        else
            runSingles(progress);
        elapsedUs_ = s_.nowUs() - t0;
    }

    /* The summary goes to standard error when a stream takes standard
     * output. */
    void printSummary(FILE *out, bool interrupted = false) const
    {
        const BoardInfo &b = s_.board();
        const TargetBlock &t = p_.target == kTargetScreen ? b.screenTarget : b.bufferTarget;
        std::fprintf(out, "board     %d (family %s), input %d: %s, %s lines\n", p_.type, isFamilyA(p_.type) ? "A" : "B",
                     o_.input, s_.pictureName().c_str(), p_.standard == 0 ? "625" : "525");
        std::fprintf(out, "format    %d (%s), %u bits in %u bytes per pixel\n", t.formatCode, formatName(t.formatCode),
                     t.bitsPerPixel, t.bytesPerPixel);
        uint32_t offsets = static_cast<uint32_t>(b.videoParam[9]);
        std::fprintf(out, "window    %s at scan offsets %u,%u; scan mode %d\n", rectText(b.sourceRect).c_str(),
                     offsets & 0xFFFF, offsets >> 16, b.captureParam[10]);
        std::fprintf(out, "target    %s, rectangle %s\n", p_.target == kTargetScreen ? "screen" : "buffer",
                     rectText(t.rect).c_str());
        std::string videoFrames;
        if (written_ <= kListedFrames)
            for (size_t i = 0; i < listedFrames_.size(); ++i)
                videoFrames += (i ? "," : "") + std::to_string(listedFrames_[i]);
        else
            videoFrames = std::to_string(firstVideoFrame_) + " to " + std::to_string(lastVideoFrame_);
        const std::string count =
            interrupted ? std::to_string(framesDone()) + " of " + std::to_string(o_.frames) : std::to_string(o_.frames);
        std::fprintf(out, "frames    %s %s (video frame %s)\n", count.c_str(),
                     o_.continuous ? "from a continuous run"
                     : o_.ring     ? "in one ring acquisition"
                                   : (o_.frames == 1 ? "single" : "single acquisitions"),
                     videoFrames.c_str());
        int32_t x = 0, y = 0;
        if (s_.firstPixel(x, y))
            std::fprintf(out, "picture   first pixel at picture x %d, y %d\n", x, y);
        std::fprintf(out, "time      %.3f ms virtual\n", elapsedUs_ / 1000.0);
        uint64_t faults = s_.dmaFaults();
        std::fprintf(out, "DMA       %" PRIu64 " fault%s%s\n", faults, faults == 1 ? "" : "s",
                     faults == 0 ? "" : " (lines outside host memory, not written)");
        if (video_)
            std::fprintf(out, "video     %u frames to %s\n", video_->frames(), o_.video.c_str());
        std::vector<std::string> paths = writtenPaths();
        if (paths.size() == 1)
            std::fprintf(out, "wrote     %s\n", paths[0].c_str());
        else if (paths.size() == 2)
            std::fprintf(out, "wrote     %u pictures, %s to %s\n", written_, paths[0].c_str(), paths[1].c_str());
    }

    /* What went wrong with the picture although the run ended: empty when
     * nothing did. */
    std::string damage() const
    {
        std::string what;
        uint64_t faults = s_.dmaFaults();
        if (faults != 0)
            what = std::to_string(faults) + " line" + (faults == 1 ? "" : "s") +
                   " of DMA fell outside host memory and were not written: the pictures are incomplete";
        if (levelNotAcknowledged_)
            what += std::string(what.empty() ? "" : "; ") +
                    "the board did not acknowledge a level write: the levels asked for are not set";
        return what;
    }

    std::vector<std::string> writtenPaths() const
    {
        std::vector<std::string> paths;
        if (p_.png && written_ > 0) {
            paths.push_back(p_.pngPathOf(0, o_.frames));
            if (written_ > 1)
                paths.push_back(p_.pngPathOf(written_ - 1, o_.frames));
        }
        return paths;
    }

  private:
    /* The window the board opens with covers the frame of the 625-line
     * standard; it is cut to the active lines there are: those of a frame
     * under 525 lines, those of one field in a one-field scan mode. (With
     * the line switch of video parameter 8 on, as after open, the window
     * register counts frame lines and a one-field window is doubled into
     * it only up to the active lines of a field; a taller one would be
     * taken as frame lines and give half as many.) */
    void fitDefaultWindow(BoardSession::Calls &api)
    {
        const Rect &w = s_.board().sourceRect;
        const bool oneField = o_.scanMode.value_or(kDefaultScanMode) == 0;
        const int32_t lines = activeLines(p_.standard) / (oneField ? 2 : 1);
        if (w.bottom - w.top <= lines)
            return;
        Rect fitted{w.left, w.top, w.right, w.top + lines};
        api.SetTargetRect(kTargetBoard, &fitted);
    }

    /* The window's size, cut to the target's frame. */
    Rect defaultRect() const
    {
        const BoardInfo &b = s_.board();
        const TargetBlock &t = p_.target == kTargetScreen ? b.screenTarget : b.bufferTarget;
        int32_t width = b.sourceRect.right - b.sourceRect.left;
        int32_t height = b.sourceRect.bottom - b.sourceRect.top;
        if (t.bytesPerPixel > 0)
            width = std::min(width, t.pitch / t.bytesPerPixel);
        height = std::min<int32_t>(height, t.lines);
        return Rect{0, 0, width, height};
    }

    /* Polls until the acquisition has ended, sleeping a millisecond
     * between polls; throws when it does not end in time. */
    void awaitEnd(uint32_t frames)
    {
        uint64_t limit = s_.nowUs() + uint64_t{frames + kSpareFrames} * frameMs_ * 1000;
        while (status() == 1) {
            if (s_.nowUs() >= limit) {
                stop();
                throw std::runtime_error("the acquisition did not end within " + std::to_string(frames + kSpareFrames) +
                                         " frame periods");
            }
            s_.runMs(kPollIntervalMs);
        }
    }

    int32_t status()
    {
        stopIfAsked();
        BoardSession::DriverCall call(s_, "GetCaptureStatus");
        return s_.calls().GetCaptureStatus();
    }

    void start(int32_t target, int32_t frame)
    {
        stopIfAsked();
        BoardSession::DriverCall call(s_, "CaptureSingleTo");
        s_.calls().CaptureSingleTo(target, frame);
    }

    void stop()
    {
        BoardSession::DriverCall call(s_, "StopCapture");
        s_.calls().StopCapture();
    }

    /* The frame in a target's slot, written where it goes, then dropped. */
    void keep(int32_t target, int32_t slot, uint32_t index, uint32_t videoFrame)
    {
        FrameView frame = s_.targetFrame(target, slot);
        if (index == 0)
            firstVideoFrame_ = videoFrame;
        if (index < kListedFrames)
            listedFrames_.push_back(videoFrame);
        lastVideoFrame_ = videoFrame;
        if (video_) {
            int32_t mode = s_.board().captureParam[10] & 0xFFFF;
            bool twoField = mode == 1 || mode == 3;
            video_->writeFrame(frame, videoTiming(p_.standard, twoField, s_.evenFieldFirst()));
        }
        if (p_.png) {
            OutputFile out(p_.pngPathOf(index, o_.frames), "picture");
            if (!writePng(frame, [&out](const void *d, size_t n) { out.write(d, n); }))
                throw CliError("the destination rectangle is empty; nothing to write");
            out.commit();
        }
        written_ = index + 1;
        stopIfAsked();
    }

    void runSingles(Progress &progress)
    {
        uint32_t slots = std::max<uint32_t>(1, s_.bufferFrames());
        for (uint32_t i = 0; i < o_.frames; ++i) {
            int32_t frame = p_.target == kTargetScreen ? 0 : static_cast<int32_t>(i % slots);
            s_.forgetTransfers();
            start(p_.target, frame);
            awaitEnd(1);
            keep(p_.target, frame, i, s_.lastVideoFrame());
            progress.update(i + 1, s_.nowUs());
        }
    }

    void runRing(Progress &progress)
    {
        BoardInfo &b = s_.board();
        /* The ring ends when its frame number reaches frame + ringStart:
         * frames 0 to N - 1 for a start at frame 0 with ringStart N. */
        b.ringStart = static_cast<int32_t>(o_.frames);
        start(kTargetBuffer, 0);
        awaitEnd(o_.frames);
        for (uint32_t i = 0; i < o_.frames; ++i) {
            keep(kTargetBuffer, static_cast<int32_t>(i), i, s_.videoFrameInSlot(i));
            progress.update(i + 1, s_.nowUs());
        }
    }

    void runContinuous(Progress &progress)
    {
        int32_t target = p_.target == kTargetScreen ? kTargetScreen : kTargetContinuousFixed;
        start(target, 0);
        int32_t mode = s_.board().captureParam[10] & 0xFFFF;
        bool twoField = mode == 1 || mode == 3;
        for (uint32_t i = 0; i < o_.frames; ++i) {
            /* A picture of each frame as soon as its last field is in
             * memory, before the next field overwrites the slot. */
            uint64_t limit = s_.nowUs() + uint64_t{kSpareFrames} * frameMs_ * 1000;
            uint32_t frame = 0;
            s_.forgetTransfers();
            do {
                stopIfAsked();
                if (s_.nowUs() >= limit) {
                    stop();
                    throw std::runtime_error("the continuous acquisition transferred no frame in " +
                                             std::to_string(kSpareFrames) + " frame periods");
                }
                s_.runToFieldEnd();
            } while (!s_.frameJustTransferred(twoField, frame));
            keep(p_.target, 0, i, frame);
            progress.update(i + 1, s_.nowUs());
        }
        stop();
    }

    BoardSession &s_;
    const Plan &p_;
    const CaptureOptions &o_;
    uint32_t frameMs_ = 40;
    uint64_t elapsedUs_ = 0;
    std::unique_ptr<VideoStream> video_;
    uint32_t written_ = 0;
    uint32_t firstVideoFrame_ = 0, lastVideoFrame_ = 0;
    /* The summary lists the video frames of a short run one by one. */
    static constexpr uint32_t kListedFrames = 32;
    std::vector<uint32_t> listedFrames_;
    bool levelNotAcknowledged_ = false;
};

} // namespace

int runCapture(const GlobalOptions &global, const CaptureOptions &options)
{
    Plan p = plan(options);
    OutputSet outputs = checkOutputs(global, options, p);

    SessionConfig config = sessionConfigFor(global, options.board, p.type);
    config.standard = p.standard;
    config.input = options.input;
    config.bufferFrames = std::max(options.board.bufferFrames, options.ring ? options.frames : 1u);
    BoardSession session(config);
    RunRecord record(global, session);
    std::unique_ptr<OutputFile> video;
    Capture capture(session, p, options);
    std::string damage;
    FILE *summary = outputs.usesStandardOutput() ? stderr : stdout;
    try {
        record.run([&] {
            /* Opened within the run: a FIFO nobody reads yet waits here,
             * and a stop while it waits still leaves the trace. */
            if (!options.video.empty()) {
                video = std::make_unique<OutputFile>(options.video, "video");
                record.keepOnStop(video.get());
                capture.streamTo(*video);
            }
            if (!session.open())
                throw std::runtime_error("InitImageBoard refused the virtual board");
            try {
                capture.setUp();
                capture.run();
            } catch (...) {
                /* A stop keeps the stream's whole frames: the one being
                 * written ends first. */
                try {
                    capture.finishVideo();
                } catch (...) {
                }
                throw;
            }
            session.close();
            capture.finishVideo();
            if (video)
                video->commit();
            damage = capture.damage();
            return damage.empty() ? std::string() : "run failed: " + damage;
        });
    } catch (const Interrupted &) {
        syncOutputs();
        uint32_t done = capture.framesDone();
        if (done != 0)
            capture.printSummary(summary, true);
        throw Interrupted(done == 0 ? "interrupted before any frame was complete; nothing was written"
                                    : "interrupted; the " + std::to_string(done) + " frame" + (done == 1 ? "" : "s") +
                                          " completed before are kept");
    }
    syncOutputs();
    capture.printSummary(summary);
    if (!damage.empty()) {
        std::fprintf(stderr, "pcigrab-sim: %s\n", damage.c_str());
        return kExitFailed;
    }
    return 0;
}

CLI::App *addCaptureCommand(CLI::App &app, CaptureOptions &capture)
{
    CLI::App *cap = app.add_subcommand("capture", "capture frames and write them as PNG files");
    addBoardOptions(*cap, capture.board);
    cap->add_option("--input", capture.input, "video input 0 to 3")->capture_default_str()->transform(kDecimal);
    cap->add_option("-f,--format", capture.format, "pixel format: grey8 (14), grey10 (15), rgb24 (1), rgb32 (4)");
    cap->add_option("--scan-mode", capture.scanMode, "scan mode (capture parameter 10): 1 two fields, 0 one field")
        ->transform(kDecimal);
    cap->add_option("--offset", capture.offset, "scan offsets X,Y");
    cap->add_option("--window", capture.window, "source window L,T,R,B");
    cap->add_option("--rect", capture.rect, "destination rectangle L,T,R,B in the frame");
    cap->add_option("--target", capture.target, "buffer or screen")->capture_default_str();
    cap->add_option("--level2", capture.level2, "level control 2 (0 to 255)")->transform(kDecimal);
    cap->add_option("--level3", capture.level3, "level control 3 (0 to 255)")->transform(kDecimal);
    cap->add_option("--lut", capture.lut, "output table on 1040/1060: identity, invert or gamma:G");
    cap->add_option("-n,--frames", capture.frames, "frames to capture")
        ->capture_default_str()
        ->transform(kDecimal)
        ->check(CLI::Range(1u, 0xFFFFFFFFu));
    cap->add_flag("--ring", capture.ring, "capture the frames as one ring acquisition");
    cap->add_flag("--continuous", capture.continuous, "run a continuous acquisition for the frames");
    cap->add_option("-o,--output", capture.output,
                    "PNG file, numbered when there are several frames (default frame.png, none with --video alone)");
    CLI::Option *videoOption = cap->add_option(
        "--video", capture.video, "write the frames as one YUV4MPEG2 stream to FILE, or - for standard output");
    cap->add_option("--video-chroma", capture.videoChroma,
                    "the stream's form of grey: native (C mono, C mono16) or 444 (C444, which GStreamer also reads)")
        ->capture_default_str()
        ->check(CLI::IsMember({"native", "444"}))
        ->needs(videoOption);
    cap->add_flag("--no-png", capture.noPng, "write no PNG files");
    cap->add_flag("-q,--quiet", capture.quiet, "no progress display");
    return cap;
}

} // namespace pcigrab::cli
