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

/* What the tool needs to know of a board type, said once for every
 * subcommand. */
bool isFamilyA(int32_t type);
/* Has the output look-up table (1040, 1060). */
bool hasLut(int32_t type);
/* The highest input number: 1012 and 1224 have input 0 only, as have 3012
 * and 3020 (their one input numbered in group 2); the others 0 to 3. */
int32_t lastInput(int32_t type);
/* The video code 1 value that selects an input: 3012 and 3020 number
 * their one input in group 2 (bit 9). */
int32_t inputCode(int32_t type, int32_t input);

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
