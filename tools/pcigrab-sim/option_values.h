/* The values of command-line options: board types, pixel formats, pictures,
 * rectangles, tables. Each parser throws CliError naming the option and
 * what it takes. */
#ifndef PCIGRAB_TOOLS_OPTION_VALUES_H
#define PCIGRAB_TOOLS_OPTION_VALUES_H

#include <array>
#include <cstdint>
#include <string>

#include "pcigrab/records.h"

namespace pcigrab::cli {

/* The board types the virtual board models by name. */
constexpr std::array<int32_t, 14> kBoardTypes = {kBoard1010, kBoard1011, kBoard1012, kBoard1013, kBoard1014,
                                                 kBoard1021, kBoard1022, kBoard1030, kBoard1040, kBoard1060,
                                                 kBoard1070, kBoard1224, kBoard3012, kBoard3020};

bool isFamilyA(int32_t type);

/* Pixel format codes by name or number: grey8 14, grey10 15, rgb24 1,
 * rgb32 4, and the codes 12 and 13 (recorded as such, stored like 1 and
 * 4). */
int32_t parseFormat(const std::string &text);
const char *formatName(int32_t code);

/* "X,Y" */
void parsePair(const std::string &text, const char *option, int32_t &x, int32_t &y);
/* "L,T,R,B" */
Rect parseRect(const std::string &text, const char *option);

/* 625 -> 0, 525 -> 1 (the codes of video parameter 7). */
int32_t parseStandard(const std::string &text);

/* A look-up table, 256 entries of three bytes: "identity", "invert",
 * "gamma:G" (or gamma with a number from a script). */
void fillIdentityLut(uint8_t *table);
void fillInvertLut(uint8_t *table);
void fillGammaLut(uint8_t *table, double gamma);
void parseLutOption(const std::string &text, uint8_t *table);

/* A number of an option in the script's number form; throws naming the option. */
int32_t parseNumberOption(const std::string &text, const char *option);

} // namespace pcigrab::cli

#endif
