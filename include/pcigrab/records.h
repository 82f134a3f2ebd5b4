/* Records shared between the driver and its host, byte for byte.
 *
 * Both sides are built against these layouts: every field sits at a fixed
 * offset, pointers are 32-bit, multi-byte values little-endian. The layout
 * checks at the end make any other build (a 64-bit one in particular) fail
 * to compile instead of running with shifted fields. */
#ifndef PCIGRAB_RECORDS_H
#define PCIGRAB_RECORDS_H

#include <stddef.h>
#include <stdint.h>

#include "pcigrab/board_types.h"

#if defined(__SIZEOF_POINTER__) && __SIZEOF_POINTER__ != 4
#error "pcigrab/records.h: the shared records hold 32-bit pointers: build for a 32-bit target (-m32)"
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct Rect {
    int32_t left;
    int32_t top;
    int32_t right;  /* exclusive */
    int32_t bottom; /* exclusive */
} Rect;

/* One capture target: display memory (screen) or a capture buffer. */
typedef struct TargetBlock {
    uint32_t baseAddress; /* 0: bus address of frame 0 */
    uint8_t reserved4[8];
    int32_t pitch; /* 12: bytes from one line to the next */
    uint8_t reserved16[2];
    int16_t lines;         /* 18: lines per frame */
    uint8_t bitsPerPixel;  /* 20 */
    uint8_t bytesPerPixel; /* 21 */
    int16_t formatCode;    /* 22 */
    Rect rect;             /* 24: destination rectangle inside a frame */
    uint8_t reserved40[8];
} TargetBlock;

/* Handed to the host's interrupt service by SetIRQNum. */
typedef struct TransferBlock {
    int16_t runMode;    /* 0: 0 idle, 1 single, 64 ring; cleared by the host */
    int16_t boardClass; /* 2 */
    int16_t irqNumber;  /* 4 */
    uint8_t interlaced; /* 6 */
    uint8_t reserved7;
    uint32_t statusAddress;   /* 8: config-mechanism-1 address of reg 0x40 */
    uint32_t startValue;      /* 12 */
    uint32_t runValue;        /* 16 */
    int32_t notifyA;          /* 20: set by the host */
    int32_t notifyB;          /* 24: set by the host */
    int16_t controlRegOffset; /* 28 */
    int16_t unitCode;         /* 30 */
    int16_t frameCount;       /* 32: counted by the host */
    uint8_t reserved34[2];
    int32_t frameTarget; /* 36 */
    int32_t frameIndex;  /* 40 */
    uint32_t address0;   /* 44 */
    uint32_t address1;   /* 48 */
    int32_t frameBytes;  /* 52 */
    uint8_t reserved56[2];
    int16_t auxRegOffset;     /* 58 */
    int16_t addressRegOffset; /* 60 */
    int16_t fieldsPerGrab;    /* 62 */
    uint8_t reserved64[4];
    uint32_t reg44Value;  /* 68 */
    int32_t fieldOffset;  /* 72 */
    int32_t currentFrame; /* 76: advanced by the host in ring mode */
    uint8_t reserved80[88];
} TransferBlock;

/* One entry of BoardInfo.blockList: a separate block for one frame. */
typedef struct BlockEntry {
    uint8_t reserved0[8];
    uint32_t address; /* 8: bus address of the frame */
    uint8_t reserved12[4];
} BlockEntry;

enum {
    kVideoParamCount = 45,
    kCaptureParamCount = 76,
    kBoardInfoSize = 1520, /* the driver touches nothing at or beyond this */
    kTransferBlockSize = 168,
};

/* Filled by the host for each board; the driver reads and writes only the
 * named fields. */
