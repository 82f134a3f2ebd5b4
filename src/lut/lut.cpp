/* The output look-up table of types 1040 and 1060.
 *
 * The table is loaded byte by byte through register 0x58: an index write
 * (strobe clear) names the entry, three data writes (strobe set) carry its
 * bytes. Bit 31 of register 0x40 opens the table for access. The loads
 * start just after the field bit has risen, so they fall into the vertical
 * blanking. The context keeps a copy of what was loaded. */
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "capture/capture.h"
#include "core/board_types.h"
#include "core/host_clock.h"
#include "core/register_file.h"
#include "core/tick_stall.h"
#include "core/vocabulary.h"
#include "lut/lut.h"

namespace pcigrab {

namespace {

constexpr int32_t kNullBuffer = 8;
constexpr uintptr_t kNoBuffer = ~static_cast<uintptr_t>(0); /* all ones: nothing to do */
constexpr uint32_t kFieldPhaseTimeoutMs = 120;
constexpr int kBytesPerEntry = 3;

/* Reads the status register until the field bit reads `level` or the
 * phase has lasted kFieldPhaseTimeoutMs on the system tick (or, on a
 * system tick that has stopped, more reads than that time can hold). */
void waitFieldLevel(DriverContext *ctx, bool level)
{
    const RegisterFile r = regs(ctx);
    const uint64_t ceiling = readCeiling(kFieldPhaseTimeoutMs);
    uint32_t t0 = systemTickMs();
    for (uint64_t reads = 1;; ++reads) {
        bool field = (r.readStatus() & status::kField) != 0;
        if (field == level)
            return;
        if (systemTickMs() - t0 >= kFieldPhaseTimeoutMs || reads >= ceiling)
            return;
    }
}

void openTable(DriverContext *ctx)
{
    RegisterFile r = regs(ctx);
    r.setBits(Reg::R40, r40::kLutAccess);
    r.write(Reg::R40);
}

void closeTable(DriverContext *ctx)
{
    RegisterFile r = regs(ctx);
    r.clearBits(Reg::R40, r40::kLutAccess);
    r.write(Reg::R40);
}

/* One entry: the index write (strobe clear, bits 27-31 cleared), then the
 * three data writes (strobe set). Bits 0-17 of 0x58 are kept throughout. */
void loadEntry(RegisterFile &r, int32_t index, uint8_t b0, uint8_t b1, uint8_t b2)
{
    uint32_t keep = r.shadow(Reg::R58) & r58::kKeepMask;
    r.put(Reg::R58, r58::kLutData.set(keep, static_cast<uint32_t>(index) & 0xFF));
    uint32_t data = keep | r58::kLutStrobe;
    r.put(Reg::R58, r58::kLutData.set(data, b0));
    r.put(Reg::R58, r58::kLutData.set(data, b1));
    r.put(Reg::R58, r58::kLutData.set(data, b2));
}

} // namespace

void WaitLutWindow(DriverContext *ctx)
{
    waitFieldLevel(ctx, false);
    waitFieldLevel(ctx, true);
}

/* Loads entries start ... start + count - 1 from the buffer, or copies
 * -count entries of the context's copy into it. The copy holds
 * kLutShadowEntries entries: longer requests still reach the board's port
 * whole, but only that many are recorded or read back. */
int32_t FillOutLUT(DriverContext *ctx, uint8_t *buffer, int32_t start, int32_t count)
{
    if (!traitsOf(ctx).outputLut)
        return kNotSupported;
    if (buffer == nullptr)
        return kNullBuffer;
    if (reinterpret_cast<uintptr_t>(buffer) == kNoBuffer)
        return 1;

    int32_t n = static_cast<int16_t>(count & 0xFFFF);
    bool readBack = n < 0;
    if (readBack)
        n = -n;
    int32_t first = static_cast<int16_t>(start & 0xFFFF);

    GetCaptureStatus(ctx);
    WaitLutWindow(ctx);
    openTable(ctx);
    if (readBack) {
        int32_t copied = std::min(n, kLutShadowEntries);
        std::memcpy(buffer, ctx->lutShadow, static_cast<size_t>(copied) * kBytesPerEntry);
    } else {
        RegisterFile r = regs(ctx);
        for (int32_t j = 0; j < n; ++j) {
            const uint8_t *entry = buffer + static_cast<size_t>(j) * kBytesPerEntry;
            uint8_t b0 = entry[0], b1 = entry[1], b2 = entry[2];
            loadEntry(r, first + j, b0, b1, b2);
            /* Byte stores: the identity load passes the copy itself. */
            if (j < kLutShadowEntries) {
                ctx->lutShadow[j][0] = b0;
                ctx->lutShadow[j][1] = b1;
                ctx->lutShadow[j][2] = b2;
            }
        }
    }
    closeTable(ctx);
    return 1;
}

/* On boards without a table the closing FillOutLUT refuses at once, which
 * leaves bit 31 of 0x40 set in the shadow and on the board. */
int32_t LoadIdentityLut(DriverContext *ctx)
{
    for (int i = 0; i < kLutEntries; ++i)
        std::memset(ctx->lutShadow[i], i, kBytesPerEntry);
    GetCaptureStatus(ctx);
    openTable(ctx);
    RegisterFile r = regs(ctx);
    r.assign(Reg::R58, (r.shadow(Reg::R58) & r58::kKeepMask) | r58::kLutIdentityPrepare);
    r.write(Reg::R58);
    return FillOutLUT(ctx, &ctx->lutShadow[0][0], 0, kLutEntries);
}

} // namespace pcigrab
