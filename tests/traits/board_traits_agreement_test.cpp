/* The driver's row of a board type and the virtual board's row of the same
 * type are written apart from each other; wherever both state the same fact
 * they must agree, so that a slip in either table shows here instead of as
 * a picture that is subtly off. */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

#include "board/board_layout.h"
#include "core/board_traits.h"
#include "core/board_types.h"
#include "core/registers.h"
#include "pcigrab/board_types.h"
#include "video/bus_lines.h"

namespace {

namespace drv = pcigrab;
namespace model = pcigrab::sim;

/* Every type of the list, and codes that no table names. */
#define PCIGRAB_CODE(code, family, inputs, group, table) code,
const int32_t kTypes[] = {PCIGRAB_BOARD_TYPES(PCIGRAB_CODE) 0, 2000, -1, 1015};
#undef PCIGRAB_CODE

class TraitsAgree : public ::testing::TestWithParam<int32_t> {
  protected:
    const drv::BoardTraits &traits() const { return drv::boardTraits(GetParam()); }
    const model::BoardLayout &layout() const { return model::layoutFor(GetParam()); }
};

TEST_P(TraitsAgree, FamilyAndFormats)
{
    EXPECT_EQ(traits().family == drv::Family::A, layout().family == model::Family::A);
    EXPECT_EQ(traits().colourFormats, layout().colour);
    EXPECT_EQ(traits().tenBitFormat, layout().tenBit);
    EXPECT_EQ(traits().outputLut, layout().lut);
    EXPECT_EQ(traits().outputFromMemory, layout().outputFromMemory);
}

TEST_P(TraitsAgree, WindowAndSkipPacking)
{
    using DW = drv::WindowPacking;
    using MW = model::WindowPacking;
    const MW want[] = {MW::A1010, MW::A1012, MW::A1011, MW::B}; /* in the order of the driver's packings */
    EXPECT_EQ(want[static_cast<unsigned>(traits().window)], layout().window);
    static_assert(static_cast<unsigned>(DW::B) == 3, "four window packings");

    using DA = drv::AddressPacking;
    using MS = model::SkipPacking;
    const MS skip[] = {MS::A12, MS::A12, MS::A1011, MS::B}; /* 1010, 1012, 1011 layouts and family B */
    EXPECT_EQ(skip[static_cast<unsigned>(traits().address)], layout().skip);
    static_assert(static_cast<unsigned>(DA::B) == 3, "four address packings");
}

/* Line bits compared as register offset and mask, each side by its own
 * register names. */
TEST_P(TraitsAgree, SerialLines)
{
    const drv::BusLines &lines = drv::busLines(traits());
    EXPECT_EQ(drv::regOffset(lines.data.reg), layout().data.reg);
    EXPECT_EQ(lines.data.bit, layout().data.mask);
    EXPECT_EQ(drv::regOffset(lines.clock.reg), layout().clock.reg);
    EXPECT_EQ(lines.clock.bit, layout().clock.mask);
    EXPECT_EQ(drv::regOffset(lines.select.reg), layout().select.reg);
    EXPECT_EQ(lines.select.bit, layout().select.mask);
}

TEST_P(TraitsAgree, LevelTransaction)
{
    const drv::LevelTransaction &t = drv::levelTransaction(traits());
    const bool bus = t.link == drv::LevelLink::DecoderBus;
    EXPECT_EQ(bus, layout().link == model::Link::DecoderBus);
    EXPECT_EQ(t.invertsLevel, layout().invertedLevels);
    if (bus) {
        EXPECT_EQ(t.sub2[0], layout().levelSub2);
        EXPECT_EQ(t.sub3[0], layout().levelSub3);
    } else {
        EXPECT_EQ((t.wordBase2 & drv::kWordControlBit) != 0, layout().wireBit8Control2 != 0);
        EXPECT_NE(t.wordBase2 & drv::kWordControlBit, t.wordBase3 & drv::kWordControlBit);
    }
}

TEST_P(TraitsAgree, SignalStateAndParity)
{
    EXPECT_EQ(traits().signalStateBit, layout().signalBit);
    EXPECT_EQ(traits().invertedParity, layout().firstFieldParity == 1);
}

/* The driver's default scan offsets put the window at the model's picture
 * origin (the model rounds the vertical one to its window steps). */
TEST_P(TraitsAgree, ScanOffsetsMeetThePictureOrigin)
{
    EXPECT_EQ(traits().shortLine, layout().offsets1010);
    for (int32_t standard : {0, 1}) {
        const int32_t offsets = drv::standardScanOffsets(traits(), standard);
        const model::PictureOrigin o = model::pictureOrigin(layout(), standard == 1);
        EXPECT_EQ(offsets & 0xFFFF, o.x) << "standard " << standard;
        EXPECT_EQ((offsets >> 16) & ~3, o.y & ~3) << "standard " << standard;
    }
}

/* Where the video input is selected: the driver's timing rules name the
 * place, the model's row names it too. */
TEST_P(TraitsAgree, InputSelection)
{
    using T = drv::TimingRules;
    using I = model::InputSelect;
    I want = I::R48;
    switch (traits().timing) {
    case T::T1010:
        want = I::R4CBits7;
        break;
    case T::T1011:
        want = I::R4CBits2;
        break;
    case T::T1012:
    case T::T1224:
        want = I::None;
        break;
    case T::T1021:
    case T::T3012:
    case T::T3020:
    case T::B:
        break;
    }
    EXPECT_EQ(want, layout().input);
}

INSTANTIATE_TEST_SUITE_P(EveryType, TraitsAgree, ::testing::ValuesIn(kTypes), [](const auto &info) {
    return info.param < 0 ? "minus" + std::to_string(-info.param) : std::to_string(info.param);
});

/* The driver's table: a row per named type, each named once, and the row of
 * every other code last. */
TEST(BoardTraitsTable, EachTypeOnceAndTheOtherCodesLast)
{
    const drv::BoardTraitsTable table = drv::allBoardTraits();
    ASSERT_GT(table.count, 1);
    for (int i = 0; i < table.count - 1; ++i) {
        EXPECT_NE(table.rows[i].type, 0);
        EXPECT_EQ(&drv::boardTraits(table.rows[i].type), &table.rows[i]) << table.rows[i].type;
    }
    EXPECT_EQ(table.rows[table.count - 1].type, 0);
    /* Codes on both sides of the index's range and where subtracting its
     * first code wraps. */
    for (int32_t unnamed : {0, 2000, -1, 1015, 1225, 1009, 3011, 3019, 3021, INT32_MIN, INT32_MIN + 1009, INT32_MAX})
        EXPECT_EQ(&drv::boardTraits(unnamed), &table.rows[table.count - 1]) << unnamed;
}

} // namespace
