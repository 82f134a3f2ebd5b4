/* Element numbers of BoardInfo.videoParam and BoardInfo.captureParam: the
 * parameter code that each element answers to. */
#ifndef PCIGRAB_CORE_PARAM_INDEX_H
#define PCIGRAB_CORE_PARAM_INDEX_H

namespace pcigrab {

namespace vparam {
constexpr int kLevel2 = 2; /* level control 2, a byte per channel */
constexpr int kLevel3 = 3;
constexpr int kInput = 1;
constexpr int kPixelFormat = 6;
constexpr int kStandard = 7;    /* 0: 625 lines, 1: 525 lines, other: custom */
constexpr int kSwitch = 8;      /* low half 1: line figures halved in scan mode 0 */
constexpr int kScanOffsets = 9; /* vertical << 16 | horizontal */
constexpr int kActiveSize = 12; /* lines << 16 | pixels */
constexpr int kRangeCode = 13;
constexpr int kDecoderSetting = 14;   /* seven bits in 0x40 bits 18-24 */
constexpr int kLineCountSetting = 15; /* 0x40 bits 25-26 */
} // namespace vparam

namespace cparam {
constexpr int kHostFigure = 2;
constexpr int kScreenFormat = 3;
constexpr int kBufferFormat = 4;
constexpr int kOrientation = 7; /* family A: bit 0 to 0x4C bit 2, bit 1 upside down */
constexpr int kScanMode = 10;
constexpr int kLineLength = 11; /* total pixels per line */
constexpr int kLineCount = 12;  /* total lines per frame */
constexpr int kSyncSource = 13;
constexpr int kRegister54Word = 14; /* 0x40 bit 8 from the high half, 0x54 bits 0-15 from the low half */
constexpr int kDeferredFlag = 17;   /* codes 17 and 1000: 0x4C bit 9, written with the next write of 0x4C */
constexpr int kScreenOffsets = 21;  /* vertical << 16 | horizontal */
} // namespace cparam

} // namespace pcigrab

#endif
