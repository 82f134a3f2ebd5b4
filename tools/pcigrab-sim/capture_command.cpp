/* `pcigrab-sim capture`: sets a board up through the exports as a host
 * would, captures frames into the buffer or the screen target and writes
 * each frame's destination rectangle as a PNG file.
 *
 * Three kinds of run: single acquisitions, one per frame (the default); one
 * ring acquisition that fills a frame slot per frame (--ring); a continuous
 * acquisition that runs until it is stopped, one picture taken per frame
 * period (--continuous). */
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "board_session.h"
#include "cli_error.h"
#include "commands.h"
#include "option_values.h"
#include "output_file.h"
#include "png_image.h"
#include "progress.h"

namespace pcigrab::cli {

namespace {

/* A single or ring acquisition that has not ended after this many frame
 * periods beyond its own length has failed. */
constexpr uint32_t kSpareFrames = 10;
// Virtual milliseconds: polling advances the board's clock by this much instead of sleeping in
// real time.
constexpr uint32_t kPollIntervalMs = 1;
/* Frames of two interlaced fields. */
constexpr int32_t kDefaultScanMode = 1;

bool hasLut(int32_t type)
{
    return type == kBoard1040 || type == kBoard1060;
}

/* Types 3012 and 3020 number their one input in group 2 (bit 9). */
int32_t inputCode(int32_t type, int32_t input)
{
    // Input 2 becomes 0x202 on these two types and stays 2 on the others.
    return type == kBoard3012 || type == kBoard3020 ? 0x200 | input : input;
}

// The checked form of the options. Each set... flag says whether the user gave the value beside
// it; when it is false that value is only a placeholder and must not be sent to the board.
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
    std::vector<std::string> outputs;
};

/* Everything that can be found wrong without a board, found before one is
 * made. */
Plan plan(const GlobalOptions &global, const CaptureOptions &o)
{
    Plan p;
    // Comes first because the look-up table check below depends on the board type.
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
    // Both levels are optional; one that was not given is skipped, so leaving it out differs from
    // giving 0.
    for (const auto &level : {o.level2, o.level3})
        if (level && (*level < 0 || *level > 255))
            throw CliError("--level2 and --level3 take 0 to 255, got " + std::to_string(*level));
    if (!o.lut.empty()) {
        if (!hasLut(p.type))
            throw CliError("--lut: a type " + std::to_string(p.type) +
                           " board has no output look-up table (1040 and 1060 have one)");
        // 256 entries of three bytes, 768 in all, matching the start 0 and count 256 that setUp
        // passes to FillOutLUT.
        p.lut.resize(256 * 3);
        parseLutSpec(o.lut, p.lut.data());
        p.setLut = true;
    }
    if (o.ring && o.continuous)
        throw CliError("--ring and --continuous exclude each other");
    if (o.ring && p.target == kTargetScreen)
        throw CliError("--ring captures into the buffer; the screen target holds one frame");
    if (o.input < 0 || o.input > 3)
        throw CliError("--input takes 0 to 3, got " + std::to_string(o.input));

    // The width comes from the highest index, which is one less than the count: 10 frames end at 9
    // and need one digit, 11 end at 10 and need two. At least one frame is needed, as the first
    // path is used below.
    uint32_t digits = static_cast<uint32_t>(std::to_string(o.frames - 1).size());
    for (uint32_t i = 0; i < o.frames; ++i)
        p.outputs.push_back(o.frames == 1 ? o.output : numberedPath(o.output, i, digits));
    // Only the first picture's path is tried before the run; the others differ from it by their
    // number.
    checkWritable(p.outputs.front(), "picture");
    if (!global.tracePath.empty())
        checkWritable(global.tracePath, "trace");
    if (!global.vcdPath.empty())
        checkWritable(global.vcdPath, "waveform");
    return p;
}

std::string rectText(const Rect &r)
{
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom) + " (" + std::to_string(r.right - r.left) + " x " +
           std::to_string(r.bottom - r.top) + ")";
}

