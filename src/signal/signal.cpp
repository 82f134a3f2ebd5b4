/* Signal queries and waits: the incoming video seen through the status
 * register.
 *
 * GetSignalParam answers within 240 ms of the host's tick from its entry,
 * however often its measurement repeats. WaitSignalEvent waits as long as
 * the caller's time-out; a time-out of 0xFFFFFFFF never passes. */
#include "signal/signal.h"

#include "capture/capture.h"
#include "core/board_types.h"
#include "core/host_clock.h"
#include "core/register_file.h"
#include "core/vocabulary.h"
#include "core/wrap32.h"
#include "pcigrab/host.h"

namespace pcigrab {

namespace {

constexpr int32_t kQueryBoundMs = 240;
constexpr int kStateReads = 3;
/* Pauses of the measurement: family A's registers settle, then the board's
 * inputs before the request, then family A's request. */
constexpr uint32_t kFamilyASettleMs = 2;
constexpr uint32_t kRequestSettleMs = 1;

constexpr int kQueryReady = 1;
constexpr int kQuerySignalFlag = 2;
constexpr int kQueryMeasure = 3;
constexpr int kQueryState = 7;
constexpr int kQueryParity = 8;

constexpr int kWaitFieldEdge = 1;
constexpr int kWaitFirstFieldEdge = 2;
constexpr int kWaitParity1 = 3;
constexpr int kWaitParity0 = 4;
constexpr int kWaitStateChange = 5;

/* The parity bit as the board reads it on the first field. */
uint32_t paritySense(const BoardTraits &traits)
{
    return traits.invertedParity ? status::kParity : 0;
}

uint32_t normalisedParity(const DriverContext *ctx, uint32_t value)
{
    return ((value ^ paritySense(traitsOf(ctx))) & status::kParity) != 0 ? 1 : 0;
}

/* GetSignalParam's bound: more than 240 ms since entry, as a signed span. */
class QueryClock {
  public:
    QueryClock() : t0_(hostTickMs()) {}
    bool expired() const { return static_cast<int32_t>(hostTickMs() - t0_) > kQueryBoundMs; }

  private:
    uint32_t t0_;
};

/* WaitSignalEvent's bound: more than the time-out, both unsigned. */
class WaitClock {
  public:
    explicit WaitClock(uint32_t timeoutMs) : t0_(hostTickMs()), timeoutMs_(timeoutMs) {}
    bool expired() const { return hostTickMs() - t0_ > timeoutMs_; }

