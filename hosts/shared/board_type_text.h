/* The family's board types as a message names them, made from the list:
 * "1010-1014, 1021, 1022, ...", runs of three and more consecutive codes
 * joined. */
#ifndef PCIGRAB_HOSTS_BOARD_TYPE_TEXT_H
#define PCIGRAB_HOSTS_BOARD_TYPE_TEXT_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "pcigrab/board_types.h"

namespace pcigrab::hosts {

#define PCIGRAB_HOSTS_CODE(code, family, inputs, group, table) code,
inline constexpr int32_t kBoardTypeCodes[] = {PCIGRAB_BOARD_TYPES(PCIGRAB_HOSTS_CODE)};
#undef PCIGRAB_HOSTS_CODE

inline bool isBoardType(int32_t type)
{
    for (int32_t t : kBoardTypeCodes)
        if (t == type)
            return true;
    return false;
}

inline std::string boardTypesText()
{
    std::string text;
    const size_t n = sizeof kBoardTypeCodes / sizeof kBoardTypeCodes[0];
    for (size_t i = 0; i < n;) {
        size_t last = i;
        while (last + 1 < n && kBoardTypeCodes[last + 1] == kBoardTypeCodes[last] + 1)
            ++last;
        if (last < i + 2)
            last = i;
        text += (text.empty() ? "" : ", ") + std::to_string(kBoardTypeCodes[i]);
        if (last > i)
            text += "-" + std::to_string(kBoardTypeCodes[last]);
        i = last + 1;
    }
    return text;
}

} // namespace pcigrab::hosts

#endif
