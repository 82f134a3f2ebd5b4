/* The values of command-line options: board types, pixel formats, pictures,
 * rectangles, tables. Each parser throws CliError naming the option and
 * what it takes. */
#ifndef PCIGRAB_TOOLS_OPTION_VALUES_H
#define PCIGRAB_TOOLS_OPTION_VALUES_H

#include <cstdint>
#include <string>

#include "pcigrab/board_types.h"
#include "pcigrab/records.h"

namespace pcigrab::cli {

/* What the tool knows of a board type, read from the board-type list. */
struct BoardTypeFacts {
    int32_t code;
    bool familyA;
    int32_t inputs;     /* selectable inputs, numbered from 0 */
    int32_t inputGroup; /* the input group of the video code 1 value */
    bool lut;           /* has the output look-up table */
};
#define PCIGRAB_CLI_TYPE(code, family, inputs, group, table)                                                           \
    BoardTypeFacts{code, PCIGRAB_CLI_FAMILY_A_##family, inputs, group, table != 0},
#define PCIGRAB_CLI_FAMILY_A_A true
#define PCIGRAB_CLI_FAMILY_A_B false
constexpr BoardTypeFacts kBoardTypes[] = {PCIGRAB_BOARD_TYPES(PCIGRAB_CLI_TYPE)};
#undef PCIGRAB_CLI_TYPE
#undef PCIGRAB_CLI_FAMILY_A_A
#undef PCIGRAB_CLI_FAMILY_A_B

/* The facts of a named type; every other code counts as family B with
 * four inputs and no table. */
const BoardTypeFacts &boardTypeFacts(int32_t type);

inline bool isFamilyA(int32_t type)
{
    return boardTypeFacts(type).familyA;
}
/* Has the output look-up table. */
inline bool hasLut(int32_t type)
{
    return boardTypeFacts(type).lut;
}
/* The highest input number. */
inline int32_t lastInput(int32_t type)
{
    return boardTypeFacts(type).inputs - 1;
}
/* The video code 1 value that selects an input: the input's group in bits
 * 8-9 above its number. */
inline int32_t inputCode(int32_t type, int32_t input)
{
    return (boardTypeFacts(type).inputGroup << 8) | input;
}

/* The board type an option names; throws CliError for a type the virtual
 * board does not model. */
int32_t parseBoardType(const std::string &text);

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