// Must be used in the order setUp, run, printSummary, on a session that is already open. It keeps
// references to the session, plan and options, so all three must outlive it.
class Capture {
  public:
    Capture(BoardSession &s, const Plan &p, const CaptureOptions &o) : s_(s), p_(p), o_(o) {}

    void setUp()
    {
        // One watch covers the whole set-up, so the time limit applies to these calls together. A
        // throw below ends the watch through the destructor.
        BoardSession::DriverCall call(s_, "setting the board up");
        DriverContext *c = s_.context();
        const DriverApi &api = s_.api();
        // Only results below -1 count as a refused input; -1 is let through.
        if (api.SetVideoParam(c, 1, inputCode(p_.type, o_.input)) < -1)
            throw CliError("--input " + std::to_string(o_.input) + ": a type " + std::to_string(p_.type) +
                           " board does not take this input");
        api.SetVideoParam(c, 7, p_.standard);
        if (p_.format != 0) {
            /* The board's own format decides what it digitises; the
             * target's format decides how its frames are laid out. */
            api.SetVideoParam(c, 6, p_.format);
            if (api.SetCaptureParam(c, p_.target == kTargetScreen ? 3 : 4, p_.format) == -2)
                throw CliError("--format " + o_.format + ": a type " + std::to_string(p_.type) +
                               " board does not take pixel format " + std::to_string(p_.format));
        } else {
            /* The default format again, so that the target's figures
             * follow it (after open they may be those of another code). */
            int32_t code = s_.board().captureParam[4];
            api.SetVideoParam(c, 6, code);
            api.SetCaptureParam(c, p_.target == kTargetScreen ? 3 : 4, code);
        }
        /* The recorded default reaches the board only when it is set. */
        api.SetCaptureParam(c, 10, o_.scanMode.value_or(kDefaultScanMode));
        // Both offsets travel in one word, y in the upper half: offsets 8,16 give 0x00100008. The
        // mask stops the sign bits of a negative x from overwriting y. printSummary takes the word
        // apart the same way.
        if (p_.setOffset && api.SetVideoParam(c, 9,
                                              static_cast<int32_t>(static_cast<uint32_t>(p_.offsetY) << 16 |
                                                                   (static_cast<uint32_t>(p_.offsetX) & 0xFFFF))) == -2)
            throw CliError("--offset " + o_.offset + ": the board refuses these scan offsets");
        // Tests whether the option was given, not its value, so a level of 0 is still sent.
        if (o_.level2)
            api.SetVideoParam(c, 2, *o_.level2);
        if (o_.level3)
            api.SetVideoParam(c, 3, *o_.level3);
        // The cast is there because FillOutLUT takes a pointer to non-const bytes.
        if (p_.setLut)
            api.FillOutLUT(c, const_cast<uint8_t *>(p_.lut.data()), 0, 256);

        BoardInfo &b = s_.board();
        // Comes before the default rectangle below, which is computed from the source rectangle as
        // it stands after this call.
        if (p_.setWindow)
            api.SetTargetRect(c, kTargetBoard, &p_.window);
        // Without --rect the target rectangle has the size of the source window but starts at the
        // origin: a source of 10,20,330,260 gives 0,0,320,240.
        Rect rect = p_.setRect
                        ? p_.rect
                        : Rect{0, 0, b.sourceRect.right - b.sourceRect.left, b.sourceRect.bottom - b.sourceRect.top};
        api.SetTargetRect(c, p_.target, &rect);
        // These settings are written straight into the BoardInfo shared with the driver, not
        // through an export, and must be in place before the first start.
        b.activeTarget = p_.target;
        b.windowDirty = 1;
        b.ringMode = o_.ring ? kRingMode : 0;
        b.acqMode = o_.continuous ? kAcqContinuous : kAcqSingle;
    }

