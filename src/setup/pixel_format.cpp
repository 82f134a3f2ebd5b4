/* Pixel formats of the board and of the two capture targets.
 *
 * Bit 6 of register 0x40 selects the 3- and 4-byte colour formats and bit 4
 * chooses 3 bytes over 4. The board's own format (target 0) is programmed
 * at once; the screen and buffer targets only record theirs, and their
 * change of the 0x40 shadow rides on the next write of that register. */
#include <cstdint>

#include "capture/capture.h"
#include "core/board_types.h"
#include "core/register_file.h"
#include "setup/board_setup.h"

namespace pcigrab {

namespace {

/* Which board types take a format. */
enum class Takers : uint8_t {
    Colour,             /* the types of SupportsColourFormats */
    AllButThreeChannel, /* every type except 3012 and 3020 */
    TenBit,             /* 1030 and 1070 */
};

struct PixelFormat {
    int16_t code;
    uint8_t bitsPerPixel;
    uint8_t bytesPerPixel;
    uint32_t setIn40;   /* bits set in the 0x40 shadow */
    uint32_t clearIn40; /* bits cleared in the 0x40 shadow */
    Takers takers;
    /* The colour formats change the shadow before the board type is
     * checked, so a refused colour code still leaves its bits behind. */
    bool changesShadowWhenRefused;
};

constexpr PixelFormat kFormats[] = {
    {kFormatRgb24, 24, 3, r40::kColour | r40::kColour3Bytes, 0, Takers::Colour, true},
    {kFormatRgb24Alt, 24, 3, r40::kColour | r40::kColour3Bytes, 0, Takers::Colour, true},
    {kFormatRgb32, 32, 4, r40::kColour, r40::kColour3Bytes, Takers::Colour, true},
    {kFormatRgb32Alt, 32, 4, r40::kColour, r40::kColour3Bytes, Takers::Colour, true},
    {kFormatGrey8, 8, 1, 0, r40::kColour, Takers::AllButThreeChannel, false},
    {kFormatGrey10, 10, 2, 0, r40::kColour, Takers::TenBit, false},
};

const PixelFormat *findFormat(int16_t code)
{
    for (const PixelFormat &f : kFormats)
        if (f.code == code)
            return &f;
    return nullptr;
}

bool boardTakes(const DriverContext *ctx, const PixelFormat &f)
{
    switch (f.takers) {
    case Takers::Colour:
        return SupportsColourFormats(ctx) != 0;
    case Takers::AllButThreeChannel:
        return !traitsOf(ctx).threeChannel;
    case Takers::TenBit:
        return traitsOf(ctx).tenBitFormat;
    }
    return false;
}

/* Each default is taken by its own board types. */
int16_t defaultFormat(const BoardTraits &traits)
{
    if (traits.tenBitFormat)
        return kFormatGrey10;
    if (traits.threeChannel)
        return kFormatRgb24;
    return kFormatGrey8;
}

void changeShadow(DriverContext *ctx, const PixelFormat &f)
{
    RegisterFile r = regs(ctx);
    r.clearBits(Reg::R40, f.clearIn40);
    r.setBits(Reg::R40, f.setIn40);
}

void recordFormat(DriverContext *ctx, int32_t target, int16_t code, const PixelFormat &f)
{
    BoardInfo *board = ctx->board;
    if (target == kTargetBoard) {
        board->videoParam[6] = code;
        board->captureBits = f.bitsPerPixel;
        board->captureBytes = f.bytesPerPixel;
    } else if (target == kTargetScreen) {
        board->captureParam[3] = code;
        board->screenTarget.bitsPerPixel = f.bitsPerPixel;
        board->screenTarget.bytesPerPixel = f.bytesPerPixel;
    } else if (target >= kTargetBuffer) {
        board->captureParam[4] = code;
        board->bufferTarget.bitsPerPixel = f.bitsPerPixel;
        board->bufferTarget.bytesPerPixel = f.bytesPerPixel;
    }
    /* The continuous start codes (-2 and below) record nothing. */
}

int32_t refuseFormat(DriverContext *ctx, int32_t target)
{
    ApplyDefaultPixelFormat(ctx, target);
    return -1;
}

} // namespace

int32_t SupportsColourFormats(const DriverContext *ctx)
{
    return traitsOf(ctx).colourFormats ? 1 : 0;
}

int32_t SelectPixelFormat(DriverContext *ctx, int32_t code, int32_t target)
{
    int16_t requested = static_cast<int16_t>(code & 0xFFFF);
    const PixelFormat *f = findFormat(requested);
    if (f == nullptr)
        return refuseFormat(ctx, target);
    if (f->changesShadowWhenRefused)
        changeShadow(ctx, *f);
    if (!boardTakes(ctx, *f))
        return refuseFormat(ctx, target);
    if (!f->changesShadowWhenRefused)
        changeShadow(ctx, *f);

    recordFormat(ctx, target, requested, *f);
    if (target == kTargetBoard) {
        /* Retire a finished acquisition before 0x40 is rewritten. */
        GetCaptureStatus(ctx);
        regs(ctx).write(Reg::R40);
    }
    return 1;
}

void ApplyDefaultPixelFormat(DriverContext *ctx, int32_t target)
{
    if (target == kTargetScreen)
        return;
    SelectPixelFormat(ctx, defaultFormat(traitsOf(ctx)), target);
}

} // namespace pcigrab
