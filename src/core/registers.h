/* The board's registers and their bits, named once.
 *
 * Seven 32-bit device registers sit in PCI configuration space at 0x40 to
 * 0x58. Reading 0x40 returns the status register, never what was written,
 * so every register is kept in a shadow and written whole. Family A and
 * family B boards give most registers different meanings; both layouts are
 * listed here, the family in the name. */
#ifndef PCIGRAB_CORE_REGISTERS_H
#define PCIGRAB_CORE_REGISTERS_H

#include <cstdint>

#include "pcigrab/bit_field.h"

namespace pcigrab {

/* Index of a device register's shadow; offset = 0x40 + 4 * index. */
enum class Reg : uint8_t { R40, R44, R48, R4C, R50, R54, R58 };

constexpr uint16_t regOffset(Reg r)
{
    return static_cast<uint16_t>(0x40 + 4 * static_cast<unsigned>(r));
}

/* Standard PCI header registers written at open. */
constexpr uint16_t kPciCommand = 0x04;
constexpr uint16_t kPciCacheLatency = 0x0C;
constexpr uint16_t kPciBar0 = 0x10;
constexpr uint32_t kPciCommandMemory = 1u << 1;
constexpr uint32_t kPciCommandBusMaster = 1u << 2;
constexpr uint32_t kPciLatency248 = 0x0000F800;

constexpr uint32_t setBit(uint32_t word, uint32_t b, bool on)
{
    return on ? (word | b) : (word & ~b);
}

/* Register 0x40 as written, family B: acquisition control. On family A the
 * whole register is the frame start address. */
namespace r40 {
constexpr uint32_t kLineData = bit(0);  /* serial data line, family B */
constexpr uint32_t kLineClock = bit(1); /* serial clock line, family B */
constexpr uint32_t kToMemory = bit(2);  /* board writes video to memory */
constexpr uint32_t kIrqEnable = bit(3);
constexpr uint32_t kColour3Bytes = bit(4); /* with kColour: 3 bytes, else 4 */
constexpr uint32_t kScreenTarget = bit(5);
constexpr uint32_t kColour = bit(6); /* 3- or 4-byte pixel formats */
constexpr uint32_t kSwitch = bit(7); /* video code 8 */
constexpr Field kSource{8, 3};       /* sync source */
constexpr uint32_t kSource8 = bit(8);
constexpr uint32_t kSource9 = bit(9);
constexpr uint32_t kSource10 = bit(10);
constexpr uint32_t kRegister54Flag = bit(8); /* capture code 14, high half nonzero */
constexpr uint32_t kMeasureRequest = bit(11);
constexpr uint32_t kRunSingle = bit(12);
constexpr uint32_t kRunRing = bit(13);
constexpr uint32_t kTwoField = bit(14);
constexpr uint32_t kLineSelect = bit(15); /* three-wire port select line */
constexpr Field kDecoderSetting{18, 7};   /* video code 14: seven-bit decoder setting */
constexpr Field kLineCount{25, 2};        /* video code 15 */
constexpr uint32_t kLineCount25 = bit(25);
constexpr uint32_t kLineCount26 = bit(26);
constexpr uint32_t kSwitchHigh = bit(27); /* video code 8, bit 16 of value */
constexpr uint32_t kLutAccess = bit(31);
/* Base configuration put into the shadow at open: bits 2, 5, 7, 10, 15, 18-24. */
constexpr uint32_t kResetShadow = 0x01FC84A4;
/* The control value the host's interrupt service runs a family B board with. */
constexpr uint32_t kFamilyBRunValue = 0x01FCE4AE;
} // namespace r40

/* Register 0x40 as read: the status register. */
namespace status {
constexpr uint32_t kParity = bit(0);
constexpr uint32_t kSignalBusy = bit(1);  /* signal queries wait for 0 */
constexpr uint32_t kMeasureBusy = bit(2); /* measurement waits for 0; state on 1011/1014 */
constexpr uint32_t kSignalB = bit(3);     /* signal state, family B */
constexpr uint32_t kBusNoAck = bit(4);    /* 0 while the bus device acknowledges */
constexpr uint32_t kField = bit(5);
constexpr uint32_t kSignalFlag = bit(6); /* answer of signal code 2 */
constexpr uint32_t kHandshake = bit(7);  /* measurement handshake */
constexpr uint32_t kBusy = bit(9);       /* transfer not finished */
constexpr uint32_t kSignalA = bit(10);   /* signal state on 1010, 1012, 1013, 1021 */
constexpr Field kMeasurement{16, 16};
} // namespace status

/* Register 0x44. */
namespace r44 {
/* family A */
constexpr Field kAWidth{0, 8}; /* width / 4 */
constexpr Field kALines{8, 8}; /* line count / 4 */
constexpr uint32_t kAWindowLoad = bit(16);
constexpr uint32_t kAIrqEnable = bit(17);
constexpr uint32_t kAUpsideDown = bit(18);
constexpr uint32_t kASwitch = bit(19);    /* video code 8; cleared for a measurement */
constexpr Field kASkip{20, 12};           /* line skip / 4, types 1010, 1012, 1013, 1021 */
constexpr uint32_t kASkipBit11 = bit(22); /* types 1011, 1014 */
constexpr Field kASkip1011Bit11{22, 1};   /* line skip bit 11 as a field, types 1011, 1014 */
constexpr Field kASkip1011{23, 9};        /* line skip bits 2-10, types 1011, 1014 */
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
constexpr uint32_t kARunSpare = bit(17); /* cleared with every change of the run state */
constexpr uint32_t kAStopped = bit(18);
constexpr uint32_t kAMeasureRequest = bit(20);
constexpr uint32_t kARun1011 = bit(21); /* types 1011, 1014 while running */
/* family B */
constexpr Field kBVStart{0, 10};
constexpr Field kBLines{16, 10}; /* line count + 2 */
/* both: video input on the types that select it here */
constexpr Field kInput{26, 2};
} // namespace r48

/* Register 0x4C. */
namespace r4c {
/* family B */
constexpr Field kBRange{0, 2};
constexpr Field kBLineLength{2, 9}; /* pixel count bits 2-10, in place */
constexpr uint32_t kBLineLengthMask = 0x7FC;
constexpr Field kBSkip{16, 12}; /* line skip / 4 */
/* types 1010, 1013 */
constexpr Field kLineClass{0, 2};
constexpr uint32_t kScreenTarget1010 = bit(3); /* also 1012, 1021 */
constexpr uint32_t kBusClockBit5 = bit(5);     /* decoder-bus clock: 1010, 1012, 1013, 1224 */
constexpr uint32_t kBusData = bit(6);          /* decoder-bus data: 1010-1014, 1224 */
constexpr Field kInput1010{7, 2};
/* types 1011, 1014 */
constexpr Field kInput1011{2, 2};
constexpr Field kLineLength1011{8, 8}; /* pixel count bits 2-9 */
constexpr uint32_t kVStartBit9 = bit(4);
constexpr uint32_t kNotScreen1011 = bit(5); /* 0 for the screen target */
constexpr uint32_t kBusClockBit7 = bit(7);  /* decoder-bus clock: 1011, 1014 */
/* types 1012, 1021 */
constexpr uint32_t kOrientation1012 = bit(2);
constexpr uint32_t kWidthBit10 = bit(4);
constexpr Field kLineLength1012{7, 9}; /* pixel count bits 2-10 */
/* all types */
constexpr uint32_t kDeferredFlag = bit(9); /* capture codes 17 and 1000 */
} // namespace r4c

/* Register 0x54. */
namespace r54 {
constexpr Field kRegister54Word{0, 16}; /* capture code 14, low half */
constexpr Field kLineWords{16, 16};     /* line length in 32-bit words */
} // namespace r54

/* Register 0x58. */
namespace r58 {
constexpr Field kFieldOffset{0, 18};
constexpr uint32_t kKeepMask = 0x0003FFFF; /* bits the table port leaves alone */
constexpr Field kLutData{18, 8};
constexpr uint32_t kLutStrobe = bit(26);
constexpr uint32_t kLutPrepare = bit(27);
constexpr uint32_t kLutDataMask = 0x03FFFFFF; /* index write keeps bits 0-25 */
constexpr uint32_t kLutIdentityPrepare = 0x0BFC0000;
} // namespace r58

} // namespace pcigrab

#endif
