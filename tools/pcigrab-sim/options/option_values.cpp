#include "option_values.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <strings.h>
#include <vector>

#include "cli_error.h"
#include "script.h"

namespace pcigrab::cli {

namespace {

struct FormatName {
    int32_t code;
    const char *name;
};

constexpr FormatName kFormats[] = {
    {kFormatGrey8, "grey8"}, {kFormatGrey10, "grey10"},  {kFormatRgb24, "rgb24"},
    {kFormatRgb32, "rgb32"}, {kFormatRgb24Alt, "rgb24"}, {kFormatRgb32Alt, "rgb32"},
};

std::vector<std::string> splitCommas(const std::string &text)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, ','))
        parts.push_back(part);
    if (!text.empty() && text.back() == ',')
        parts.push_back("");
    return parts;
}

std::string knownTypes()
{
    std::string s;
    for (const BoardTypeFacts &t : kBoardTypes)
        s += (s.empty() ? "" : ", ") + std::to_string(t.code);
    return s;
}

} // namespace

const BoardTypeFacts &boardTypeFacts(int32_t type)
{
    static constexpr BoardTypeFacts kOther{0, false, 4, 0, false};
    for (const BoardTypeFacts &t : kBoardTypes)
        if (t.code == type)
            return t;
    return kOther;
}

int32_t parseBoardType(const std::string &text)
{
    int32_t type;
    if (parseInt32(text, type))
        for (const BoardTypeFacts &t : kBoardTypes)
            if (t.code == type)
                return type;
    throw CliError("unknown board type '" + text + "' (known: " + knownTypes() + ")");
}

int32_t parseFormat(const std::string &text)
{
    int32_t code;
    if (parseInt32(text, code)) {
        for (const FormatName &f : kFormats)
            if (f.code == code)
                return code;
    } else {
        for (const FormatName &f : kFormats)
            if (strcasecmp(text.c_str(), f.name) == 0)
                return f.code;
    }
    throw CliError("unknown pixel format '" + text + "' (grey8 or 14, grey10 or 15, rgb24 or 1, rgb32 or 4, 12, 13)");
}

const char *formatName(int32_t code)
{
    if (code == 0)
        return "none";
    for (const FormatName &f : kFormats)
        if (f.code == code)
            return f.name;
    return "unknown";
}

int32_t parseNumberOption(const std::string &text, const char *option)
{
    int32_t v;
    if (!parseInt32(text, v))
        throw CliError(std::string(option) + ": '" + text + "' is not a number");
    return v;
}

void parsePair(const std::string &text, const char *option, int32_t &x, int32_t &y)
{
    std::vector<std::string> parts = splitCommas(text);
    if (parts.size() != 2)
        throw CliError(std::string(option) + " takes X,Y, got '" + text + "'");
    x = parseNumberOption(parts[0], option);
    y = parseNumberOption(parts[1], option);
}

Rect parseRect(const std::string &text, const char *option)
{
    std::vector<std::string> parts = splitCommas(text);
    if (parts.size() != 4)
        throw CliError(std::string(option) + " takes LEFT,TOP,RIGHT,BOTTOM, got '" + text + "'");
    return {parseNumberOption(parts[0], option), parseNumberOption(parts[1], option),
            parseNumberOption(parts[2], option), parseNumberOption(parts[3], option)};
}

int32_t parseStandard(const std::string &text)
{
    if (text == "625" || strcasecmp(text.c_str(), "pal") == 0)
        return 0;
    if (text == "525" || strcasecmp(text.c_str(), "ntsc") == 0)
        return 1;
    throw CliError("--standard takes 625 or 525, got '" + text + "'");
}

void fillIdentityLut(uint8_t *table)
{
    for (int i = 0; i < 256; ++i)
        table[3 * i] = table[3 * i + 1] = table[3 * i + 2] = static_cast<uint8_t>(i);
}

void fillInvertLut(uint8_t *table)
{
    for (int i = 0; i < 256; ++i)
        table[3 * i] = table[3 * i + 1] = table[3 * i + 2] = static_cast<uint8_t>(255 - i);
}

void fillGammaLut(uint8_t *table, double gamma)
{
    for (int i = 0; i < 256; ++i) {
        double v = std::round(255.0 * std::pow(i / 255.0, 1.0 / gamma));
        table[3 * i] = table[3 * i + 1] = table[3 * i + 2] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    }
}

void parseLutOption(const std::string &text, uint8_t *table)
{
    if (strcasecmp(text.c_str(), "identity") == 0) {
        fillIdentityLut(table);
        return;
    }
    if (strcasecmp(text.c_str(), "invert") == 0) {
        fillInvertLut(table);
        return;
    }
    if (strncasecmp(text.c_str(), "gamma:", 6) == 0) {
        char *end = nullptr;
        errno = 0;
        double g = std::strtod(text.c_str() + 6, &end);
        if (text.size() > 6 && *end == '\0' && errno == 0 && std::isfinite(g) && g > 0) {
            fillGammaLut(table, g);
            return;
        }
    }
    throw CliError("--lut takes identity, invert or gamma:G (G a positive number), got '" + text + "'");
}

} // namespace pcigrab::cli
