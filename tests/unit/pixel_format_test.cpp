/* Pixel format selection: which board types take which codes, where each
 * target records its format, and what reaches register 0x40. */
#include <gtest/gtest.h>

#include <vector>

#include "core_fixtures.h"
#include "setup/board_setup.h"

using namespace coretest;
using testhost::host;

namespace {

/* Register 0x40 shadow before each selection: the reset value with bit 4
 * set, so that the grey formats show they keep it. */
constexpr uint32_t kStart40 = kReset40 | kColour3Bytes;
constexpr uint32_t k24 = kStart40 | kColour;                    /* bits 4 and 6 */
constexpr uint32_t k32 = (kStart40 & ~kColour3Bytes) | kColour; /* bit 6 alone */
constexpr uint32_t kGrey = kStart40 & ~kColour;                 /* bit 6 clear, bit 4 kept */
constexpr uint32_t kGreyBit4Clear = kGrey & ~kColour3Bytes;

/* Marks what a selection must leave alone. */
constexpr int32_t kUntouchedCode = 0x5A5A;
constexpr uint8_t kUntouchedFigure = 0xEE;

struct Case {
    int32_t type;
    int32_t code;
    int32_t target;
    int32_t result;
    int32_t recorded; /* kUntouchedCode: nothing recorded */
    uint8_t bits;
    uint8_t bytes;
    uint32_t shadow40;
};

const Case kCases[] = {
    /* Colour formats on the colour boards, all targets. */
    {kBoard1022, kFormatRgb24, kTargetBoard, 1, 1, 24, 3, k24},
    {kBoard1022, kFormatRgb24Alt, kTargetBoard, 1, 12, 24, 3, k24},
    {kBoard1030, kFormatRgb32, kTargetBoard, 1, 4, 32, 4, k32},
    {kBoard1040, kFormatRgb32Alt, kTargetBuffer, 1, 13, 32, 4, k32},
    {kBoard1070, kFormatRgb24, kTargetScreen, 1, 1, 24, 3, k24},
    {kBoard3012, kFormatRgb32, kTargetBuffer, 1, 4, 32, 4, k32},
    {kBoard3020, kFormatRgb32Alt, kTargetBoard, 1, 13, 32, 4, k32},
    /* Grey formats. */
    {kBoard1022, kFormatGrey8, kTargetBoard, 1, 14, 8, 1, kGrey},
    {kBoard1060, kFormatGrey8, kTargetScreen, 1, 14, 8, 1, kGrey},
    {kBoard1010, kFormatGrey8, kTargetBoard, 1, 14, 8, 1, kGrey},
    {kBoard1224, kFormatGrey8, kTargetBuffer, 1, 14, 8, 1, kGrey},
    {kBoard1030, kFormatGrey10, kTargetBoard, 1, 15, 10, 2, kGrey},
    {kBoard1070, kFormatGrey10, kTargetBuffer, 1, 15, 10, 2, kGrey},
    /* Only the low 16 bits of the code count. */
    {kBoard1022, 0x10001, kTargetBoard, 1, 1, 24, 3, k24},
    {kBoard1022, static_cast<int32_t>(0xFFFF000E), kTargetScreen, 1, 14, 8, 1, kGrey},
    /* Refused on 1060: the board falls back to 14; a colour code leaves its
     * bits and the default clears bit 6 on top of them. */
    {kBoard1060, kFormatRgb24, kTargetBoard, -1, 14, 8, 1, kGrey},
    {kBoard1060, kFormatRgb24Alt, kTargetBoard, -1, 14, 8, 1, kGrey},
    {kBoard1060, kFormatRgb32, kTargetBoard, -1, 14, 8, 1, kGreyBit4Clear},
    {kBoard1060, kFormatRgb32Alt, kTargetBuffer, -1, 14, 8, 1, kGreyBit4Clear},
    {kBoard1060, kFormatGrey10, kTargetBoard, -1, 14, 8, 1, kGrey},
    /* Family A takes only 14. */
    {kBoard1010, kFormatRgb24, kTargetBoard, -1, 14, 8, 1, kGrey},
    {kBoard1014, kFormatRgb32, kTargetBuffer, -1, 14, 8, 1, kGreyBit4Clear},
    {kBoard1021, kFormatGrey10, kTargetBoard, -1, 14, 8, 1, kGrey},
    /* The three-channel boards refuse 14 and fall back to 1. */
    {kBoard3012, kFormatGrey8, kTargetBoard, -1, 1, 24, 3, k24},
    {kBoard3020, kFormatGrey8, kTargetBuffer, -1, 1, 24, 3, k24},
    {kBoard3012, kFormatGrey10, kTargetBoard, -1, 1, 24, 3, k24},
    /* The 10-bit boards fall back to 15. */
    {kBoard1030, 0, kTargetBoard, -1, 15, 10, 2, kGrey},
    {kBoard1070, 7, kTargetBuffer, -1, 15, 10, 2, kGrey},
    {kBoard1022, -1, kTargetBoard, -1, 14, 8, 1, kGrey},
    /* Target 7 is the buffer target. */
    {kBoard1022, kFormatGrey8, 7, 1, 14, 8, 1, kGrey},
    /* The continuous start codes record nothing, yet the shadow changes. */
    {kBoard1022, kFormatRgb24, kTargetContinuousSync, 1, kUntouchedCode, 0, 0, k24},
    {kBoard1022, kFormatGrey8, kTargetContinuousFixed, 1, kUntouchedCode, 0, 0, kGrey},
    {kBoard1060, kFormatRgb24, kTargetContinuousSync, -1, kUntouchedCode, 0, 0, kGrey},
    /* A refusal for the screen target records nothing; only the colour
     * codes leave their bits. */
    {kBoard1060, kFormatRgb24, kTargetScreen, -1, kUntouchedCode, 0, 0, k24},
    {kBoard1060, kFormatRgb32, kTargetScreen, -1, kUntouchedCode, 0, 0, k32},
    {kBoard3012, kFormatGrey8, kTargetScreen, -1, kUntouchedCode, 0, 0, kStart40},
    {kBoard1022, kFormatGrey10, kTargetScreen, -1, kUntouchedCode, 0, 0, kStart40},
};

struct Slot {
    int32_t code;
    uint8_t bits;
    uint8_t bytes;
};

Slot slotOf(const BoardInfo &b, int32_t target)
{
    if (target == kTargetBoard)
        return {b.videoParam[6], b.captureBits, b.captureBytes};
    if (target == kTargetScreen)
        return {b.captureParam[3], b.screenTarget.bitsPerPixel, b.screenTarget.bytesPerPixel};
    return {b.captureParam[4], b.bufferTarget.bitsPerPixel, b.bufferTarget.bytesPerPixel};
}

class PixelFormat : public CoreTest {
  protected:
    /* Opens the board and marks every format slot as untouched. */
    void prepare(int32_t type)
    {
        ASSERT_NE(openQuick(type), nullptr);
        board.videoParam[6] = board.captureParam[3] = board.captureParam[4] = kUntouchedCode;
        board.captureBits = board.captureBytes = kUntouchedFigure;
        for (TargetBlock *t : {&board.screenTarget, &board.bufferTarget})
            t->bitsPerPixel = t->bytesPerPixel = kUntouchedFigure;
        ctx->shadow[0] = kStart40;
        host().clearCalls();
    }
};

TEST_F(PixelFormat, FormatTableByBoardTypeAndTarget)
{
    for (const Case &c : kCases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " code " << c.code << " target " << c.target);
        prepare(c.type);
        EXPECT_EQ(pcigrab::SelectPixelFormat(ctx, c.code, c.target), c.result);
        EXPECT_EQ(shadow(0), c.shadow40);

        /* The selected target's slot, and no other. */
        const int32_t slotTargets[] = {kTargetBoard, kTargetScreen, kTargetBuffer};
        int32_t selected = c.target >= kTargetBuffer ? kTargetBuffer : c.target;
        for (int32_t t : slotTargets) {
            Slot s = slotOf(board, t);
            bool mine = t == selected && c.recorded != kUntouchedCode;
            EXPECT_EQ(s.code, mine ? c.recorded : kUntouchedCode) << "slot of target " << t;
            EXPECT_EQ(s.bits, mine ? c.bits : kUntouchedFigure) << "slot of target " << t;
            EXPECT_EQ(s.bytes, mine ? c.bytes : kUntouchedFigure) << "slot of target " << t;
        }
        /* Only the board's own format is written, once, after recording. */
        std::vector<RegWrite> expected;
        if (c.target == kTargetBoard)
            expected.push_back({0x40, c.shadow40});
        EXPECT_EQ(host().writes(), expected);
    }
}