typedef struct BoardInfo {
    uint8_t reserved0[2];
    int16_t signature; /* 2: kBoardSignature */
    int32_t boardType; /* 4 */
    uint8_t reserved8[134];
    uint16_t pciLocation; /* 142: bits 0-4 device, 5-12 bus */
    uint8_t reserved144[4];
    uint32_t memoryBase; /* 148: BAR 0 */
    uint8_t reserved152[8];
    uint8_t irqNumber; /* 160 */
    uint8_t reserved161[19];
    uint32_t boardFlags; /* 180 */
    uint8_t optionBits;  /* 184 */
    uint8_t reserved185[83];
    uint16_t slotCode;    /* 268 */
    uint8_t captureBits;  /* 270 */
    uint8_t captureBytes; /* 271 */
    Rect sourceRect;      /* 272 */
    uint8_t reserved288[4];
    TargetBlock screenTarget; /* 292: target -1 */
    TargetBlock bufferTarget; /* 340: target 1 */
    uint8_t reserved388[252];
    int32_t videoParam[kVideoParamCount];     /* 640 */
    int32_t captureParam[kCaptureParamCount]; /* 820 */
    int32_t activeTarget;                     /* 1124 */
    int32_t framesDone;                       /* 1128 */
    uint8_t windowFlags;                      /* 1132 */
    uint8_t reserved1133[3];
    int16_t windowDirty;   /* 1136 */
    uint8_t acqMode;       /* 1138: 1 single, 255 continuous */
    uint8_t ringMode;      /* 1139: 64 ring */
    uint8_t halfFrameTime; /* 1140 */
    uint8_t reserved1141;
    int16_t frameTimeMs; /* 1142 */
    uint8_t reserved1144[8];
    int32_t ringStart; /* 1152 */
    uint8_t reserved1156[260];
    int32_t captureStartTick; /* 1416 */
    uint8_t reserved1420[44];
    int32_t firstFrameIndex; /* 1464 */
    uint32_t secondBase;     /* 1468 */
    uint8_t reserved1472[4];
    int32_t secondRegionFrames; /* 1476 */
    uint8_t reserved1480[4];
    int32_t blockSize;     /* 1484 */
    BlockEntry *blockList; /* 1488 */
    uint8_t reserved1492[4];
    TransferBlock *transfer; /* 1496 */
    uint8_t reserved1500;
    int8_t noWaitFlag; /* 1501 */
    uint8_t reserved1502[16];
    int16_t extSync; /* 1518 */
} BoardInfo;

/* Value of BoardInfo.signature that the driver accepts. */
#define PCIGRAB_BOARD_SIGNATURE 0x594C

/* Board type codes, kBoard1010 and so on: one for each type of the list in
 * board_types.h. */
#define PCIGRAB_BOARD_TYPE_ENUM(code, family, inputs, group, table) kBoard##code = code,
enum BoardTypeCode { PCIGRAB_BOARD_TYPES(PCIGRAB_BOARD_TYPE_ENUM) };
#undef PCIGRAB_BOARD_TYPE_ENUM

/* Target codes. */
enum TargetCode {
    kTargetScreen = -1,          /* display memory */
    kTargetBoard = 0,            /* the board's own window, sourceRect */
    kTargetBuffer = 1,           /* capture buffer in memory */
    kTargetContinuousFixed = -2, /* continuous into the buffer, fixed source */
    kTargetContinuousSync = -3,  /* continuous into the buffer, sync source */
};

/* Pixel format codes. */
enum PixelFormatCode {
    kFormatRgb24 = 1,
    kFormatRgb32 = 4,
    kFormatRgb24Alt = 12,
    kFormatRgb32Alt = 13,
    kFormatGrey8 = 14,
    kFormatGrey10 = 15,
};

enum AcquisitionMode { kAcqSingle = 1, kAcqContinuous = 255 };
enum { kRingMode = 64 };

#ifdef __cplusplus
} /* extern "C" */
#endif

/* The layout checks, in C++ and in C alike. C11 and later have
 * _Static_assert; GCC and Clang take it in C99 as well (marked as an
 * extension, so -pedantic stays quiet); any other C99 compiler gets an array
 * of negative size whose name says what is wrong. */
#if defined(__cplusplus)
#define PCIGRAB_CHECK(cond, msg) static_assert(cond, msg)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define PCIGRAB_CHECK(cond, msg) _Static_assert(cond, msg)
#elif defined(__GNUC__)
#define PCIGRAB_CHECK(cond, msg) __extension__ _Static_assert(cond, msg)
#else
#define PCIGRAB_CHECK_NAME2(line) pcigrab_records_need_a_32_bit_build_##line
#define PCIGRAB_CHECK_NAME(line) PCIGRAB_CHECK_NAME2(line)
#define PCIGRAB_CHECK(cond, msg) typedef char PCIGRAB_CHECK_NAME(__LINE__)[(cond) ? 1 : -1]
#endif

PCIGRAB_CHECK(sizeof(void *) == 4, "the shared records hold 32-bit pointers: build for a 32-bit target (-m32)");

