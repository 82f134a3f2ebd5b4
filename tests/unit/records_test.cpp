/* The record layouts are pinned at compile time; these checks cover the
 * predicates that depend on them. */
#include <gtest/gtest.h>

#include "core/board_types.h"

using namespace pcigrab;

TEST(BoardFamilies, FamilyAIsTheSixNamedCodes)
{
    for (int32_t type : {1010, 1011, 1012, 1013, 1014, 1021})
        EXPECT_TRUE(isFamilyA(type)) << type;
    for (int32_t type : {1009, 1015, 1020, 1022, 1030, 1040, 1060, 1070, 1224, 3012, 3020, 0, -1})
        EXPECT_FALSE(isFamilyA(type)) << type;
}

TEST(BoardFamilies, PciLocationRepeatsBit12InTheTopBits)
{
    BoardInfo b{};
    b.pciLocation = 0x1123;
    EXPECT_EQ(pciLocation(&b), 0xF123);
    b.pciLocation = 0xE123;
    EXPECT_EQ(pciLocation(&b), 0x0123);
    b.pciLocation = 0xE000;
    EXPECT_FALSE(hasPciLocation(&b));
}
