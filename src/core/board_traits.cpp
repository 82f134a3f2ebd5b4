#include "core/board_traits.h"

#include "core/registers.h"

namespace pcigrab {

namespace {

using F = Family;
using W = WindowPacking;
using A = AddressPacking;
using T = TimingRules;
using L = LinePlacement;
using V = LevelWrite;
using C = CaptureLimits;
using S = ScreenSelect;

// Family alone does not settle the signal state bit, which is why it has its own column: family A
// rows use this one, 0x400, except 1011 and 1014.
constexpr uint32_t kStateA = status::kSignalA;
// The same status bit, 0x4, also reports a measurement in progress, so on 1011 and 1014 its
// meaning depends on what the board was asked to do.
constexpr uint32_t kState1011 = status::kMeasureBusy;
// Shared by all family B rows and the fallback, including 1224, whose serial lines otherwise
// follow a family A layout.
constexpr uint32_t kStateB = status::kSignalB;

/* The facts of a row, named where the row states them. */
enum Fact : uint32_t {
    kProgressTests = 1u << 0,
    kColour = 1u << 1,
    kTenBit = 1u << 2,
    kThreeChannel = 1u << 3,
    kOutputLut = 1u << 4,
    kFromMemory = 1u << 5,
    kVideo14And15 = 1u << 6,
    kSyncSources = 1u << 7,
    kShortLine = 1u << 8,
    kInvertedParity = 1u << 9,
    kParityHighFirst = 1u << 10,
    kScreenKeepsLoadBit = 1u << 11,
    kClearsCode17 = 1u << 12,
    kRunBit21 = 1u << 13,
    kOutputLutFlag = 1u << 14,
    kOutputFormatSlot = 1u << 15,
};

constexpr BoardTraits row(int32_t type, Family family, AspectLayouts layouts, uint32_t facts, uint32_t signalStateBit)
{
    auto has = [facts](Fact f) { return (facts & f) != 0; };
    return BoardTraits{layouts,
                       type,
                       family,
                       has(kProgressTests),
                       has(kColour),
                       has(kTenBit),
                       has(kThreeChannel),
                       has(kOutputLut),
                       has(kFromMemory),
                       has(kVideo14And15),
                       has(kSyncSources),
                       has(kShortLine),
                       has(kInvertedParity),
                       has(kParityHighFirst),
                       has(kScreenKeepsLoadBit),
                       has(kClearsCode17),
                       has(kRunBit21),
                       has(kOutputLutFlag),
                       has(kOutputFormatSlot),
                       signalStateBit};
}

/* The layouts that the board types share. */
constexpr AspectLayouts k1010{W::A1010, A::A1010,    T::T1010, L::Reg4CClockBit5, V::DecoderBusInverted,
                              C::A1010, S::Reg4CBit3};
constexpr AspectLayouts k1011{
    W::A1011, A::A1011, T::T1011, L::Reg4CClockBit7, V::DecoderBusInverted, C::A1011, S::Reg4CBit5ForBuffer};
constexpr AspectLayouts k1012{W::A1012, A::A1012, T::T1012, L::Reg4CClockBit5, V::DecoderBus, C::A1012, S::Reg4CBit3};
constexpr AspectLayouts k1013{W::A1010, A::A1010, T::T1010, L::Reg4CClockBit5, V::DecoderBus, C::A1010, S::Reg4CBit3};
constexpr AspectLayouts k1014{
    W::A1011, A::A1011, T::T1011, L::Reg4CClockBit7, V::DecoderBus, C::A1011, S::Reg4CBit5ForBuffer};
constexpr AspectLayouts k1021{W::A1012, A::A1012, T::T1021, L::Reg40, V::ThreeWireControl2High, C::A1012, S::Reg4CBit3};
constexpr AspectLayouts kThreeWireB{W::B, A::B, T::B, L::Reg40, V::ThreeWireControl2High, C::B, S::Reg40Bit5};
constexpr AspectLayouts kThreeWireB3High{W::B, A::B, T::B, L::Reg40, V::ThreeWireControl3High, C::B, S::Reg40Bit5};
constexpr AspectLayouts k1224{W::B, A::B, T::T1224, L::Reg4CClockBit5, V::DecoderBus, C::B, S::Reg40Bit5};
constexpr AspectLayouts k3012{W::B, A::B, T::T3012, L::Reg40, V::DecoderBusThreeChannel, C::B, S::Reg40Bit5};
constexpr AspectLayouts k3020{W::B, A::B, T::T3020, L::Reg40, V::DecoderBusThreeChannel, C::B, S::Reg40Bit5};

} // namespace

// clang-format off
constexpr BoardTraits traits_index::kRows[] = {
    row(1010, F::A, k1010, kShortLine | kInvertedParity | kParityHighFirst | kClearsCode17, kStateA),
    row(1011, F::A, k1011, kParityHighFirst | kScreenKeepsLoadBit | kRunBit21, kState1011),
    row(1012, F::A, k1012, kInvertedParity, kStateA),
    row(1013, F::A, k1013, kShortLine | kParityHighFirst, kStateA),
    row(1014, F::A, k1014, kShortLine | kParityHighFirst | kRunBit21, kState1011),
    row(1021, F::A, k1021, kInvertedParity, kStateA),
    row(1022, F::B, kThreeWireB, kProgressTests | kColour, kStateB),
    row(1030, F::B, kThreeWireB3High, kProgressTests | kColour | kTenBit | kFromMemory | kVideo14And15, kStateB),
    row(1040, F::B, kThreeWireB, kProgressTests | kColour | kOutputLut | kFromMemory | kVideo14And15, kStateB),
    row(1060, F::B, kThreeWireB, kProgressTests | kOutputLut | kFromMemory | kVideo14And15 | kSyncSources | kOutputLutFlag | kOutputFormatSlot, kStateB),
    row(1070, F::B, kThreeWireB3High, kProgressTests | kColour | kTenBit, kStateB),
    row(1224, F::B, k1224, 0, kStateB),
    row(3012, F::B, k3012, kProgressTests | kColour | kThreeChannel, kStateB),
    row(3020, F::B, k3020, kProgressTests | kColour | kThreeChannel, kStateB),
    /* every other code */
    row(0,    F::B, kThreeWireB, 0, kStateB),
};
// clang-format on

namespace {

using traits_index::kOtherRow;
using traits_index::kRows;

constexpr int kRowCount = sizeof traits_index::kRows / sizeof traits_index::kRows[0];
static_assert(kRowCount == kOtherRow + 1, "the row of every other code comes last");

constexpr uint8_t rowOf(int32_t type)
{
    for (int i = 0; i < kOtherRow; ++i)
        if (kRows[i].type == type)
            return static_cast<uint8_t>(i);
    return kOtherRow;
}

/* Each type of the list has its row, in the list's order and of the list's
 * family, and no other row names a type. */
constexpr bool rowsFollowTheList()
{
    for (int i = 0; i < kNamedTypeCount; ++i)
        if (kRows[i].type != kNamedTypes[i].code || kRows[i].family != kNamedTypes[i].family)
            return false;
    return kRows[kOtherRow].type == 0;
}
static_assert(rowsFollowTheList(), "a row for each listed type, in the list's order, and the other codes' row last");

constexpr traits_index::RowIndex makeRowIndex()
{
    traits_index::RowIndex index{};
    for (uint32_t i = 0; i < traits_index::kCodeCount; ++i)
        index.row[i] = rowOf(static_cast<int32_t>(traits_index::kFirstCode + i));
    return index;
}

} // namespace

constexpr traits_index::RowIndex traits_index::kRowIndex = makeRowIndex();

// Hands out a view of the table itself, not a copy.
BoardTraitsTable allBoardTraits()
{
    // The count includes the fallback, so a walk over named types alone must end at count - 1.
    return BoardTraitsTable{kRows, kRowCount};
}

} // namespace pcigrab
