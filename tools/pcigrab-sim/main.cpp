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
#include "command_line.h"
#include "commands.h"
#include "output_file.h"
#include "platform.h"

namespace {

using namespace pcigrab::cli;

/* An empty value is a value left out by mistake, never the default. */
const CLI::Validator
    kNotEmpty([](std::string &text) { return text.empty() ? std::string("needs a value, got ''") : ""; }, "");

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
    CLI::App *cap = addCaptureCommand(app, capture);
    RunOptions run;
    CLI::App *runCmd = addRunCommand(app, run);
    InfoOptions info;
    addInfoCommand(app, info);
    ServeOptions serve;
    CLI::App *serveCmd = addServeCommand(app, serve);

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