#define PCIGRAB_AT(type, field, off)                                                                                   \
    PCIGRAB_CHECK(offsetof(type, field) == (off), #type "." #field " must sit at " #off ": build for a 32-bit target")

PCIGRAB_AT(Rect, right, 8);
PCIGRAB_CHECK(sizeof(Rect) == 16, "Rect is four int32");

PCIGRAB_AT(TargetBlock, pitch, 12);
PCIGRAB_AT(TargetBlock, lines, 18);
PCIGRAB_AT(TargetBlock, bitsPerPixel, 20);
PCIGRAB_AT(TargetBlock, bytesPerPixel, 21);
PCIGRAB_AT(TargetBlock, formatCode, 22);
PCIGRAB_AT(TargetBlock, rect, 24);
PCIGRAB_CHECK(sizeof(TargetBlock) == 48, "TargetBlock is 48 bytes");

PCIGRAB_AT(TransferBlock, boardClass, 2);
PCIGRAB_AT(TransferBlock, irqNumber, 4);
PCIGRAB_AT(TransferBlock, interlaced, 6);
PCIGRAB_AT(TransferBlock, statusAddress, 8);
PCIGRAB_AT(TransferBlock, startValue, 12);
PCIGRAB_AT(TransferBlock, runValue, 16);
PCIGRAB_AT(TransferBlock, notifyA, 20);
PCIGRAB_AT(TransferBlock, notifyB, 24);
PCIGRAB_AT(TransferBlock, controlRegOffset, 28);
PCIGRAB_AT(TransferBlock, unitCode, 30);
PCIGRAB_AT(TransferBlock, frameCount, 32);
PCIGRAB_AT(TransferBlock, frameTarget, 36);
PCIGRAB_AT(TransferBlock, frameIndex, 40);
PCIGRAB_AT(TransferBlock, address0, 44);
PCIGRAB_AT(TransferBlock, address1, 48);
PCIGRAB_AT(TransferBlock, frameBytes, 52);
PCIGRAB_AT(TransferBlock, auxRegOffset, 58);
PCIGRAB_AT(TransferBlock, addressRegOffset, 60);
PCIGRAB_AT(TransferBlock, fieldsPerGrab, 62);
PCIGRAB_AT(TransferBlock, reg44Value, 68);
PCIGRAB_AT(TransferBlock, fieldOffset, 72);
PCIGRAB_AT(TransferBlock, currentFrame, 76);
PCIGRAB_CHECK(sizeof(TransferBlock) == kTransferBlockSize, "TransferBlock is 168 bytes");

PCIGRAB_AT(BlockEntry, address, 8);
PCIGRAB_CHECK(sizeof(BlockEntry) == 16, "block list entries are 16 bytes");

PCIGRAB_AT(BoardInfo, signature, 2);
PCIGRAB_AT(BoardInfo, boardType, 4);
PCIGRAB_AT(BoardInfo, pciLocation, 142);
PCIGRAB_AT(BoardInfo, memoryBase, 148);
PCIGRAB_AT(BoardInfo, irqNumber, 160);
PCIGRAB_AT(BoardInfo, boardFlags, 180);
PCIGRAB_AT(BoardInfo, optionBits, 184);
PCIGRAB_AT(BoardInfo, slotCode, 268);
PCIGRAB_AT(BoardInfo, captureBits, 270);
PCIGRAB_AT(BoardInfo, captureBytes, 271);
PCIGRAB_AT(BoardInfo, sourceRect, 272);
PCIGRAB_AT(BoardInfo, screenTarget, 292);
PCIGRAB_AT(BoardInfo, bufferTarget, 340);
PCIGRAB_AT(BoardInfo, videoParam, 640);
PCIGRAB_AT(BoardInfo, captureParam, 820);
PCIGRAB_AT(BoardInfo, activeTarget, 1124);
PCIGRAB_AT(BoardInfo, framesDone, 1128);
PCIGRAB_AT(BoardInfo, windowFlags, 1132);
PCIGRAB_AT(BoardInfo, windowDirty, 1136);
PCIGRAB_AT(BoardInfo, acqMode, 1138);
PCIGRAB_AT(BoardInfo, ringMode, 1139);
PCIGRAB_AT(BoardInfo, halfFrameTime, 1140);
PCIGRAB_AT(BoardInfo, frameTimeMs, 1142);
PCIGRAB_AT(BoardInfo, ringStart, 1152);
PCIGRAB_AT(BoardInfo, captureStartTick, 1416);
PCIGRAB_AT(BoardInfo, firstFrameIndex, 1464);
PCIGRAB_AT(BoardInfo, secondBase, 1468);
PCIGRAB_AT(BoardInfo, secondRegionFrames, 1476);
PCIGRAB_AT(BoardInfo, blockSize, 1484);
PCIGRAB_AT(BoardInfo, blockList, 1488);
PCIGRAB_AT(BoardInfo, transfer, 1496);
PCIGRAB_AT(BoardInfo, noWaitFlag, 1501);
PCIGRAB_AT(BoardInfo, extSync, 1518);
PCIGRAB_CHECK(sizeof(BoardInfo) == kBoardInfoSize, "BoardInfo ends at 1520");

#undef PCIGRAB_AT

#endif /* PCIGRAB_RECORDS_H */