  private:
    uint32_t t0_;
    uint32_t timeoutMs_;
};

/* Reads until `bit` reads `level`; false when the bound passed first. The
 * time test comes after each read and before the bit test. */
template <typename Clock> bool readUntil(DriverContext *ctx, const Clock &clock, uint32_t bit, bool level)
{
    RegisterFile r = regs(ctx);
    for (;;) {
        uint32_t value = r.readStatus();
        if (clock.expired())
            return false;
        if (((value & bit) != 0) == level)
            return true;
    }
}

int32_t queryReady(DriverContext *ctx, const QueryClock &clock, int code)
{
    if (!readUntil(ctx, clock, status::kSignalBusy, false))
        return code == kQueryReady ? 0 : -1;
    if (code == kQueryReady)
        return 1;
    return (ctx->lastStatus & status::kSignalFlag) != 0 ? 1 : 0;
}

/* Family A stops the board's address register and the code-8 switch while
 * measuring; the switch comes back with the next write of register 0x44. */
void prepareFamilyAMeasurement(DriverContext *ctx)
{
    RegisterFile r = regs(ctx);
    r.assign(Reg::R40, 0);
    r.write(Reg::R40);
    bool switchOn = (r.shadow(Reg::R44) & r44::kASwitch) != 0;
    r.clearBits(Reg::R44, r44::kASwitch);
    r.write(Reg::R44);
    r.write(Reg::R48);
    r.putBits(Reg::R44, r44::kASwitch, switchOn);
    sleepMs(kFamilyASettleMs);
}

void requestMeasurement(DriverContext *ctx, bool familyA, bool on)
{
    RegisterFile r = regs(ctx);
    if (familyA) {
        r.putBits(Reg::R48, r48::kAMeasureRequest, on);
        r.write(Reg::R48);
    } else {
        r.putBits(Reg::R40, r40::kMeasureRequest, on);
        r.write(Reg::R40);
    }
}

/* The 16-bit measurement: wait until the board is idle, request, follow the
 * handshake bit up and down, read, withdraw. A zero reading while bit 2 is
 * still set is tried again within the same 240 ms. */
int32_t queryMeasurement(DriverContext *ctx, const QueryClock &clock)
{
    RegisterFile r = regs(ctx);
    bool familyA = isFamilyA(traitsOf(ctx));
    StopCapture(ctx);
    if (familyA)
        prepareFamilyAMeasurement(ctx);
    for (;;) {
        if (!readUntil(ctx, clock, status::kSignalBusy, false))
            return 0;
        if (!readUntil(ctx, clock, status::kMeasureBusy, false))
            return 0;
        sleepMs(kRequestSettleMs);
        requestMeasurement(ctx, familyA, true);
        if (familyA)
            sleepMs(kRequestSettleMs);
        /* A handshake that does not come within the bound is not waited for. */
        readUntil(ctx, clock, status::kHandshake, true);
        readUntil(ctx, clock, status::kHandshake, false);
        uint32_t value;
        if (familyA) {
            ctx->lastReg44 = r.readReg44();
            value = ctx->lastReg44;
        } else {
            value = r.readStatus();
        }
        requestMeasurement(ctx, familyA, false);
        int32_t measurement = static_cast<int32_t>(status::kMeasurement.get(value));
        if (measurement != 0)
            return measurement;
        if ((ctx->lastStatus & status::kMeasureBusy) == 0)
            return 0;
    }
}

int32_t querySignalState(DriverContext *ctx)
{
    RegisterFile r = regs(ctx);
    uint32_t any = 0;
    for (int i = 0; i < kStateReads; ++i)
        any |= r.readStatus();
    ctx->lastStatus = any;
    return (any & traitsOf(ctx).signalStateBit) != 0 ? 1 : 0;
}

int32_t queryParity(DriverContext *ctx)
{
    uint32_t value = regs(ctx).readStatus();
    ctx->lastStatus = value ^ paritySense(traitsOf(ctx));
    return (ctx->lastStatus & status::kParity) != 0 ? 1 : 0;
}

/* A rising edge of the field bit: it reads 0, then 1. */
int32_t waitFieldEdge(DriverContext *ctx, const WaitClock &clock)
{
    if (!readUntil(ctx, clock, status::kField, false))
        return 0;
    return readUntil(ctx, clock, status::kField, true) ? 1 : 0;
}

/* The first field edge at normalised parity 0; after one at parity 1, the
 * next edge whatever its parity, timed afresh. */
int32_t waitFirstFieldEdge(DriverContext *ctx, const WaitClock &clock, uint32_t timeoutMs)
{
    if (waitFieldEdge(ctx, clock) == 0)
        return 0;
    if (normalisedParity(ctx, ctx->lastStatus) == 0)
        return 1;
    return waitFieldEdge(ctx, WaitClock(timeoutMs));
}

int32_t waitParity(DriverContext *ctx, const WaitClock &clock, uint32_t wanted)
{
    RegisterFile r = regs(ctx);
    for (;;) {
        uint32_t value = r.readStatus();
        if (clock.expired())
            return 0;
        if (normalisedParity(ctx, value) == wanted)
            return 1;
    }
}

/* Samples the code-7 state every millisecond. Each sample is compared with
 * the target only once the next one has been taken, the first against 0. */
int32_t waitStateChange(DriverContext *ctx, const WaitClock &clock, int32_t target)
{
    int32_t previous = 0;
    ctx->eventLatch = 0;
    for (;;) {
        sleepMs(1);
        ctx->eventLatch = static_cast<int16_t>(GetSignalParam(ctx, kQueryState));
        if (clock.expired()) {
            ctx->eventLatch = 0;
            return previous;
        }
        if (previous != target) {
            ctx->eventLatch = 0;
            return 1;
        }
        previous = ctx->eventLatch;
    }
}

} // namespace

int32_t GetSignalParam(DriverContext *ctx, int32_t code)
{
    if (!hasPciLocation(ctx->board))
        return kNotSupported;
    QueryClock clock;
    const int query = low16(code);
    switch (query) {
    case kQueryReady:
    case kQuerySignalFlag:
        return queryReady(ctx, clock, query);
    case kQueryMeasure:
        return queryMeasurement(ctx, clock);
    case kQueryState:
        return querySignalState(ctx);
    case kQueryParity:
        return queryParity(ctx);
    default:
        return kNotSupported;
    }
}

int32_t WaitSignalEvent(DriverContext *ctx, int32_t code, uint32_t timeoutMs)
{
    if (!hasPciLocation(ctx->board))
        return kNotSupported;
    WaitClock clock(timeoutMs);
    switch (low16(code)) {
    case kWaitFieldEdge:
        return waitFieldEdge(ctx, clock);
    case kWaitFirstFieldEdge:
        return waitFirstFieldEdge(ctx, clock, timeoutMs);
    case kWaitParity1:
        return waitParity(ctx, clock, 1);
    case kWaitParity0:
        return waitParity(ctx, clock, 0);
    case kWaitStateChange:
        return waitStateChange(ctx, clock, high16(code));
    default:
        return kNotSupported;
    }
}

} // namespace pcigrab
