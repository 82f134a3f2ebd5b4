/* The board types this host drives, and what its interrupt service must
 * know of each: whether the board has one address register (family A),
 * which the service rewrites for every field. */
#ifndef PCIGRAB_HOSTS_BOARD_TYPES_H
#define PCIGRAB_HOSTS_BOARD_TYPES_H

#include <cstdint>

#include "pcigrab/records.h"

namespace pcigrab::hosts {

struct BoardTypeEntry {
    int32_t type;
    bool familyA;
};

inline constexpr BoardTypeEntry kBoardTypes[] = {
    {kBoard1010, true},  {kBoard1011, true},  {kBoard1012, true},  {kBoard1013, true},  {kBoard1014, true},
    {kBoard1021, true},  {kBoard1022, false}, {kBoard1030, false}, {kBoard1040, false}, {kBoard1060, false},
    {kBoard1070, false}, {kBoard1224, false}, {kBoard3012, false}, {kBoard3020, false},
};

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
