/* The board types the driver names, each once, as a list that every table
 * of types is made from:
 *
 *   X(code, family, inputs, group, table)
 *
 *   code    the value of BoardInfo.boardType (its name is the number)
 *   family  A or B: family A keeps the frame address in 0x40 and its
 *           controls in 0x44 and 0x48, family B its controls in 0x40 and
 *           the frame address in 0x50
 *   inputs  how many video inputs can be selected, numbered from 0
 *   group   the input group of the video code 1 value that selects them
 *           (0, or 2 for bit 9)
 *   table   1: the board has the output look-up table
 *
 * Every other code is a family B board with the three-wire port. To use the
 * list, define X to make one item of what you build from it, for example
 *
 *   #define CODE(code, family, inputs, group, table) code,
 *   static const int32_t kCodes[] = {PCIGRAB_BOARD_TYPES(CODE)};
 *   #undef CODE
 *
 * A new type needs its line here, and its rows in the driver's traits and
 * the virtual board's layouts (both fail to build without them). */
#ifndef PCIGRAB_BOARD_TYPES_H
#define PCIGRAB_BOARD_TYPES_H

/* clang-format off */
#define PCIGRAB_BOARD_TYPES(X) \
    X(1010, A, 4, 0, 0)        \
    X(1011, A, 4, 0, 0)        \
    X(1012, A, 1, 0, 0)        \
    X(1013, A, 4, 0, 0)        \
    X(1014, A, 4, 0, 0)        \
    X(1021, A, 4, 0, 0)        \
    X(1022, B, 4, 0, 0)        \
    X(1030, B, 4, 0, 0)        \
    X(1040, B, 4, 0, 1)        \
    X(1060, B, 4, 0, 1)        \
    X(1070, B, 4, 0, 0)        \
    X(1224, B, 1, 0, 0)        \
    X(3012, B, 1, 2, 0)        \
    X(3020, B, 1, 2, 0)
/* clang-format on */

/* How many types the list names. */
#define PCIGRAB_BOARD_TYPE_ONE(code, family, inputs, group, table) +1
#define PCIGRAB_BOARD_TYPE_COUNT (0 PCIGRAB_BOARD_TYPES(PCIGRAB_BOARD_TYPE_ONE))

#endif
