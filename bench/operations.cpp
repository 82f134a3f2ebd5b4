/* The measured operations and the register accesses that each needs.
 *
 * The counts are built from the steps of each operation, on a board that
 * answers at once (operations.h). They are upper bounds: an operation that
 * writes a register only when its value changes is allowed the write. */
#include "operations.h"

#include <cstring>

#include "capture/capture.h"

namespace bench {

namespace {

/* Opening: the PCI command word is read, set and written back, then the
 * latency word and base address register 0 are written. */
constexpr uint32_t kHeaderReads = 1;
constexpr uint32_t kHeaderWrites = 3;
/* The seven device registers are cleared. */
constexpr uint32_t kResetWrites = 7;
/* The board's own pixel format: one write of 0x40 (the capture status that
 * comes first reads nothing on an idle board). */
constexpr uint32_t kFormatWrites = 1;
/* The identity table: 0x40 opens the table, 0x58 is prepared. */
constexpr uint32_t kIdentityPrepareWrites = 2;
/* A full table: an index write and three data writes for each of the 256
 * entries, and 0x40 before and after. */
constexpr uint32_t kTableWrites = 4 * 256 + 2;
/* The table waits for the field bit to fall, then to rise. With a field bit
 * that changes at every read the fall is seen within two reads and the
 * rise at the next one. */
constexpr uint32_t kFieldWindowReads = 3;
/* The poll calibration reads until the tick has moved more than one frame
 * period; the tick moves one millisecond per read here. */
constexpr uint32_t kCalibrationReads = kFrameTimeMs + 1;

constexpr Required kOpen{kHeaderReads, kHeaderWrites + kResetWrites + kFormatWrites + kIdentityPrepareWrites,
                         kCalibrationReads};
constexpr Required kOpenWithTable{kOpen.reads, kOpen.writes + kTableWrites, kCalibrationReads + kFieldWindowReads};

/* A level on the decoder bus: the opening sequence (4 levels), three bytes of
 * 8 bits (data, clock high, clock low) plus the released data line and the
 * ninth clock (2 levels), and the closing sequence (3 levels); every level is
 * written twice. One acknowledge read per byte when the device answers. */
constexpr uint32_t kByteLevels = 8 * 3 + 1 + 2;
constexpr uint32_t kDecoderBusWrites = 2 * (4 + 3 * kByteLevels + 3);
static_assert(kDecoderBusWrites == 176, "an acknowledged level write is 176 line writes");
constexpr uint32_t kDecoderBusAckReads = 3;
/* A level on the three-wire port: select low, ten bits of three levels
 * (data, clock low, clock high), select high; every level twice. */
constexpr uint32_t kThreeWireWrites = 2 * (1 + 10 * 3 + 1);
static_assert(kThreeWireWrites == 64, "a three-wire level write is 64 line writes");

/* The acquisition window: 0x54, 0x44 and 0x48 on family B; 0x44 and 0x48
 * on family A, and on 1012 and 1021 0x4C before them when the width's bit 10
 * has changed. */
constexpr uint32_t kWindowWritesB = 3;
constexpr uint32_t kWindowWritesA = 2;
constexpr uint32_t kWindowWrites1012 = 3;
/* The target address: 0x50, 0x58, 0x4C and 0x54 on every call on family B;
 * on family A 0x40 and 0x44 when they change, and 0x4C on 1012 and 1021
 * when the orientation bit changes. */
constexpr uint32_t kAddressWritesB = 4;
constexpr uint32_t kAddressWritesA = 2;
constexpr uint32_t kAddressWrites1012 = 3;
/* The line length: one write of 0x4C, then the window. */
constexpr uint32_t kLineLengthWrites = 1;

/* A run of k waits for alternating levels of the field bit ends within
 * k + 1 reads: the first within two, each later one at the next read. The
 * frame start waits for two levels on family A and one on family B, and one
 * more pair when the frame begins on the other field. */
constexpr uint32_t kFrameStartReadsA = 4 + 1;
constexpr uint32_t kFrameStartReadsB = 3 + 1;

/* A capture start: on family A with the window reprogrammed, 0x48 and 0x4C
 * (1011 and 1014 also 0x44) before the window, 0x44 and 0x48 to start; the
 * poll that finds the end writes 0x44, 0x48 and 0x44. On family B one write
 * of 0x40 starts, and the end changes only the shadow; with a poll budget
 * below 2000 the polls go by the clock and read nothing. */
constexpr uint32_t kStartPrepareWritesA = 2;
constexpr uint32_t kStartPrepareWrites1011 = 3;
constexpr uint32_t kStartWritesA = 2;
constexpr uint32_t kRetireWritesA = 3;
constexpr uint32_t kStartWritesB = 1;
/* Type 1060 writes 0x40 for the sync source when its bits change. */
constexpr uint32_t kSyncSourceWrites = 1;
constexpr uint32_t kPollBound = 1000000; /* polls of one acquisition, a bound for safety */

Required cycleA(uint32_t prepare, uint32_t window, uint32_t address)
{
    return {0, prepare + window + address + kStartWritesA + kRetireWritesA, kFrameStartReadsA};
}

void openBoard(Board &b)
{
    b.info->transfer = nullptr; /* the previous context's block is gone */
    b.ctx = InitImageBoard(b.info);
    ExitImageBoard(b.ctx);
    b.ctx = nullptr;
}

int32_t alternate(int iteration, int32_t even, int32_t odd)
{
    return (iteration & 1) ? odd : even;
}

Operation open(int32_t type, const std::string &what, Required required)
{
    return {"open", "open and close " + what, type, true, [](Board &b, int) { openBoard(b); }, required};
}

Operation video(int32_t type, int32_t code, int32_t even, int32_t odd, const std::string &what, Required required)
{
    return {"video",
            "SetVideoParam " + std::to_string(code) + " " + what,
            type,
            false,
            [=](Board &b, int i) { SetVideoParam(b.ctx, code, alternate(i, even, odd)); },
            required};
}

Operation capture(int32_t type, int32_t code, int32_t even, int32_t odd, const std::string &what, Required required)
{
    return {"capture",
            "SetCaptureParam " + std::to_string(code) + " " + what,
            type,
            false,
            [=](Board &b, int i) { SetCaptureParam(b.ctx, code, alternate(i, even, odd)); },
            required};
}

Operation window(int32_t type, const std::string &layout, Required required)
{
    return {"window",
            "ProgramWindow, layout " + layout,
            type,
            false,
            [](Board &b, int i) {
                /* A line long enough for widths past 1024, so that bit 10 of
                 * the width changes between calls. */
                b.info->sourceRect = Rect{0, 0, 1200, 576};
                b.info->captureParam[11] = 1400;
                b.info->bufferTarget.rect = (i & 1) ? Rect{0, 0, 640, 480} : Rect{0, 0, 1100, 576};
                pcigrab::ProgramWindow(b.ctx, kTargetBuffer);
            },
            required};
}

Operation address(int32_t type, const std::string &layout, Required required)
{
    return {"address",
            "ProgramTargetAddress, layout " + layout,
            type,
            false,
            [](Board &b, int i) {
                /* Another frame, and on family A the picture turned over and
                 * the orientation bit flipped, so that every register the
                 * layout has changes. */
                b.info->captureParam[7] = (i & 1) ? 3 : 0;
                pcigrab::ProgramTargetAddress(b.ctx, &b.info->bufferTarget, i & 1);
            },
            required};
}

/* A single acquisition into the buffer with the window reprogrammed, polled
 * until the board reports it complete. */
Operation cycle(int32_t type, const std::string &what, Required required)
{
    return {"cycle",
            "capture cycle " + what,
            type,
            false,
            [](Board &b, int i) {
                b.info->windowDirty = 1;
                b.info->acqMode = kAcqSingle;
                CaptureSingleTo(b.ctx, kTargetBuffer, i & 1);
                for (uint32_t n = 0; n < kPollBound && GetCaptureStatus(b.ctx) == 1; ++n)
                    if (b.betweenPolls)
                        b.betweenPolls();
            },
            required};
}

Operation tableLoad(int32_t type)
{
    static uint8_t table[256 * 3];
    for (int i = 0; i < 256 * 3; ++i)
        table[i] = static_cast<uint8_t>(255 - i / 3);
    return {
        "lut", "FillOutLUT full table " + std::to_string(type),         type,
        false, [](Board &b, int) { FillOutLUT(b.ctx, table, 0, 256); }, Required{0, kTableWrites, kFieldWindowReads}};
}

Operation tableReadBack(int32_t type)
{
    static uint8_t table[256 * 3];
    return {"lut", "FillOutLUT read-back " + std::to_string(type),           type,
            false, [](Board &b, int) { FillOutLUT(b.ctx, table, 0, -256); }, Required{0, 2, kFieldWindowReads}};
}

std::vector<Operation> makeOperations()
{
    std::vector<Operation> ops;
    ops.push_back(open(kBoard1010, "1010 (family A)", kOpen));
    ops.push_back(open(kBoard1012, "1012 (family A)", kOpen));
    ops.push_back(open(kBoard1022, "1022 (family B)", kOpen));
    ops.push_back(open(kBoard1030, "1030 (family B)", kOpen));
    ops.push_back(open(kBoard1040, "1040 (table)", kOpenWithTable));
    ops.push_back(open(kBoard1060, "1060 (table)", kOpenWithTable));

    ops.push_back(video(kBoard1022, 0, 0, 0, "reset, 1022", {0, kFormatWrites + kIdentityPrepareWrites}));
    ops.push_back(video(kBoard1040, 0, 0, 0, "reset, 1040",
                        {0, kFormatWrites + kIdentityPrepareWrites + kTableWrites, kFieldWindowReads}));
    ops.push_back(video(kBoard1010, 1, 0, 1, "input, 1010", {0, 1}));
    ops.push_back(video(kBoard1012, 1, 0, 1, "input, 1012", {0, 0}));
    ops.push_back(video(kBoard1022, 1, 0, 1, "input, 1022", {0, 1}));
    ops.push_back(
        video(kBoard1012, 2, 0x40, 0x80, "level, decoder bus 1012", {0, kDecoderBusWrites, kDecoderBusAckReads}));
    ops.push_back(video(kBoard3012, 2, 0x40, 0x80, "level, decoder bus 3012", {0, kDecoderBusWrites}));
    ops.push_back(video(kBoard1022, 2, 0x40, 0x80, "level, three-wire 1022", {0, kThreeWireWrites}));
    ops.push_back(video(kBoard1030, 3, 0x40, 0x80, "level, three-wire 1030", {0, kThreeWireWrites}));
    ops.push_back(video(kBoard1022, 6, kFormatGrey8, kFormatRgb24, "pixel format, 1022", {0, kFormatWrites}));
    ops.push_back(video(kBoard1010, 7, 0, 1, "standard, 1010", {0, kLineLengthWrites + kWindowWritesA}));
    ops.push_back(video(kBoard1012, 7, 0, 1, "standard, 1012", {0, kLineLengthWrites + kWindowWrites1012}));
    ops.push_back(video(kBoard1022, 7, 0, 1, "standard, 1022", {0, kLineLengthWrites + kWindowWritesB}));
    ops.push_back(video(kBoard1010, 8, 0, 1, "switch, 1010", {0, 1}));
    ops.push_back(video(kBoard1022, 8, 0, 1, "switch, 1022", {0, 1}));
    ops.push_back(video(kBoard1010, 9, 0x000C0093, 0x000D0094, "scan offsets, 1010", {0, kWindowWritesA}));
    ops.push_back(video(kBoard1022, 9, 0x0023009C, 0x0024009D, "scan offsets, 1022", {0, kWindowWritesB}));
    ops.push_back(video(kBoard1022, 13, 0, 1, "range code, 1022", {0, 1}));
    ops.push_back(video(kBoard1030, 14, 100, 118, "seven-bit setting, 1030", {0, 1}));
    ops.push_back(video(kBoard1030, 15, 625, 525, "line-count setting, 1030", {0, 1}));

    ops.push_back(capture(kBoard1022, 0, 0, 0, "reset, 1022", {0, 0}));
    ops.push_back(capture(kBoard1022, 4, kFormatGrey8, kFormatRgb24, "buffer format, 1022", {0, 0}));
    ops.push_back(capture(kBoard1010, 10, 1, 0, "scan mode, 1010", {0, kLineLengthWrites + kWindowWritesA + 1}));
    ops.push_back(capture(kBoard1022, 10, 1, 0, "scan mode, 1022", {0, kLineLengthWrites + kWindowWritesB + 1}));
    ops.push_back(capture(kBoard1010, 11, 945, 944, "line length, 1010", {0, kLineLengthWrites + kWindowWritesA}));
    ops.push_back(capture(kBoard1022, 11, 945, 944, "line length, 1022", {0, kLineLengthWrites + kWindowWritesB}));
    ops.push_back(capture(kBoard1060, 13, 1, 2, "sync source, 1060", {0, kSyncSourceWrites}));
    ops.push_back(capture(kBoard1030, 14, 0x10005, 5, "0x40 bit 8 and 0x54, 1030", {0, 2}));
    ops.push_back(capture(kBoard1010, 17, 0, 1, "0x4C bit 9, 1010", {0, 1}));

    ops.push_back(tableLoad(kBoard1040));
    ops.push_back(tableLoad(kBoard1060));
    ops.push_back(tableReadBack(kBoard1040));

    ops.push_back(window(kBoard1010, "1010/1013", {0, kWindowWritesA}));
    ops.push_back(window(kBoard1012, "1012/1021", {0, kWindowWrites1012}));
    ops.push_back(window(kBoard1011, "1011/1014", {0, kWindowWritesA}));
    ops.push_back(window(kBoard1022, "family B", {0, kWindowWritesB}));

    ops.push_back(address(kBoard1010, "1010/1013", {0, kAddressWritesA}));
    ops.push_back(address(kBoard1012, "1012/1021", {0, kAddressWrites1012}));
    ops.push_back(address(kBoard1011, "1011/1014", {0, kAddressWritesA}));
    ops.push_back(address(kBoard1022, "family B", {0, kAddressWritesB}));

    ops.push_back(cycle(kBoard1010, "1010 (family A)", cycleA(kStartPrepareWritesA, kWindowWritesA, kAddressWritesA)));
    ops.push_back(
        cycle(kBoard1012, "1012 (family A)", cycleA(kStartPrepareWritesA, kWindowWrites1012, kAddressWrites1012)));
    ops.push_back(
        cycle(kBoard1011, "1011 (family A)", cycleA(kStartPrepareWrites1011, kWindowWritesA, kAddressWritesA)));
    ops.push_back(
        cycle(kBoard1022, "1022 (family B)", {0, kWindowWritesB + kAddressWritesB + kStartWritesB, kFrameStartReadsB}));
    ops.push_back(cycle(kBoard1060, "1060 (family B)",
                        {0, kSyncSourceWrites + kWindowWritesB + kAddressWritesB + kStartWritesB, kFrameStartReadsB}));
    return ops;
}

} // namespace

const std::vector<Operation> &operations()
{
    static const std::vector<Operation> ops = makeOperations();
    return ops;
}

const Operation *findOperation(const std::string &name)
{
    for (const Operation &op : operations())
        if (op.name == name)
            return &op;
    return nullptr;
}

BoardInfo makeBoard(int32_t type)
{
    BoardInfo b;
    std::memset(&b, 0, sizeof b);
    b.signature = PCIGRAB_BOARD_SIGNATURE;
    b.boardType = type;
    b.pciLocation = kPciLocation;
    b.memoryBase = 0xE0000000;
    b.irqNumber = 11;
    b.frameTimeMs = kFrameTimeMs;
    b.acqMode = kAcqSingle;
    b.activeTarget = kTargetBuffer;
    b.bufferTarget.baseAddress = 0x10000000;
    b.bufferTarget.pitch = 768 * 4;
    b.bufferTarget.lines = 576;
    /* Frames 0 to 3 lie one after the other from the buffer's base. */
    b.secondRegionFrames = 4;
    b.screenTarget.baseAddress = 0x20000000;
    b.screenTarget.pitch = 768 * 4;
    b.screenTarget.lines = 576;
    return b;
}

} // namespace bench
