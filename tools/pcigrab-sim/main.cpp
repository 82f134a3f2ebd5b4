/* pcigrab-sim: a host for the pcigrab driver on the virtual board.
 *
 *   pcigrab-sim [--trace FILE] [--vcd FILE] capture|run|info|serve ...
 *
 * Bad input of any kind ends the program with a one-line message on
 * standard error and exit status 2, before any output file is written. */
#include <CLI/CLI.hpp>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <regex>

#include "cli_error.h"
#include "commands.h"
#include "output_file.h"
#include "platform.h"

namespace {

using namespace pcigrab::cli;

/* Numbers are decimal as in scripts, 0x hex aside: "010" is ten, not
 * the octal the parser would make of it. */
const CLI::Validator kDecimal(
    [](std::string &text) {
        size_t digits = text[0] == '-' || text[0] == '+' ? 1 : 0;
        if (text.size() > digits + 1 && text[digits] == '0' && text[digits + 1] != 'x' && text[digits + 1] != 'X') {
            size_t first = text.find_first_not_of('0', digits);
            text.erase(digits, (first == std::string::npos ? text.size() - 1 : first) - digits);
        }
        return std::string();
    },
    "NUMBER");

/* An empty value is a value left out by mistake, never the default. */
const CLI::Validator
    kNotEmpty([](std::string &text) { return text.empty() ? std::string("needs a value, got ''") : ""; }, "");

void addBoardOptions(CLI::App &sub, BoardOptions &board)
{
    sub.add_option("-b,--board", board.type, "board type code (1010 ... 3020)")->capture_default_str();
    sub.add_option("--picture", board.picture,
                   "test picture on the input: bars, ramp, box or black; anything else names a picture file (PNG "
                   "or YUV4MPEG2 video)")
        ->capture_default_str();
    sub.add_option("--picture-end", board.pictureEnd,
                   "after the last frame of a video: loop (from the first again) or hold (the last)")
        ->capture_default_str()
        ->check(CLI::IsMember({"loop", "hold"}));
    sub.add_flag("--no-signal", board.noSignal, "the input carries no signal");
    sub.add_option("--standard", board.standard, "video standard of the inputs: 625 or 525 lines")
        ->capture_default_str();
    sub.add_option("--fault", board.faults,
                   "switch a fault on, from the start or from a virtual time: NAME or NAME@MS; names: bus-no-ack, "
                   "no-signal, handshake-stuck, busy-stuck, isr-never-ends, dma-outside, status-stuck-low, "
                   "status-stuck-high");
    sub.add_option("--buffer-frames", board.bufferFrames, "frames in the capture buffer")
        ->capture_default_str()
        ->transform(kDecimal)
        ->check(CLI::Range(1u, 256u));
}

void addGlobalOptions(CLI::App &app, GlobalOptions &global)
{
    app.add_option("--trace", global.tracePath, "write the annotated register traffic to FILE")->type_name("FILE");
    app.add_option("--vcd", global.vcdPath, "write the serial bus lines to FILE as a value change dump")
        ->type_name("FILE");
    app.add_option("--trace-all", global.tracePath,
                   "write the annotated register traffic to FILE, every access a line (no folded runs)")
        ->type_name("FILE")
        ->each([&global](const std::string &) { global.traceAll = true; });
#ifdef _WIN32
    app.add_option("--driver", global.driverPath, "load this pcigrab.dll instead of the one beside the program")
        ->type_name("PATH");
#else
    app.add_option("--driver", global.driverPath, "load this libpcigrab.so instead of the installed one")
        ->type_name("PATH");
#endif
    app.add_option("--trace-limit", global.traceLimit,
                   "keep at most this many trace entries; a trace cut there says so in its last line")
        ->capture_default_str()
        ->transform(kDecimal)
        ->check(CLI::Range(1u, 50'000'000u));
    app.add_option("--call-limit", global.callLimitS,
                   "end the program when one driver call takes longer than this many virtual seconds")
        ->capture_default_str()
        ->transform(kDecimal)
        ->check(CLI::Range(1u, 86400u * 365u));
}

/* A parser message in the tool's own words: what was wrong, then where
 * the options are listed. */
/* The first word that is neither an option nor the value of a global
 * option: what the user meant as the command. */
std::string firstCommandWord(int argc, char **argv)
{
    static const char *const kTakeValues[] = {"--trace",  "--trace-all",  "--vcd",
                                              "--driver", "--call-limit", "--trace-limit"};
    for (int i = 1; i < argc; ++i) {
        std::string word = argv[i];
        if (word.empty() || word[0] != '-')
            return word;
        for (const char *option : kTakeValues)
            if (word == option)
                ++i;
    }
    return "";
}

/* A parser message in the tool's own words: what was wrong, then where
 * the options are listed. */
std::string parserMessage(const CLI::ParseError &e, int argc, char **argv)
{
    std::string text = e.what();
    static const char *const kUnexpected[] = {"The following argument was not expected: ",
                                              "The following arguments were not expected: "};
    for (const char *prefix : kUnexpected)
        if (text.rfind(prefix, 0) == 0)
            text = "unknown option or command '" + text.substr(std::strlen(prefix)) + "'";
    if (text.find("subcommand is required") != std::string::npos) {
        std::string word = firstCommandWord(argc, argv);
        text = word.empty() ? "no command given: capture, run, info or serve"
                            : "unknown command '" + word + "' (capture, run, info or serve)";
    }
    static const std::regex kRange(R"(^(-[-\w]+): Value (.*) not in range (\S+) to (\S+)$)");
    static const std::regex kMissing(R"(^(-[-\w]+): 1 required \S+ missing$)");
    text = std::regex_replace(text, kRange, "$1 takes a number from $3 to $4, got '$2'");
    text = std::regex_replace(text, kMissing, "$1 needs a value");
    if (text == "script is required")
        text = "run needs a script: a file, or - for standard input";
    if (!text.empty())
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text + " (pcigrab-sim --help lists the options)";
}

/* A reader that went away (`| head`) ends the program as it ends any
 * tool: quietly, by SIGPIPE, once the temporary files are gone. */
[[noreturn]] void endAtClosedPipe()
{
    removeTemporaries();
#ifdef SIGPIPE
    std::signal(SIGPIPE, SIG_DFL);
    std::raise(SIGPIPE);
    std::_Exit(128 + SIGPIPE);
#else
    /* Windows has no SIGPIPE: the status a failed write ends with. */
    std::_Exit(kExitFailed);
#endif
}

/* Standard output written in full, or bad output. */
int finish(int status)
{
    std::cout.flush();
    const bool written = std::fflush(stdout) == 0 && !std::ferror(stdout) && std::cout.good();
    if (!written && errno == EPIPE)
        endAtClosedPipe();
    if (!written) {
        std::fprintf(stderr, "pcigrab-sim: cannot write to standard output: %s\n", std::strerror(errno));
        return kExitBadInput;
    }
    return status;
}

void requireValues(CLI::App &app)
{
    for (CLI::Option *option : app.get_options())
        if (option->get_type_size() != 0)
            option->check(kNotEmpty);
    for (CLI::App *sub : app.get_subcommands({}))
        requireValues(*sub);
}

} // namespace

