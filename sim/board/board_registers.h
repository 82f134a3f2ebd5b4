/* The virtual board's register map: every offset of its configuration space
 * and every field that the board decodes, as the board itself sees them.
 *
 * This is the board's side of the registers, defined apart from the
 * driver's on purpose: the model decodes every field by its own
 * definition, so a field that the driver puts in the wrong place shows up
 * as a board that does the wrong thing. A bit that means one thing to both
 * carries the driver's name; where the board gives a bit a meaning the
 * driver does not know, a comment says so. Only the helper that reads
 * and writes a field (pcigrab/bit_field.h) is shared with the driver.
 *
 * Family A (types 1010-1014, 1021) and family B (every other code) give the
 * seven device registers different meanings; names carry the family. */
#ifndef PCIGRAB_SIM_BOARD_REGISTERS_H
#define PCIGRAB_SIM_BOARD_REGISTERS_H

#include <cstdint>

#include "pcigrab/bit_field.h"

namespace pcigrab::sim {

/* Sign-extends the low `bits` bits of a value. */
constexpr int32_t signExtend(uint32_t value, unsigned bits)
{
    const uint32_t m = 1u << (bits - 1);
    value &= (bits >= 32) ? 0xFFFFFFFFu : ((1u << bits) - 1u);
    return static_cast<int32_t>((value ^ m) - m);
}

/* Configuration-space offsets. */
namespace offset {
constexpr uint16_t kVendorDevice = 0x00;
constexpr uint16_t kCommand = 0x04;
constexpr uint16_t kCacheLatency = 0x0C;
constexpr uint16_t kBar0 = 0x10;
constexpr uint16_t kR40 = 0x40;
constexpr uint16_t kR44 = 0x44;
constexpr uint16_t kR48 = 0x48;
constexpr uint16_t kR4C = 0x4C;
constexpr uint16_t kR50 = 0x50;
constexpr uint16_t kR54 = 0x54;
constexpr uint16_t kR58 = 0x58;
} // namespace offset

constexpr int kDeviceRegisters = 7;

/* Index 0..6 of a device register offset, or -1. */
constexpr int deviceIndex(uint16_t reg)
{
    return (reg >= offset::kR40 && reg <= offset::kR58 && (reg & 3) == 0) ? (reg - offset::kR40) / 4 : -1;
}

/* The PCI command word: the board honours memory space and bus mastering. */
namespace command {
constexpr uint32_t kMemorySpace = bit(1);
constexpr uint32_t kBusMaster = bit(2);
/* What the status half of 0x04 reads: medium DEVSEL timing. */
constexpr uint32_t kStatusHalf = 0x02000000;
} // namespace command

/* Register 0x40 as written on family B: acquisition control. */
namespace ctlB {
constexpr uint32_t kLineData = bit(0);     /* serial data line (three-wire, or decoder bus on 3012/3020) */
constexpr uint32_t kLineClock = bit(1);    /* serial clock line */
constexpr uint32_t kToMemory = bit(2);     /* 1: video into memory; 0: memory to the output */
constexpr uint32_t kIrqEnable = bit(3);    /* interrupt at each field end of a transfer */
constexpr uint32_t kColour3Bytes = bit(4); /* with kColour: 3 bytes per pixel, else 4 */
constexpr uint32_t kScreenTarget = bit(5); /* screen target; on 1030/1070 with kColour clear: 8-bit words */
constexpr uint32_t kColour = bit(6);       /* colour pixels (on the types that have them) */
/* Window line count in frame lines (else field lines). The driver knows
 * the bit only as the two-state switch of video code 8 (r40::kSwitch); the
 * board gives it this meaning. */
constexpr uint32_t kFrameLines = bit(7);
constexpr Field kSource{8, 3}; /* sync source / transfer source bits */
constexpr uint32_t kMeasureRequest = bit(11);
constexpr uint32_t kRunSingle = bit(12);  /* transfer one frame, then stop */
constexpr uint32_t kRunRing = bit(13);    /* transfer field after field until cleared */
constexpr uint32_t kTwoField = bit(14);   /* frames of two fields, second at the field offset */
constexpr uint32_t kLineSelect = bit(15); /* three-wire select line (all types) */
constexpr Field kDecoderSetting{18, 7};   /* seven-bit decoder setting */
constexpr Field kLineCount{25, 2};        /* line-count setting */
constexpr uint32_t kSwitchHigh = bit(27);
constexpr uint32_t kLutAccess = bit(31); /* register 0x58 is the look-up-table port */
} // namespace ctlB

/* Register 0x40 as read: the status register (both families). */
namespace st {
constexpr uint32_t kParity = bit(0); /* which field of the frame is current */
/* The decoder has no sync on the selected input; the driver's signal
 * queries wait for it to clear (status::kSignalBusy). */
constexpr uint32_t kNotLocked = bit(1);
constexpr uint32_t kMeasureBusy = bit(2); /* measurement unit busy (signal state on 1011/1014) */
constexpr uint32_t kSignalB = bit(3);     /* signal state, family B and every unnamed type */
constexpr uint32_t kBusNoAck = bit(4);    /* decoder-bus data wire: 0 while the device acknowledges */
constexpr uint32_t kField = bit(5);       /* vertical blanking at the start of a field */
/* The signal is a 525-line one. The driver knows the bit only as the
 * answer of signal code 2 (status::kSignalFlag); the board gives it this
 * meaning. */
constexpr uint32_t kLines525 = bit(6);
constexpr uint32_t kHandshake = bit(7); /* measurement handshake */
constexpr uint32_t kBusy = bit(9);      /* a field is being transferred */
constexpr uint32_t kSignalA = bit(10);  /* signal state on 1010, 1012, 1013, 1021 */
constexpr Field kMeasurement{16, 16};   /* family B: the last measurement */
} // namespace st

/* Register 0x44. */
namespace r44 {
/* family A */
constexpr Field kAWidth{0, 8}; /* width / 4 */
constexpr Field kALines{8, 8}; /* line count / 4 */
constexpr uint32_t kAWindowLoad = bit(16);
constexpr uint32_t kAIrqEnable = bit(17);
constexpr uint32_t kAUpsideDown = bit(18);
/* Line count in frame lines: as 0x40 bit 7 on family B, the driver's
 * switch of video code 8 (r44::kASwitch). */
constexpr uint32_t kAFrameLines = bit(19);
constexpr Field kASkip{20, 12};         /* line skip / 4, two's complement: 1010, 1012, 1013, 1021 */
constexpr Field kASkip1011Bit11{22, 1}; /* 1011, 1014: bit 11 of the line skip (its sign) */
constexpr Field kASkip1011{23, 9};      /* 1011, 1014: bits 2-10 of the line skip */
/* family B */
constexpr Field kBHStart{0, 16};
constexpr Field kBWidth{16, 11};
} // namespace r44

/* Register 0x48. */
namespace r48 {
/* family A */
constexpr Field kAHStart{0, 8}; /* horizontal start / 4 */
constexpr Field kAVStart{8, 8}; /* vertical start / 4 (/ 2 on 1011, 1014) */
constexpr uint32_t kARun = bit(16);
/* Cleared by the driver with every change of the run state (its
 * r48::kARunSpare); the board does nothing with it, the trace shows it. */
constexpr uint32_t kAHold = bit(17);
constexpr uint32_t kAStopped = bit(18);
constexpr uint32_t kAMeasureRequest = bit(20);
constexpr uint32_t kARun1011 = bit(21);
/* family B */
constexpr Field kBVStart{0, 10};
constexpr Field kBLines{16, 10}; /* line count + 2 */
/* both: video input, on the types that select it here */
constexpr Field kInput{26, 2};
} // namespace r48

/* Register 0x4C. */
namespace r4c {
/* family B */
constexpr Field kBRange{0, 2};
constexpr Field kBLineLength{2, 9}; /* pixels per line / 4 */
constexpr Field kBSkip{16, 12};     /* line skip / 4, two's complement */
/* family A: 1010, 1013 */
constexpr Field kLineClass{0, 2};
constexpr uint32_t kScreenTarget1010 = bit(3); /* also 1012, 1021 */
constexpr Field kInput1010{7, 2};
/* family A: 1011, 1014 */
constexpr Field kInput1011{2, 2};
constexpr uint32_t kVStartBit9 = bit(4);
constexpr uint32_t kNotScreen1011 = bit(5);
constexpr Field kLineLength1011{8, 8};
/* family A: 1012, 1021 */
constexpr uint32_t kOrientation1012 = bit(2);
constexpr uint32_t kWidthBit10 = bit(4);
constexpr Field kLineLength1012{7, 9};
/* decoder-bus lines on 1010-1014 and 1224 */
constexpr uint32_t kBusClockBit5 = bit(5);
constexpr uint32_t kBusData = bit(6);
constexpr uint32_t kBusClockBit7 = bit(7);
/* all types */
constexpr uint32_t kDeferredFlag = bit(9); /* a flag the host sets, kept with the line length */
} // namespace r4c

/* Register 0x54. */
namespace r54 {
constexpr Field kHostWord{0, 16};   /* a word the host sets, kept with the line length */
constexpr Field kLineWords{16, 16}; /* bytes per line / 4 */
} // namespace r54

/* Register 0x58. */
namespace r58 {
constexpr Field kFieldOffset{0, 18};
constexpr Field kLutData{18, 8};         /* entry index, or one data byte */
constexpr uint32_t kLutStrobe = bit(26); /* 0: index write, 1: data write */
constexpr uint32_t kLutPrepare = bit(27);
} // namespace r58

} // namespace pcigrab::sim

#endif
