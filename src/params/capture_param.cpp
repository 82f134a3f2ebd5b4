/* Capture parameters and the sync source.
 *
 * Every setting is kept in captureParam[code]; some codes program the board
 * at once, others only record the value for the window, address and start
 * computations. A value of -1 asks for the current value; a set answers
 * the value held before it. */
#include <cstdint>

#include "capture/capture.h"
#include "core/board_types.h"
#include "core/capture_settings.h"
#include "core/param_index.h"
#include "core/register_file.h"
#include "core/transfer.h"
#include "core/vocabulary.h"
#include "core/wrap32.h"
#include "params/params.h"
#include "setup/board_setup.h"
#include "video/video.h"

namespace pcigrab {

namespace {

/* Code 17 and code 1000 share captureParam[17]. */
constexpr uint16_t kCodeDeferredFlagAlias = 1000;

/* What codes 7 and 11 accept, by board type. */
struct CaptureRules {
    bool orientation;         /* code 7 served */
    bool evenOrientationOnly; /* bit 0 (the 0x4C orientation bit) refused */
    int32_t maxLineLength;    /* code 11 */
};

constexpr CaptureRules k1010Rules{true, true, 955};
constexpr CaptureRules k1011Rules{true, true, 1023};
constexpr CaptureRules k1012Rules{true, false, INT32_MAX};
constexpr CaptureRules kFamilyBRules{false, false, INT32_MAX};

const CaptureRules &captureRules(const BoardTraits &traits)
{
    switch (traits.capture) {
    case CaptureLimits::A1010:
        return k1010Rules;
    case CaptureLimits::A1011:
        return k1011Rules;
    case CaptureLimits::A1012:
        return k1012Rules;
    case CaptureLimits::B:
        break;
    }
    return kFamilyBRules;
}

int32_t *params(DriverContext *ctx)
{
    return ctx->board->captureParam;
}

/* Code 2: a fixed figure for the host. */
int32_t answerHostFigure(DriverContext *ctx, int32_t value)
{
    if (value == kQuery)
        return 0;
    if (value == 0)
        return -1;
    if (value < 0 || value > 2)
        return 0;
    return low16(params(ctx)[cparam::kHostFigure]);
}

/* Codes 3 and 4: the pixel format of the screen or the buffer target. */
int32_t setTargetFormat(DriverContext *ctx, int32_t value, int32_t target)
{
    const int element = target == kTargetScreen ? cparam::kScreenFormat : cparam::kBufferFormat;
    const int32_t previous = params(ctx)[element];
    if (value == kQuery)
        return previous;
    if (SelectPixelFormat(ctx, value, target) != 1)
        return kRefused;
    TargetBlock &block = target == kTargetScreen ? ctx->board->screenTarget : ctx->board->bufferTarget;
    params(ctx)[element] = static_cast<int8_t>(value & 0xFF);
    block.formatCode = static_cast<int16_t>(low16(value));
    return previous;
}

/* Code 7: orientation flags of family A, applied by the address programming. */
int32_t setOrientation(DriverContext *ctx, int32_t value)
{
    const int32_t previous = params(ctx)[cparam::kOrientation];
    if (value == kQuery)
        return previous;
    const CaptureRules &rules = captureRules(traitsOf(ctx));
    if (!rules.orientation)
        return kNotSupported;
    if (rules.evenOrientationOnly && (value & 1) != 0)
        return kRefused;
    params(ctx)[cparam::kOrientation] = value;
    return previous;
}

/* Code 10: the scan mode. A value with a zero high half also recomputes the
 * scan timing; the low half decides between one and two fields. */
int32_t setScanMode(DriverContext *ctx, int32_t value)
{
    int32_t *cp = params(ctx);
    const int32_t previous = cp[cparam::kScanMode];
    if (value == kQuery)
        return previous;
    cp[cparam::kScanMode] = value & 0xFF;
    if (high16(value) == 0) {
        UpdateActiveSize(ctx);
        ProgramLineLength(ctx, low16(cp[cparam::kLineLength]));
    }
    const bool twoFields = isFieldPairScan(low16(value));
    RegisterFile rf = regs(ctx);
    rf.putBits(Reg::R40, r40::kTwoField, twoFields);
    transferBlock(ctx)->interlaced = twoFields ? 1 : 0;
    rf.write(Reg::R40);
    return previous;
}

/* Code 11: the line length. The window is reprogrammed before the new
 * length is recorded, so it is clipped against the previous one. */
int32_t setLineLength(DriverContext *ctx, int32_t value)
{
    BoardInfo &board = *ctx->board;
    const int32_t previous = board.captureParam[cparam::kLineLength];
    if (value == kQuery)
        return previous;
    if (value > captureRules(traitsOf(board)).maxLineLength)
        return kRefused;
    ProgramLineLength(ctx, value);
    board.captureParam[cparam::kLineLength] = value;
    if (board.videoParam[vparam::kStandard] == 2)
        UpdateActiveSize(ctx);
    return previous;
}

/* Code 12: the lines per frame; takes effect at the next window. */
int32_t setLineCount(DriverContext *ctx, int32_t value)
{
    BoardInfo &board = *ctx->board;
    const int32_t previous = board.captureParam[cparam::kLineCount];
    if (value == kQuery)
        return previous;
    board.captureParam[cparam::kLineCount] = value;
    if (board.videoParam[vparam::kStandard] == 2)
        UpdateActiveSize(ctx);
    return previous;
}

/* Code 13: the sync source of type 1060. */
int32_t setSyncSource(DriverContext *ctx, int32_t value)
{
    const int32_t previous = params(ctx)[cparam::kSyncSource];
    const int32_t answer = low16(previous);
    if (value == kQuery)
        return answer;
    if (previous == kUnavailable)
        return 0xFFFF;
    if (value == 0xFFFF)
        return kNotSupported;
    if (SelectSyncSource(ctx, value) == 0)
        return kRefused;
    params(ctx)[cparam::kSyncSource] = value;
    return answer;
}

/* Code 14: register 0x40 bit 8 from the high half, the low half of 0x54. */
int32_t setRegister54Word(DriverContext *ctx, int32_t value)
{
    const int32_t previous = params(ctx)[cparam::kRegister54Word];
    if (value == kQuery)
        return previous;
    if (previous == kUnavailable)
        return kNotSupported;
    RegisterFile rf = regs(ctx);
    rf.putBits(Reg::R40, r40::kRegister54Flag, high16(value) != 0);
    rf.write(Reg::R40);
    rf.update(Reg::R54, r54::kRegister54Word, low16(value));
    rf.write(Reg::R54);
    params(ctx)[cparam::kRegister54Word] = value;
    return previous;
}

/* Codes 17 and 1000: a flag for register 0x4C bit 9, which waits in the
 * shadow for the next write of 0x4C. */
int32_t setDeferredFlag(DriverContext *ctx, int32_t value)
{
    const int32_t previous = params(ctx)[cparam::kDeferredFlag];
    if (value == kQuery)
        return previous;
    if (previous == kUnavailable)
        return kNotSupported;
    const uint16_t flag = low16(value);
    params(ctx)[cparam::kDeferredFlag] = flag;
    RegisterFile rf = regs(ctx);
    rf.write(Reg::R54);
    rf.putBits(Reg::R4C, r4c::kDeferredFlag, flag != 0);
    return previous;
}

} // namespace

int32_t SetCaptureParam(DriverContext *ctx, int32_t code, int32_t value)
{
    switch (low16(code)) {
    case 0:
        ResetCaptureSettings(ctx);
        return 0;
    case cparam::kHostFigure:
        return answerHostFigure(ctx, value);
    case cparam::kScreenFormat:
        return setTargetFormat(ctx, value, kTargetScreen);
    case cparam::kBufferFormat:
        return setTargetFormat(ctx, value, kTargetBuffer);
    case cparam::kOrientation:
        return setOrientation(ctx, value);
    case cparam::kScanMode:
        return setScanMode(ctx, value);
    case cparam::kLineLength:
        return setLineLength(ctx, value);
    case cparam::kLineCount:
        return setLineCount(ctx, value);
    case cparam::kSyncSource:
        return setSyncSource(ctx, value);
    case cparam::kRegister54Word:
        return setRegister54Word(ctx, value);
    case cparam::kDeferredFlag:
    case kCodeDeferredFlagAlias:
        return setDeferredFlag(ctx, value);
    default:
        return kNotSupported;
    }
}

} // namespace pcigrab
