/* The script language of `pcigrab-sim run`: one call per line.
 *
 * A line names an export and gives its arguments as numbers, in the order of
 * the export's parameters after the context:
 *
 *     SetVideoParam 7 1            SetTargetRect 1 0 0 640 480
 *     CaptureSingleTo 1 0          SetTargetRect 1 null
 *     FillOutLUT gamma 2.2 0 256   FillOutLUT read 0 -4
 *
 * or a host step: `poll`, `wait MS`, `set FIELD VALUE`, `get FIELD`,
 * `save FILE [buffer FRAME|screen]`, `regs`, `echo TEXT`. Numbers are
 * decimal or 0x hex, optionally negative, and wrap to 32 bits (0xFFFFFFFF is
 * -1). `#` starts a comment. Names of exports and steps are matched without
 * regard to case. A line that does not parse is an error naming its line
 * number. */
#ifndef PCIGRAB_TOOLS_SCRIPT_H
#define PCIGRAB_TOOLS_SCRIPT_H

#include <cstdint>
#include <cstdio>
#include <istream>
#include <string>
#include <vector>

#include "pcigrab/link_contract.h"

namespace pcigrab::cli {

enum class Step : uint8_t {
/* the thirteen exports */
#define PCIGRAB_EXPORT_STEP(result, name, params, args) name,
    PCIGRAB_EXPORTS(PCIGRAB_EXPORT_STEP)
#undef PCIGRAB_EXPORT_STEP
    /* host steps */
    Poll, /* GetCaptureStatus until it answers other than 1; optional bound in ms */
    Wait, /* let virtual time pass: ms */
    Set,  /* a BoardInfo field: name, value */
    Get,  /* print a BoardInfo field: name */
    Save, /* a frame as PNG: file, buffer frame or screen */
    Regs, /* print the board's device registers */
    Echo, /* print the rest of the line */
};

/* A step that calls one of the driver's exports. */
constexpr bool isExportStep(Step s)
{
    return static_cast<unsigned>(s) < PCIGRAB_EXPORT_COUNT;
}

/* Where the table of a FillOutLUT line comes from. */
enum class LutSource : uint8_t {
    Identity, /* entry i = i, i, i */
    Invert,   /* entry i = 255 - i */
    Gamma,    /* 255 * (i / 255)^(1 / gamma), rounded */
    Read,     /* a buffer for a read-back (negative count), printed afterwards */
    Null,     /* a null buffer pointer */
    AllOnes,  /* the buffer pointer 0xFFFFFFFF */
};

struct ScriptLine {
    Step step;
    uint32_t lineNumber = 0;
    std::string text;          /* the line as written, comment and edges trimmed */
    std::vector<int32_t> args; /* numeric arguments in order */
    bool nullRect = false;     /* SetTargetRect with null */
    LutSource lut = LutSource::Identity;
    double gamma = 1.0;
    std::string word;        /* field name (set/get), file (save), text (echo) */
    bool saveScreen = false; /* save ... screen */
};

/* The name of a step as written in scripts. */
const char *stepName(Step step);

/* Parses one line. Returns false for a blank or comment-only line; throws
 * CliError "line N: ..." for a line that does not parse. */
bool parseScriptLine(const std::string &line, uint32_t lineNumber, ScriptLine &out);

/* The longest line a script may have, its line end aside. */
constexpr size_t kMostScriptLineBytes = 65536;

/* Reads a script line by line, as it comes (a pipe can drive `run -` one
 * call at a time), holding one line at a time. A line longer than
 * kMostScriptLineBytes and a read error throw CliError; the end of the
 * input is the end of the script. */
class ScriptReader {
  public:
    /* name is how messages call the input: "standard input", "'FILE'". */
    ScriptReader(std::FILE *in, std::string name) : file_(in), name_(std::move(name)) {}
    explicit ScriptReader(std::istream &in) : stream_(&in), name_("the script") {}

    /* The next line that holds a step; false at the end of the input. */
    bool next(ScriptLine &out);

  private:
    int nextByte();
    bool readLine(std::string &line);

    std::FILE *file_ = nullptr;
    std::istream *stream_ = nullptr;
    std::string name_;
    uint32_t lineNumber_ = 0;
};

/* Parses a whole script; the first bad line throws. */
std::vector<ScriptLine> parseScript(std::istream &in);

/* A number as scripts and options write it: decimal or 0x hex, optionally
 * negative, within -2^31 .. 2^32-1 and wrapped to 32 bits. Returns false if
 * the text is not such a number. */
bool parseInt32(const std::string &text, int32_t &value);

} // namespace pcigrab::cli

#endif
