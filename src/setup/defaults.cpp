/* The default video and capture parameters of a board.
 *
 * Both resets mostly record values in the board record; the decoder and
 * the registers behind them follow when the host sets each parameter. The
 * only programming done here is the board's pixel format (0x40) and the
 * output look-up table (0x40 and 0x58). */
#include <cstdint>

#include "core/board_types.h"
#include "core/register_file.h"
#include "core/vocabulary.h"
#include "lut/lut.h"
#include "setup/board_setup.h"

namespace pcigrab {

namespace {

/* boardFlags bits for the host. */
constexpr uint32_t kFlagThreeChannel = bit(0);
constexpr uint32_t kFlagOutputLut1060 = bit(1);

/* Input and level controls: one byte per channel on the three-channel boards. */
constexpr int32_t kInputDefault = 0;
constexpr int32_t kInputThreeChannel = 0x200;
constexpr int32_t kLevel2Default = 126;
constexpr int32_t kLevel3Default = 127;
constexpr int32_t kLevel2ThreeChannel = 0x7E7E7E;
constexpr int32_t kLevel3ThreeChannel = 0x7F7F7F;

constexpr int32_t kStandard625 = 0;
constexpr int32_t kSwitchDefault = 1;
constexpr int32_t kHostConstantEarly = 0x151C1A15;
constexpr int32_t kHostConstant = 0x0417030C;
constexpr int32_t kRangeDefault = 0;
constexpr int32_t kActiveSize625 = 0x02400300; /* 576 lines, 768 pixels */
constexpr int32_t kVideoCode14Default = 118;
constexpr int32_t kVideoCode15Default = 0;

constexpr int32_t kGrabsLessOne = 0;
constexpr int32_t kCode2Answer = 2;
constexpr int32_t kPixelsPerLine625 = 945;
constexpr int32_t kLinesPerFrame625 = 625;

} // namespace

void ResetVideoSettings(DriverContext *ctx)
{
    BoardInfo *board = ctx->board;
    int32_t *vp = board->videoParam;
    const BoardTraits &traits = traitsOf(*board);

    if (traits.threeChannel) {
        board->boardFlags |= kFlagThreeChannel;
        vp[1] = kInputThreeChannel;
        vp[2] = kLevel2ThreeChannel;
        vp[3] = kLevel3ThreeChannel;
    } else {
        vp[1] = kInputDefault;
        vp[2] = kLevel2Default;
        vp[3] = kLevel3Default;
    }
    /* The board takes the screen target's format, or its own default. */
    SelectPixelFormat(ctx, board->captureParam[3], kTargetBoard);
    vp[7] = kStandard625;
    vp[8] = kSwitchDefault;
    vp[9] = standardScanOffsets(traits, kStandard625);
    if (traits.shortLine) {
        vp[19] = kHostConstantEarly;
    } else {
        vp[19] = kHostConstant;
        vp[13] = kRangeDefault;
    }
    vp[12] = kActiveSize625;
    if (traits.videoCodes14And15) {
        vp[14] = kVideoCode14Default;
        vp[15] = kVideoCode15Default;
    }
    if (traits.outputLutFlag)
        board->boardFlags |= kFlagOutputLut1060;
    LoadIdentityLut(ctx);
}

void ResetCaptureSettings(DriverContext *ctx)
{
    BoardInfo *board = ctx->board;
    int32_t *cp = board->captureParam;
    const BoardTraits &traits = traitsOf(*board);

    cp[1] = kGrabsLessOne;
    cp[2] = kCode2Answer;
    cp[4] = traits.threeChannel ? kFormatRgb24 : kFormatGrey8;
    SelectPixelFormat(ctx, cp[4], kTargetBuffer);
    if (traits.outputFormatSlot)
        cp[5] = kFormatGrey8;
    /* Recorded after the selection: the buffer keeps the 8-bit figures. */
    if (traits.tenBitFormat)
        cp[4] = kFormatGrey10;
    SelectPixelFormat(ctx, cp[3], kTargetScreen);
    if (isFamilyA(traits)) {
        cp[7] = 0;
        regs(ctx).setBits(Reg::R44, r44::kAWindowLoad | r44::kASwitch);
    }
    cp[10] = kScanInterlaced;
    cp[11] = kPixelsPerLine625;
    cp[12] = kLinesPerFrame625;
    if (traits.syncSources)
        cp[13] = 0;
    if (traits.tenBitFormat)
        cp[14] = 0;
    board->ringMode = 0;
    if (traits.clearsCode17AtOpen)
        cp[17] = 0;
}

} // namespace pcigrab