TEST_F(PixelFormat, ColourFormatsByBoardType)
{
    const struct {
        int32_t type;
        int32_t colour;
    } cases[] = {
        {kBoard1022, 1}, {kBoard1030, 1}, {kBoard1040, 1}, {kBoard1070, 1}, {kBoard3012, 1},
        {kBoard3020, 1}, {kBoard1060, 0}, {kBoard1010, 0}, {kBoard1011, 0}, {kBoard1012, 0},
        {kBoard1013, 0}, {kBoard1014, 0}, {kBoard1021, 0}, {kBoard1224, 0}, {2000, 0},
    };
    for (const auto &c : cases) {
        BoardInfo b = testhost::makeBoard(c.type);
        DriverContext probe{};
        probe.board = &b;
        EXPECT_EQ(pcigrab::SupportsColourFormats(&probe), c.colour) << c.type;
    }
}

TEST_F(PixelFormat, DefaultFormatByBoardType)
{
    const struct {
        int32_t type;
        int32_t code;
        uint8_t bits;
        uint32_t shadow40;
    } cases[] = {
        {kBoard1030, 15, 10, kGrey}, {kBoard1070, 15, 10, kGrey}, {kBoard3012, 1, 24, k24},
        {kBoard3020, 1, 24, k24},    {kBoard1022, 14, 8, kGrey},  {kBoard1060, 14, 8, kGrey},
        {kBoard1010, 14, 8, kGrey},  {kBoard1224, 14, 8, kGrey},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        prepare(c.type);
        pcigrab::ApplyDefaultPixelFormat(ctx, kTargetBoard);
        EXPECT_EQ(board.videoParam[6], c.code);
        EXPECT_EQ(board.captureBits, c.bits);
        EXPECT_EQ(host().writes(), (std::vector<RegWrite>{{0x40, c.shadow40}}));

        /* The screen target has no default of its own. */
        host().clearCalls();
        ctx->shadow[0] = kStart40;
        pcigrab::ApplyDefaultPixelFormat(ctx, kTargetScreen);
        EXPECT_EQ(board.captureParam[3], kUntouchedCode);
        EXPECT_EQ(board.screenTarget.bitsPerPixel, kUntouchedFigure);
        EXPECT_EQ(shadow(0), kStart40);
        EXPECT_TRUE(host().calls().empty());
    }
}

/* Selecting the board's format first retires a finished acquisition, so
 * its idle bits ride on the same write of 0x40. */
TEST_F(PixelFormat, BoardFormatRetiresAFinishedAcquisitionFirst)
{
    constexpr uint32_t kRunning40 = kStart40 | (1u << 3) | (1u << 12);
    prepare(kBoard1022);
    board.extSync = 1;
    board.optionBits = 0x08; /* runMode alone decides */
    ctx->captureState = 1;
    ctx->shadow[0] = kRunning40;
    EXPECT_EQ(pcigrab::SelectPixelFormat(ctx, kFormatGrey8, kTargetBoard), 1);
    EXPECT_EQ(ctx->captureState, 0);
    EXPECT_EQ(host().writes(), (std::vector<RegWrite>{{0x40, kGrey}}));
}

} // namespace
