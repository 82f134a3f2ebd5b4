/* The longest each export may run, in virtual microseconds.
 *
 * Every wait of the driver is bounded, either by a number of status reads
 * sized by the calibrated pollBudget or by a time on one of the two tick
 * counters. The bounds below add those limits up along the longest path of
 * each export, plus the fixed register traffic on that path. A time-out of
 * T ms on a millisecond tick can last up to T + 1 ms, and the loop that
 * notices it makes one more access; tickWait() allows for both.
 *
 *   field wait          2 pollBudget + 2 status reads
 *   frame-start wait    at most four field waits
 *   capture status      a busy wait of frameTimeout ms in a one-field ring
 *   stop                a frame-start wait, then a second one and 30 ms
 *                       settling (family A) or a 50 ms busy wait (others)
 *   capture start       the stop of a running continuous acquisition, a
 *                       frame-start wait
 *   table window        two 120 ms phases on the system tick
 *   level write         six 20 ms acknowledge waits on the system tick
 *   signal query        240 ms from entry (code 3 after its stop)
 *   signal wait         the caller's time-out (twice for code 2)
 *   frame transfer      about ten frame periods, at least 100 ms, then a stop
 *   open                the table load and one frame period of calibration
 *   close               no board access at all */
#ifndef PCIGRAB_FUZZ_BOUNDS_H
#define PCIGRAB_FUZZ_BOUNDS_H

#include <algorithm>
#include <cstdint>

namespace fuzzbounds {

struct Costs {
    int64_t accessUs;       /* one configuration access */
    int64_t tickUs;         /* one tick read */
    int64_t pollBudget;     /* the context's calibrated budget */
    int64_t frameTimeoutMs; /* the context's minimum run time */
    int64_t frameTimeMs;    /* BoardInfo.frameTimeMs */
    bool familyA;           /* types 1010 to 1014 and 1021 */
    bool hasOutputLut;      /* types 1040 and 1060 */
    bool stopsFirst;        /* a start that stops a continuous acquisition first */
    bool hasLocation;       /* PciLocation not 0 */
};

constexpr int64_t kMs = 1000;
constexpr int64_t kLutEntries = 256;

class Bounds {
  public:
    explicit Bounds(const Costs &c) : c_(c) {}

    /* n host calls of any kind. */
    int64_t io(int64_t n) const { return n * (c_.accessUs + c_.tickUs); }
    int64_t tickWait(int64_t ms) const { return (std::max<int64_t>(ms, 0) + 1) * kMs + io(2); }
    int64_t slack() const { return 2 * kMs + io(16); }

    int64_t fieldWait() const { return (2 * std::max<int64_t>(c_.pollBudget, 0) + 2) * c_.accessUs; }
    /* Family A waits for a field pair, the others for one field; either
     * may add a field pair to reach the frame's first field. */
    int64_t frameStartWait() const { return (c_.familyA ? 4 : 3) * fieldWait(); }
    int64_t captureStatus() const { return tickWait(c_.frameTimeoutMs) + io(8); }
    int64_t stop() const
    {
        if (c_.familyA)
            return 2 * frameStartWait() + 30 * kMs + io(8);
        return frameStartWait() + tickWait(50) + io(8);
    }
    int64_t lutWindow() const { return 2 * tickWait(120); }
    int64_t lutLoad(int64_t entries) const { return captureStatus() + lutWindow() + io(4 * entries + 8); }
    int64_t levelWrite() const { return 6 * tickWait(20) + io(360); }
    int64_t window() const { return io(6); }
    int64_t address() const { return io(6); }
    int64_t videoReset() const { return 2 * captureStatus() + lutLoad(kLutEntries) + io(16); }

    int64_t init() const { return io(24) + videoReset() + tickWait(c_.frameTimeMs) + slack(); }
    int64_t exit() const { return 0; }

    int64_t setVideoParam(int32_t code) const
    {
        int64_t base = window() + io(6) + slack();
        switch (code & 0xFFFF) {
        case 0:
            return base + videoReset();
        case 2:
        case 3:
            return base + levelWrite();
        case 6:
            return base + captureStatus();
        case 13:
            return base + kMs;
        default:
            return base;
        }
    }

    int64_t setCaptureParam() const { return window() + io(10) + slack(); }
    int64_t setTargetRect() const { return window() + io(2) + slack(); }
    int64_t captureSingleTo() const
    {
        return (c_.stopsFirst ? stop() : 0) + frameStartWait() + window() + address() + io(12) + slack();
    }
    int64_t getCaptureStatus() const { return captureStatus() + slack(); }
    int64_t stopCapture() const { return stop() + slack(); }

    int64_t captureSingleFrom() const
    {
        int64_t p = std::max<int64_t>(c_.pollBudget, 0);
        return window() + address() + (4 * p + 24) * c_.accessUs + io(4) + slack();
    }

    int64_t transferWaitMs() const { return std::max<int64_t>(10 * c_.frameTimeMs, 100); }

    int64_t transferFrame() const
    {
        return window() + address() + 2 * frameStartWait() + 20 * kMs + tickWait(transferWaitMs()) +
               2 * captureStatus() + stop() + io(16) + slack();
    }

    int64_t getSignalParam(int32_t code) const
    {
        if (!c_.hasLocation)
            return 0;
        switch (code & 0xFFFF) {
        case 1:
        case 2:
            return tickWait(240) + slack();
        case 3:
            return stop() + tickWait(240) + 4 * kMs + io(20) + slack();
        default:
            return io(4) + slack();
        }
    }

    int64_t waitSignalEvent(int32_t code, uint32_t timeoutMs) const
    {
        if (!c_.hasLocation)
            return 0;
        int64_t t = timeoutMs;
        switch (code & 0xFFFF) {
        case 1:
        case 3:
        case 4:
            return tickWait(t) + slack();
        case 2:
            return 2 * tickWait(t) + slack();
        case 5:
            return tickWait(t) + kMs + io(4) + slack();
        default:
            return io(1) + slack();
        }
    }

    int64_t fillOutLut(bool realBuffer, int32_t count) const
    {
        if (!c_.hasOutputLut || !realBuffer)
            return 0;
        int64_t n = static_cast<int16_t>(count & 0xFFFF);
        return lutLoad(n < 0 ? -n : n) + slack();
    }

  private:
    Costs c_;
};

} // namespace fuzzbounds

#endif