    void run()
    {
        const BoardInfo &b = s_.board();
        // Every time limit below is counted in frame periods, so a board that reports no frame
        // time is given 40 ms; a period of zero would make the waits expire at once.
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

    // Can run after the session is closed: the board's figures, transfers and fault count stay
    // readable while the session exists.
    void printSummary() const
    {
        const BoardInfo &b = s_.board();
        const TargetBlock &t = p_.target == kTargetScreen ? b.screenTarget : b.bufferTarget;
        std::printf("board     %d (family %s), input %d: %s, %s lines\n", p_.type, isFamilyA(p_.type) ? "A" : "B",
                    o_.input, s_.pictureName().c_str(), p_.standard == 0 ? "625" : "525");
        std::printf("format    %d (%s), %u bits in %u bytes per pixel\n", t.formatCode, formatName(t.formatCode),
                    t.bitsPerPixel, t.bytesPerPixel);
        // Undoes the packing in setUp: x is in the low 16 bits, y in the high ones.
        uint32_t offsets = static_cast<uint32_t>(b.videoParam[9]);
        std::printf("window    %s at scan offsets %u,%u; scan mode %d\n", rectText(b.sourceRect).c_str(),
                    offsets & 0xFFFF, offsets >> 16, b.captureParam[10]);
        std::printf("target    %s, rectangle %s\n", p_.target == kTargetScreen ? "screen" : "buffer",
                    rectText(t.rect).c_str());
        std::string videoFrames;
        for (size_t i = 0; i < videoFrames_.size(); ++i)
            videoFrames += (i ? "," : "") + std::to_string(videoFrames_[i]);
        std::printf("frames    %u %s (video frame %s)\n", o_.frames,
                    o_.continuous ? "from a continuous run"
                    : o_.ring     ? "in one ring acquisition"
                                  : (o_.frames == 1 ? "single" : "single acquisitions"),
                    videoFrames.c_str());
        int32_t x = 0, y = 0;
        if (s_.firstPixel(x, y))
            std::printf("picture   first pixel at picture x %d, y %d\n", x, y);
        std::printf("time      %.3f ms virtual\n", elapsedUs_ / 1000.0);
        uint64_t faults = s_.dmaFaults();
        std::printf("DMA       %" PRIu64 " fault%s%s\n", faults, faults == 1 ? "" : "s",
                    faults == 0 ? "" : " (lines outside host memory, not written)");
        for (const std::string &path : p_.outputs)
            std::printf("wrote     %s\n", path.c_str());
    }

  private:
    /* Polls until the acquisition has ended, sleeping a millisecond
     * between polls; throws when it does not end in time. */
    void awaitEnd(uint32_t frames)
    {
        // One frame at 40 ms gives (1 + 10) * 40 * 1000 = 440000 us from now. The first factor is
        // 64 bits wide, so long rings do not overflow.
        uint64_t limit = s_.nowUs() + uint64_t{frames + kSpareFrames} * frameMs_ * 1000;
        // Only 1 means still running; any other status ends the wait.
        while (status() == 1) {
            if (s_.nowUs() >= limit) {
                // The acquisition is stopped before the throw, so the board is no longer capturing
                // when the session is closed.
                stop();
                throw std::runtime_error("the acquisition did not end within " + std::to_string(frames + kSpareFrames) +
                                         " frame periods");
            }
            s_.runMs(kPollIntervalMs);
        }
    }

    int32_t status()
    {
        BoardSession::DriverCall call(s_, "GetCaptureStatus");
        return s_.api().GetCaptureStatus(s_.context());
    }

    void start(int32_t target, int32_t frame)
    {
        BoardSession::DriverCall call(s_, "CaptureSingleTo");
        s_.api().CaptureSingleTo(s_.context(), target, frame);
    }

    void stop()
    {
        BoardSession::DriverCall call(s_, "StopCapture");
        s_.api().StopCapture(s_.context());
    }

    // Must run before the next acquisition starts, because lastVideoFrame reports the newest
    // transfer, whichever slot it went to.
    void keep(int32_t frame, uint32_t index)
    {
        images_.push_back(s_.targetImage(p_.target, frame));
        videoFrames_.push_back(s_.lastVideoFrame());
        writeImage(index);
    }

    // Encodes the image added last, so the caller has to append it first; index only chooses the
    // output path.
    void writeImage(uint32_t index)
    {
        std::vector<uint8_t> png = encodePng(images_.back());
        if (png.empty())
            throw CliError("the destination rectangle is empty; nothing to write");
        writeFileAtomically(p_.outputs[index], png);
    }

    void runSingles(Progress &progress)
    {
        // At least 1, so that the remainder below does not divide by zero. Three slots take the
        // frames in the order 0, 1, 2, 0, 1, and reuse loses nothing because keep has already
        // written the earlier frame to its file.
        uint32_t slots = std::max<uint32_t>(1, s_.bufferFrames());
        for (uint32_t i = 0; i < o_.frames; ++i) {
            int32_t frame = p_.target == kTargetScreen ? 0 : static_cast<int32_t>(i % slots);
            start(p_.target, frame);
            awaitEnd(1);
            keep(frame, i);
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
            images_.push_back(s_.targetImage(kTargetBuffer, static_cast<int32_t>(i)));
            // lastVideoFrame would give the same number for every slot once the ring has ended, so
            // each slot is looked up by its address.
            videoFrames_.push_back(s_.videoFrameInSlot(i));
            writeImage(i);
            progress.update(i + 1, s_.nowUs());
        }
    }

    void runContinuous(Progress &progress)
    {
        // A continuous run into the buffer is started with a target code of its own, yet its
        // pictures are read below from frame 0 of the ordinary buffer target.
        int32_t target = p_.target == kTargetScreen ? kTargetScreen : kTargetContinuousFixed;
        start(target, 0);
        int32_t mode = s_.board().captureParam[10] & 0xFFFF;
        // Decides which field completes a frame: modes 1 and 3 wait for the second field, the
        // others are done after the first.
        bool twoField = mode == 1 || mode == 3;
        for (uint32_t i = 0; i < o_.frames; ++i) {
            /* A picture of each frame as soon as its last field is in
             * memory, before the next field overwrites the slot. */
            uint64_t limit = s_.nowUs() + uint64_t{kSpareFrames} * frameMs_ * 1000;
            uint32_t frame = 0;
            // The clock moves on at least one field before each test, so a frame already taken is
            // not taken again. The limit is set anew for each picture: ten periods of 40 ms are
            // 400 ms.
            do {
                if (s_.nowUs() >= limit) {
                    stop();
                    throw std::runtime_error("the continuous acquisition transferred no frame in " +
                                             std::to_string(kSpareFrames) + " frame periods");
                }
                s_.runToFieldEnd();
            } while (!s_.frameJustTransferred(twoField, frame));
            images_.push_back(s_.targetImage(p_.target, 0));
            videoFrames_.push_back(frame);
            writeImage(i);
            progress.update(i + 1, s_.nowUs());
        }
        // A continuous acquisition does not end by itself, so it is stopped once the last picture
        // is written.
        stop();
    }

    BoardSession &s_;
    const Plan &p_;
    const CaptureOptions &o_;
    uint32_t frameMs_ = 40;
    uint64_t elapsedUs_ = 0;
    std::vector<Image> images_;
    std::vector<uint32_t> videoFrames_;
};

} // namespace

// Checks everything first, then opens, captures and closes, and writes the trace files last. If a
// step throws while the board is open, the session's destructor closes it, and no trace or
// waveform is written.
int runCapture(const GlobalOptions &global, const CaptureOptions &options)
{
    Plan p = plan(global, options);

    SessionConfig config = sessionConfigFor(global, options.board, p.type);
    config.standard = p.standard;
    config.input = options.input;
    // A ring needs a slot for each of its frames, so the buffer grows if necessary: 12 ring frames
    // with 4 buffer frames requested give 12. The other kinds of run keep the requested size, with
    // a minimum of 1.
    config.bufferFrames = std::max(options.board.bufferFrames, options.ring ? options.frames : 1u);
    BoardSession session(config);
    if (!session.open())
        throw std::runtime_error("InitImageBoard refused the virtual board");

    Capture capture(session, p, options);
    capture.setUp();
    capture.run();
    // Closed before the trace is written, so that the records of ExitImageBoard are part of it.
    session.close();

    if (!global.tracePath.empty())
        writeFileAtomically(global.tracePath, session.traceText());
    if (!global.vcdPath.empty())
        writeFileAtomically(global.vcdPath, session.vcdText());
    capture.printSummary();
    return 0;
}

} // namespace pcigrab::cli
