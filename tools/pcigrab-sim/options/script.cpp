#include "script.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <strings.h>

#include "cli_error.h"

namespace pcigrab::cli {

namespace {

/* Each step with its name and the numbers it takes; a step whose line has
 * more than numbers (a rectangle or null, a table source, a name) parses
 * its own words below. */
struct StepForm {
    Step step;
    const char *name;
    const char *params; /* names of the numeric parameters, blank-separated */
};

constexpr StepForm kSteps[] = {
    {Step::InitImageBoard, "InitImageBoard", ""},
    {Step::ExitImageBoard, "ExitImageBoard", ""},
    {Step::SetVideoParam, "SetVideoParam", "code value"},
    {Step::SetCaptureParam, "SetCaptureParam", "code value"},
    {Step::SetTargetRect, "SetTargetRect", "target left top right bottom"},
    {Step::CaptureSingleTo, "CaptureSingleTo", "target frame"},
    {Step::GetCaptureStatus, "GetCaptureStatus", ""},
    {Step::StopCapture, "StopCapture", ""},
    {Step::CaptureSingleFrom, "CaptureSingleFrom", "code frame"},
    {Step::TransferFrame, "TransferFrame", "mode target frame"},
    {Step::GetSignalParam, "GetSignalParam", "code"},
    {Step::WaitSignalEvent, "WaitSignalEvent", "code timeout"},
    {Step::FillOutLUT, "FillOutLUT", "start count"},
    {Step::Poll, "poll", ""},
    {Step::Wait, "wait", "ms"},
    {Step::Set, "set", "value"},
    {Step::Get, "get", ""},
    {Step::Save, "save", ""},
    {Step::Regs, "regs", ""},
    {Step::Echo, "echo", ""},
};

/* The export steps stand first, in the order and under the names of the
 * export list. */
constexpr bool sameName(const char *a, const char *b)
{
    return *a == *b && (*a == '\0' || sameName(a + 1, b + 1));
}
#define PCIGRAB_EXPORT_FORM(result, fn, params, args)                                                                  \
    static_assert(kSteps[static_cast<unsigned>(Step::fn)].step == Step::fn &&                                          \
                      sameName(kSteps[static_cast<unsigned>(Step::fn)].name, #fn),                                     \
                  "the script table names " #fn " as the export list does");
PCIGRAB_EXPORTS(PCIGRAB_EXPORT_FORM)
#undef PCIGRAB_EXPORT_FORM

size_t countWords(const char *params)
{
    std::istringstream in(params);
    size_t n = 0;
    for (std::string w; in >> w;)
        ++n;
    return n;
}

/* The blanks that part words: those of the C locale, as the word reader
 * below takes them. */
constexpr const char *kBlanks = " \t\r\n\f\v";

std::string trim(const std::string &s)
{
    size_t b = s.find_first_not_of(kBlanks);
    if (b == std::string::npos)
        return {};
    size_t e = s.find_last_not_of(kBlanks);
    return s.substr(b, e - b + 1);
}

/* Text of a script as a message may show it: bytes that are not printable
 * ASCII as \xNN, so that a binary file puts nothing raw on a terminal. */
std::string printable(const std::string &text)
{
    std::string out;
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

bool equalsNoCase(const std::string &a, const char *b)
{
    return strcasecmp(a.c_str(), b) == 0;
}

class LineParser {
  public:
    LineParser(uint32_t lineNumber, std::vector<std::string> words) : lineNumber_(lineNumber), words_(std::move(words))
    {
    }

    [[noreturn]] void fail(const std::string &message) const
    {
        throw CliError("line " + std::to_string(lineNumber_) + ": " + printable(message));
    }

    size_t remaining() const { return words_.size() - next_; }
    const std::string &peek() const { return words_[next_]; }
    std::string take() { return words_[next_++]; }

    int32_t takeNumber(const char *what)
    {
        std::string w = take();
        int32_t v;
        if (!parseInt32(w, v))
            fail("'" + w + "' is not a number (" + what + ")");
        return v;
    }

    /* The numeric parameters of a step, exactly as many as it has. */
    void takeNumbers(const StepForm &form, ScriptLine &out)
    {
        std::istringstream names(form.params);
        size_t want = countWords(form.params);
        if (remaining() != want)
            fail(usage(form, remaining()));
        for (std::string name; names >> name;)
            out.args.push_back(takeNumber(name.c_str()));
    }

    std::string usage(const StepForm &form, size_t got) const
    {
        size_t want = countWords(form.params);
        std::string s =
            std::string(form.name) + " takes " + std::to_string(want) + (want == 1 ? " number" : " numbers");
        if (want != 0)
            s += std::string(" (") + form.params + ")";
        return s + ", got " + std::to_string(got);
    }

  private:
    uint32_t lineNumber_;
    std::vector<std::string> words_;
    size_t next_ = 1;
};

void parseTargetRect(LineParser &p, const StepForm &form, ScriptLine &out)
{
    if (p.remaining() == 2) {
        out.args.push_back(p.takeNumber("target"));
        std::string w = p.take();
        if (!equalsNoCase(w, "null"))
            p.fail("SetTargetRect takes a target and either four edges or 'null', got '" + w + "'");
        out.nullRect = true;
        return;
    }
    if (p.remaining() != 5)
        p.fail("SetTargetRect takes a target and four edges (left top right bottom) or 'null', got " +
               std::to_string(p.remaining()) + " words");
    p.takeNumbers(form, out);
}

void parseLut(LineParser &p, ScriptLine &out)
{
    static constexpr const char *kSources = "identity, invert, gamma G, read, null or ones";
    if (p.remaining() == 0)
        p.fail(std::string("FillOutLUT takes a table (") + kSources + "), a start and a count");
    std::string source = p.take();
    if (equalsNoCase(source, "identity")) {
        out.lut = LutSource::Identity;
    } else if (equalsNoCase(source, "invert")) {
        out.lut = LutSource::Invert;
    } else if (equalsNoCase(source, "read")) {
        out.lut = LutSource::Read;
    } else if (equalsNoCase(source, "null")) {
        out.lut = LutSource::Null;
    } else if (equalsNoCase(source, "ones")) {
        out.lut = LutSource::AllOnes;
    } else if (equalsNoCase(source, "gamma")) {
        out.lut = LutSource::Gamma;
        if (p.remaining() == 0)
            p.fail("FillOutLUT gamma takes the exponent, then a start and a count");
        std::string g = p.take();
        char *end = nullptr;
        errno = 0;
        out.gamma = std::strtod(g.c_str(), &end);
        if (g.empty() || *end != '\0' || errno != 0 || !std::isfinite(out.gamma) || out.gamma <= 0)
            p.fail("'" + g + "' is not a gamma (a positive number such as 2.2)");
    } else {
        p.fail("unknown table '" + source + "' for FillOutLUT (" + kSources + ")");
    }
    if (p.remaining() != 2)
        p.fail("FillOutLUT takes a start and a count after the table, got " + std::to_string(p.remaining()) + " words");
    out.args.push_back(p.takeNumber("start"));
    out.args.push_back(p.takeNumber("count"));
}

void parseSave(LineParser &p, ScriptLine &out)
{
    if (p.remaining() == 0)
        p.fail("save takes a file name, then 'buffer FRAME' or 'screen'");
    out.word = p.take();
    if (p.remaining() == 0) {
        out.args.push_back(0);
        return;
    }
    std::string where = p.take();
    if (equalsNoCase(where, "screen") && p.remaining() == 0) {
        out.saveScreen = true;
        return;
    }
    if (equalsNoCase(where, "buffer") && p.remaining() == 1) {
        out.args.push_back(p.takeNumber("frame"));
        return;
    }
    p.fail("save takes a file name, then 'buffer FRAME' or 'screen'");
}

} // namespace

const char *stepName(Step step)
{
    for (const StepForm &form : kSteps)
        if (form.step == step)
            return form.name;
    return "?";
}

bool parseInt32(const std::string &text, int32_t &value)
{
    if (text.empty())
        return false;
    const char *s = text.c_str();
    bool negative = *s == '-';
    if (negative || *s == '+')
        ++s;
    int base = 10;
    if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s += 2;
    }
    if (*s == '\0' || *s == '-' || *s == '+' || *s == ' ')
        return false;
    char *end = nullptr;
    errno = 0;
    unsigned long long magnitude = std::strtoull(s, &end, base);
    if (*end != '\0' || errno != 0)
        return false;
    if (negative ? magnitude > 0x80000000ull : magnitude > 0xFFFFFFFFull)
        return false;
    uint32_t bits = static_cast<uint32_t>(magnitude);
    value = static_cast<int32_t>(negative ? 0u - bits : bits);
    return true;
}

bool parseScriptLine(const std::string &line, uint32_t lineNumber, ScriptLine &out)
{
    std::string text = trim(line.substr(0, line.find('#')));
    if (text.empty())
        return false;
    std::vector<std::string> words;
    for (size_t at = text.find_first_not_of(kBlanks); at != std::string::npos;
         at = text.find_first_not_of(kBlanks, at)) {
        size_t end = text.find_first_of(kBlanks, at);
        words.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end;
    }
    if (words.empty())
        return false;
    LineParser p(lineNumber, words);
    const StepForm *form = nullptr;
    for (const StepForm &s : kSteps)
        if (equalsNoCase(words[0], s.name))
            form = &s;
    if (form == nullptr)
        p.fail("unknown command '" + words[0] + "'");

    out = ScriptLine{};
    out.step = form->step;
    out.lineNumber = lineNumber;
    out.text = text;
    switch (form->step) {
    case Step::SetTargetRect:
        parseTargetRect(p, *form, out);
        break;
    case Step::FillOutLUT:
        parseLut(p, out);
        break;
    case Step::Poll:
        if (p.remaining() > 1)
            p.fail("poll takes at most one number (the bound in ms)");
        if (p.remaining() == 1)
            out.args.push_back(p.takeNumber("bound in ms"));
        break;
    case Step::Set:
    case Step::Get:
        if (p.remaining() == 0)
            p.fail(std::string(form->name) + " takes a field name" + (form->step == Step::Set ? " and a value" : ""));
        out.word = p.take();
        if (form->step == Step::Get && p.remaining() != 0)
            p.fail("get takes one field name");
        if (form->step == Step::Set)
            p.takeNumbers(*form, out);
        break;
    case Step::Save:
        parseSave(p, out);
        break;
    case Step::Echo:
        out.word = trim(text.substr(words[0].size()));
        break;
    default:
        p.takeNumbers(*form, out);
        break;
    }
    return true;
}

int ScriptReader::nextByte()
{
    if (file_ != nullptr)
        return std::getc(file_);
    return stream_->get();
}

bool ScriptReader::readLine(std::string &line)
{
    line.clear();
    int c;
    while ((c = nextByte()) != EOF && c != '\n') {
        if (line.size() == kMostScriptLineBytes)
            throw CliError("line " + std::to_string(lineNumber_ + 1) + ": longer than " +
                           std::to_string(kMostScriptLineBytes) + " bytes; a script takes one call per line");
        line += static_cast<char>(c);
    }
    const bool failed = file_ != nullptr ? std::ferror(file_) != 0 : stream_->bad();
    if (failed)
        throw CliError("cannot read " + name_ + " after line " + std::to_string(lineNumber_) + ": " +
                       (file_ != nullptr ? std::strerror(errno) : "read error"));
    if (c == EOF && line.empty())
        return false;
    ++lineNumber_;
    return true;
}

bool ScriptReader::next(ScriptLine &out)
{
    std::string line;
    while (readLine(line))
        if (parseScriptLine(line, lineNumber_, out))
            return true;
    return false;
}

std::vector<ScriptLine> parseScript(std::istream &in)
{
    std::vector<ScriptLine> lines;
    ScriptReader reader(in);
    for (ScriptLine line; reader.next(line);)
        lines.push_back(line);
    return lines;
}

} // namespace pcigrab::cli