int main(int argc, char **argv)
{
    CLI::App app{"Drives the pcigrab driver on a virtual frame-grabber board.", "pcigrab-sim"};
#ifdef _WIN32
    app.footer("On Windows: Ctrl+C, Ctrl+Break or closing the console stop a run as SIGINT and SIGTERM do on "
               "Linux; outputs are complete once written but not flushed to the disk at the end of a run "
               "(Windows has no sync of a file system for a user); there are no FIFOs or links to write to, "
               "and NUL or CON are written as they stand.");
#endif
    app.set_version_flag("--version", "pcigrab-sim " PCIGRAB_SIM_VERSION);
    app.require_subcommand(1);
    app.fallthrough();

    GlobalOptions global;
    addGlobalOptions(app, global);

    CaptureOptions capture;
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

    RunOptions run;
    CLI::App *runCmd = app.add_subcommand("run", "run a script of export calls, one per line");
    addBoardOptions(*runCmd, run.board);
    runCmd->add_option("script", run.script, "script file, or - for standard input")->required();

    InfoOptions info;
    CLI::App *infoCmd = app.add_subcommand("info", "open a board and print its defaults");
    addBoardOptions(*infoCmd, info.board);

    ServeOptions serve;
#ifdef _WIN32
    CLI::App *serveCmd =
        app.add_subcommand("serve", "a live bench in the browser on 127.0.0.1 (Linux only: not in this build)");
#else
    CLI::App *serveCmd = app.add_subcommand("serve", "a live bench in the browser on 127.0.0.1");
#endif
    addBoardOptions(*serveCmd, serve.board);
    serveCmd->add_option("--input", serve.input, "the video input that carries the picture, 0 to 3")
        ->capture_default_str()
        ->transform(kDecimal);
    serveCmd->add_option("--port", serve.port, "TCP port on 127.0.0.1; 0 picks a free one")
        ->capture_default_str()
        ->transform(kDecimal);
    serveCmd
        ->add_option("--clock", serve.clock,
                     "real: virtual time follows the wall clock; manual: POST /api/run moves it")
        ->capture_default_str();

    requireValues(app);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &e) {
        return finish(app.exit(e));
    } catch (const CLI::CallForAllHelp &e) {
        return finish(app.exit(e));
    } catch (const CLI::CallForVersion &e) {
        return finish(app.exit(e));
    } catch (const CLI::ParseError &e) {
        std::fprintf(stderr, "pcigrab-sim: %s\n", parserMessage(e, argc, argv).c_str());
        return kExitBadInput;
    }

    platform::installStopHandlers();
    try {
        if (*cap)
            return finish(runCapture(global, capture));
        if (*runCmd)
            return finish(runScript(global, run));
        if (*serveCmd)
            return runServe(global, serve);
        return finish(runInfo(global, info));
    } catch (const Interrupted &e) {
        removeTemporaries();
        std::fflush(stdout);
        std::fprintf(stderr, "pcigrab-sim: %s\n", e.what());
        return kExitInterrupted;
    } catch (const ClosedPipe &) {
        endAtClosedPipe();
    } catch (const CliError &e) {
        std::fflush(stdout);
        std::fprintf(stderr, "pcigrab-sim: %s\n", e.what());
        return kExitBadInput;
    } catch (const std::exception &e) {
        std::fflush(stdout);
        std::fprintf(stderr, "pcigrab-sim: %s\n", e.what());
        return kExitFailed;
    }
}
