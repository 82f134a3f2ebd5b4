/* The words every operation shares: what a call answers, what the board is
 * doing, and how it scans.
 *
 * Answer codes: most calls answer 1 for done; -1 for a code or a board that
 * does not have what was asked (and -1 as a value asks for the stored value
 * instead of setting it); -2 for a value the board refuses. */
#ifndef PCIGRAB_CORE_VOCABULARY_H
#define PCIGRAB_CORE_VOCABULARY_H

#include <cstdint>

namespace pcigrab {

/* answers and requests */
constexpr int32_t kQuery = -1;        /* a parameter value that asks for the stored one */
constexpr int32_t kNotSupported = -1; /* no such code, or not on this board */
constexpr int32_t kRefused = -2;      /* a value the board does not take */
constexpr int32_t kUnavailable = -1;  /* stored in the slot of a parameter the board lacks */

/* DriverContext.captureState */
constexpr int16_t kCaptureIdle = 0;
constexpr int16_t kCaptureSingle = 1; /* a single frame or a ring is running */
constexpr int16_t kCaptureContinuous = -1;

/* captureParam[10], the scan mode */
constexpr int32_t kScanOneField = 0;
constexpr int32_t kScanInterlaced = 1;     /* frames of two interlaced fields */
constexpr int32_t kScanSeparateFields = 4; /* two fields with 0x40 bit 14 of their own; frame numbers count pairs */

} // namespace pcigrab

#endif
