/* The board types this host drives, and what its interrupt service must
 * know of each: whether the board has one address register (family A),
 * which the service rewrites for every field. Made from the board-type
 * list. */
#ifndef PCIGRAB_HOSTS_BOARD_TYPES_H
#define PCIGRAB_HOSTS_BOARD_TYPES_H

#include <cstdint>

#include "pcigrab/board_types.h"

namespace pcigrab::hosts {

struct BoardTypeEntry {
    int32_t type;
    bool familyA;
};

#define PCIGRAB_HOSTS_TYPE(code, family, inputs, group, table) BoardTypeEntry{code, PCIGRAB_HOSTS_FAMILY_A_##family},
#define PCIGRAB_HOSTS_FAMILY_A_A true
#define PCIGRAB_HOSTS_FAMILY_A_B false
inline constexpr BoardTypeEntry kBoardTypes[] = {PCIGRAB_BOARD_TYPES(PCIGRAB_HOSTS_TYPE)};
#undef PCIGRAB_HOSTS_TYPE
#undef PCIGRAB_HOSTS_FAMILY_A_A
#undef PCIGRAB_HOSTS_FAMILY_A_B

/* The entry of a type, or null when it is none of the family. */
inline const BoardTypeEntry *boardTypeEntry(int32_t type)
{
    for (const BoardTypeEntry &e : kBoardTypes)
        if (e.type == type)
            return &e;
    return nullptr;
}

} // namespace pcigrab::hosts

#endif
