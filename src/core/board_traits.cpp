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

constexpr uint32_t kStateA = status::kSignalA;
constexpr uint32_t kState1011 = status::kMeasureBusy;
constexpr uint32_t kStateB = status::kSignalB;

} // namespace

// clang-format off
constexpr BoardTraits traits_index::kRows[] = {
    /* type  family prog   window  address timing   lines             level                        capture  screen                  colour 10bit  3chan  lut    memory v14/15 sync   short  invPar hiPar  keep16 clr17  run21  lutFl  outFmt state */
    {1010, F::A, false,  W::A1010, A::A1010, T::T1010, L::Reg4CClockBit5, V::DecoderBusInverted,     C::A1010, S::Reg4CBit3,          false, false, false, false, false, false, false, true,  true,  true,  false, true,  false, false, false, kStateA},
    {1011, F::A, false,  W::A1011, A::A1011, T::T1011, L::Reg4CClockBit7, V::DecoderBusInverted,     C::A1011, S::Reg4CBit5ForBuffer, false, false, false, false, false, false, false, false, false, true,  true,  false, true, false, false, kState1011},
    {1012, F::A, false,  W::A1012, A::A1012, T::T1012, L::Reg4CClockBit5, V::DecoderBus,             C::A1012, S::Reg4CBit3,          false, false, false, false, false, false, false, false, true,  false, false, false, false, false, false, kStateA},
    {1013, F::A, false,  W::A1010, A::A1010, T::T1010, L::Reg4CClockBit5, V::DecoderBus,             C::A1010, S::Reg4CBit3,          false, false, false, false, false, false, false, true,  false, true,  false, false, false, false, false, kStateA},
    {1014, F::A, false,  W::A1011, A::A1011, T::T1011, L::Reg4CClockBit7, V::DecoderBus,             C::A1011, S::Reg4CBit5ForBuffer, false, false, false, false, false, false, false, true,  false, true,  false, false, true, false, false, kState1011},
    {1021, F::A, false,  W::A1012, A::A1012, T::T1021, L::Reg40,          V::ThreeWireControl2High,  C::A1012, S::Reg4CBit3,          false, false, false, false, false, false, false, false, true,  false, false, false, false, false, false, kStateA},
    {1022, F::B, true,   W::B,     A::B,     T::B,     L::Reg40,          V::ThreeWireControl2High,  C::B,     S::Reg40Bit5,          true,  false, false, false, false, false, false, false, false, false, false, false, false, false, false, kStateB},
    {1030, F::B, true,   W::B,     A::B,     T::B,     L::Reg40,          V::ThreeWireControl3High,  C::B,     S::Reg40Bit5,          true,  true,  false, false, true,  true,  false, false, false, false, false, false, false, false, false, kStateB},
    {1040, F::B, true,   W::B,     A::B,     T::B,     L::Reg40,          V::ThreeWireControl2High,  C::B,     S::Reg40Bit5,          true,  false, false, true,  true,  true,  false, false, false, false, false, false, false, false, false, kStateB},
    {1060, F::B, true,   W::B,     A::B,     T::B,     L::Reg40,          V::ThreeWireControl2High,  C::B,     S::Reg40Bit5,          false, false, false, true,  true,  true,  true,  false, false, false, false, false, false, true,  true,  kStateB},
    {1070, F::B, true,   W::B,     A::B,     T::B,     L::Reg40,          V::ThreeWireControl3High,  C::B,     S::Reg40Bit5,          true,  true,  false, false, false, false, false, false, false, false, false, false, false, false, false, kStateB},
    {1224, F::B, false,  W::B,     A::B,     T::T1224, L::Reg4CClockBit5, V::DecoderBus,             C::B,     S::Reg40Bit5,          false, false, false, false, false, false, false, false, false, false, false, false, false, false, false, kStateB},
    {3012, F::B, true,   W::B,     A::B,     T::T3012, L::Reg40,          V::DecoderBusThreeChannel, C::B,     S::Reg40Bit5,          true,  false, true,  false, false, false, false, false, false, false, false, false, false, false, false, kStateB},
    {3020, F::B, true,   W::B,     A::B,     T::T3020, L::Reg40,          V::DecoderBusThreeChannel, C::B,     S::Reg40Bit5,          true,  false, true,  false, false, false, false, false, false, false, false, false, false, false, false, kStateB},
    /* every other code */
    {0,    F::B, false,  W::B,     A::B,     T::B,     L::Reg40,          V::ThreeWireControl2High,  C::B,     S::Reg40Bit5,          false, false, false, false, false, false, false, false, false, false, false, false, false, false, false, kStateB},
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

constexpr bool everyRowIndexed()
{
    for (int i = 0; i < kOtherRow; ++i) {
        uint32_t offset = static_cast<uint32_t>(kRows[i].type) - traits_index::kFirstCode;
        if (offset >= traits_index::kCodeCount)
            return false;
    }
    return true;
}
static_assert(everyRowIndexed(), "a named type outside the index would take the row of every other code");

constexpr traits_index::RowIndex makeRowIndex()
{
    traits_index::RowIndex index{};
    for (uint32_t i = 0; i < traits_index::kCodeCount; ++i)
        index.row[i] = rowOf(static_cast<int32_t>(traits_index::kFirstCode + i));
    return index;
}

} // namespace

constexpr traits_index::RowIndex traits_index::kRowIndex = makeRowIndex();

BoardTraitsTable allBoardTraits()
{
    return BoardTraitsTable{kRows, kRowCount};
}

} // namespace pcigrab
