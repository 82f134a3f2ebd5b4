/* The subcommands of pcigrab-sim and the options they take. main parses the
 * command line into these records; each command checks what only it can
 * check and throws CliError for bad input. */
#ifndef PCIGRAB_TOOLS_COMMANDS_H
#define PCIGRAB_TOOLS_COMMANDS_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "option_values.h"
#include "pcigrab/records.h"

namespace pcigrab::cli {

/* Options every subcommand takes. */
struct GlobalOptions {
    std::string tracePath;           /* --trace: annotated register traffic */
    std::string vcdPath;             /* --vcd: the serial lines as a value change dump */
    std::string driverPath;          /* --driver: libpcigrab.so to load instead of the one found */
    bool traceAll = false;           /* --trace-all: every access a line, no folded runs */
    uint32_t callLimitS = 600;       /* --call-limit: virtual seconds a driver call may take */
    uint32_t traceLimit = 4'000'000; /* --trace-limit: entries the trace keeps */
};

/* The virtual board to open. */
struct BoardOptions {
    std::string type = "1030";
    std::string picture = "bars";    /* on the selected input: a test picture, or a picture file */
    std::string pictureEnd = "loop"; /* a video's end: loop or hold */
    bool noSignal = false;           /* the selected input carries no signal */
    std::string standard = "625";    /* of the signal on every input: 625 or 525 lines */
    uint32_t bufferFrames = 4;       /* frames of the capture buffer */
    std::vector<std::string> faults; /* NAME or NAME@MS */
};

struct CaptureOptions {
    BoardOptions board;
    int32_t input = 0;
    std::string format; /* empty: the board's default buffer format */
    std::optional<int32_t> scanMode;
    std::string offset; /* "X,Y" scan offsets */
    std::string window; /* "L,T,R,B" source window */
    std::string rect;   /* "L,T,R,B" destination rectangle */
    std::string target = "buffer";
    std::optional<int32_t> level2, level3;
    std::string lut; /* identity, invert, gamma:G */
    uint32_t frames = 1;
    bool ring = false;
    bool continuous = false;
    std::string output;                 /* empty: frame.png, unless --video is given */
    std::string video;                  /* --video: one YUV4MPEG2 stream, "-" standard output */
    std::string videoChroma = "native"; /* native: grey as C mono; 444: every frame as C444 */
    bool noPng = false;                 /* --no-png: no picture files */
    bool quiet = false;
};

struct RunOptions {
    BoardOptions board;
    std::string script; /* a file, or "-" for standard input */
};

struct InfoOptions {
    BoardOptions board;
};

struct ServeOptions {
    BoardOptions board;
    int32_t input = 0;          /* the input that carries the picture */
    int32_t port = 0;           /* 0: a free port */
    std::string clock = "real"; /* real or manual */
};

int runCapture(const GlobalOptions &global, const CaptureOptions &options);
int runScript(const GlobalOptions &global, const RunOptions &options);
int runInfo(const GlobalOptions &global, const InfoOptions &options);
int runServe(const GlobalOptions &global, const ServeOptions &options);

} // namespace pcigrab::cli

#endif
