/* `pcigrab-sim info`: opens a board and prints what the driver set up: the
 * video and capture parameters, the pixel figures of the three targets,
 * the rectangles and the device registers as the board holds them. */
#include <cinttypes>
#include <cstdio>
#include <string>

#include "board_checks.h"
#include "board_fields.h"
#include "board_session.h"
#include "cli_error.h"
#include "command_line.h"
#include "commands.h"
#include "option_values.h"
#include "output_file.h"
#include "run_record.h"

namespace pcigrab::cli {

namespace {

// One line of a parameter listing. index is the place in the driver's array, not in the table, so
// rows may skip entries; show picks how the value is written.
struct ParamRow {
    int index;
    const char *meaning;
    enum Show { Plain, Hex, Halves, Size } show;
};

// printParams reads the array at each index without a bounds check, so an index added here must
// exist in videoParam, and one added to the next table in captureParam.
constexpr ParamRow kVideoRows[] = {
    {1, "video input", ParamRow::Hex},
    {2, "level control 2 (a byte per channel)", ParamRow::Hex},
    {3, "level control 3 (a byte per channel)", ParamRow::Hex},
    {6, "pixel format of the board", ParamRow::Plain},
    {7, "video standard (0: 625 lines, 1: 525)", ParamRow::Plain},
    {8, "two-state switch", ParamRow::Plain},
    {9, "scan offsets (x, y)", ParamRow::Halves},
    {12, "active size", ParamRow::Size},
    {13, "range code", ParamRow::Plain},
    {14, "seven-bit setting", ParamRow::Plain},
    {15, "line-count setting", ParamRow::Plain},
    {19, "constant for the host", ParamRow::Hex},
};

constexpr ParamRow kCaptureRows[] = {
    {1, "grabs less one", ParamRow::Plain},
    {2, "fixed figure", ParamRow::Plain},
    {3, "pixel format of the screen target", ParamRow::Plain},
    {4, "pixel format of the buffer target", ParamRow::Plain},
    {5, "second format (1060)", ParamRow::Plain},
    {7, "orientation flags", ParamRow::Plain},
    {10, "scan mode", ParamRow::Plain},
    {11, "pixels per line", ParamRow::Plain},
    {12, "lines per frame", ParamRow::Plain},
    {13, "sync source", ParamRow::Plain},
    {14, "value of code 14", ParamRow::Hex},
    {17, "flag of codes 17 and 1000", ParamRow::Plain},
    {21, "screen offsets (x, y)", ParamRow::Halves},
};

// Halves and Size take the low 16 bits first and the high 16 bits second: 0x02400300 shown as Size
// gives "768 x 576 (0x02400300)". They work on the unsigned copy, so the shift brings in no sign
// bits and -1 shown as Halves gives 65535 twice.
std::string show(int32_t v, ParamRow::Show how)
{
    char s[64];
    uint32_t u = static_cast<uint32_t>(v);
    switch (how) {
    case ParamRow::Hex:
        std::snprintf(s, sizeof s, "%" PRId32 " (0x%08" PRIX32 ")", v, u);
        break;
    case ParamRow::Halves:
        std::snprintf(s, sizeof s, "%" PRIu32 ", %" PRIu32 " (0x%08" PRIX32 ")", u & 0xFFFF, u >> 16, u);
        break;
    case ParamRow::Size:
        std::snprintf(s, sizeof s, "%" PRIu32 " x %" PRIu32 " (0x%08" PRIX32 ")", u & 0xFFFF, u >> 16, u);
        break;
    default:
        std::snprintf(s, sizeof s, "%" PRId32, v);
        break;
    }
    return s;
}

// values is the whole driver array and rows the selection from it; n counts the rows, not the
// values.
void printParams(const char *title, const char *array, const int32_t *values, const ParamRow *rows, size_t n)
{
    std::printf("\n%s\n", title);
    for (size_t i = 0; i < n; ++i) {
        std::string name = std::string(array) + "[" + std::to_string(rows[i].index) + "]";
        std::printf("  %-17s %-38s %s\n", name.c_str(), rows[i].meaning,
                    show(values[rows[i].index], rows[i].show).c_str());
    }
}

void printTarget(const char *name, uint32_t code, uint32_t bits, uint32_t bytes)
{
    std::printf("  %-20s format %-3u %-7s %2u bits in %u byte%s\n", name, code, formatName(static_cast<int32_t>(code)),
                bits, bytes, bytes == 1 ? "" : "s");
}

} // namespace

void printBoard(BoardSession &session, int32_t type);

// The type, picture and faults are checked before the session is built, so bad input leaves by
// exception with no board opened.
int runInfo(const GlobalOptions &global, const InfoOptions &options)
{
    int32_t type = parseBoardType(options.board.type);
    checkPicture(options.board.picture);
    checkFaults(options.board.faults);
    OutputSet outputs;
    if (!global.tracePath.empty())
        outputs.add(global.tracePath, "trace");
    if (!global.vcdPath.empty())
        outputs.add(global.vcdPath, "waveform");

    BoardSession session(sessionConfigFor(global, options.board, type));
    RunRecord record(global, session);
    // The opening happens inside the record, so a refused board still gets its trace and waveform,
    // ending with "run failed: " and this message. The empty string returned at the end stands for
    // a run that went well.
    record.run([&] {
        if (!session.open())
            throw std::runtime_error("InitImageBoard refused the virtual board");
        // Reads the parameters and registers while the board is still open, so it has to stay
        // ahead of close().
        printBoard(session, type);
        session.close();
        return std::string();
    });
    // Comes after record.run because the trace and waveform are written there; a failed run leaves
    // by exception and does not get here.
    syncOutputs();
    return 0;
}

void printBoard(BoardSession &session, int32_t type)
{
    const BoardInfo &b = session.board();

    // The clock is read before anything else is done with the opened board, so it gives the
    // opening time; 12345 microseconds print as 12.345 ms.
    std::printf("board %d (family %s), PCI location 0x%04X, IRQ %u, frame time %d ms, opened in %.3f ms virtual\n",
                type, isFamilyA(type) ? "A" : "B", b.pciLocation, b.irqNumber, b.frameTimeMs, session.nowUs() / 1000.0);
    printParams("video parameters", "videoParam", b.videoParam, kVideoRows, sizeof kVideoRows / sizeof kVideoRows[0]);
    printParams("capture parameters", "captureParam", b.captureParam, kCaptureRows,
                sizeof kCaptureRows / sizeof kCaptureRows[0]);

    std::printf("\npixel figures\n");
    // The board and buffer targets take their format code from the parameter arrays, entries 6 and
    // 4, while the screen target carries its own.
    printTarget("board (target 0)", static_cast<uint32_t>(b.videoParam[6]), b.captureBits, b.captureBytes);
    // Narrowing to 16 bits keeps a negative code from spreading over 32 bits: -1 prints as 65535,
    // not 4294967295.
    printTarget("screen (target -1)", static_cast<uint16_t>(b.screenTarget.formatCode), b.screenTarget.bitsPerPixel,
                b.screenTarget.bytesPerPixel);
    printTarget("buffer (target 1)", static_cast<uint32_t>(b.captureParam[4]), b.bufferTarget.bitsPerPixel,
                b.bufferTarget.bytesPerPixel);

    std::printf("\nrectangles\n");
    std::printf("  %-20s %s\n", "sourceRect", formatRect(b.sourceRect).c_str());
    std::printf("  %-20s %s\n", "screenTarget.rect", formatRect(b.screenTarget.rect).c_str());
    std::printf("  %-20s %s\n", "bufferTarget.rect", formatRect(b.bufferTarget.rect).c_str());
    std::printf("  %-20s pitch %d bytes, %d lines, at bus address 0x%08X\n", "buffer frames", b.bufferTarget.pitch,
                b.bufferTarget.lines, b.bufferTarget.baseAddress);
    std::printf("  %-20s pitch %d bytes, %d lines, at bus address 0x%08X\n", "screen frame", b.screenTarget.pitch,
                b.screenTarget.lines, b.screenTarget.baseAddress);

    std::printf("\nregisters, as the board holds them\n");
    // Seven registers, four bytes apart, from 0x40 up to and including 0x58.
    for (uint16_t reg = 0x40; reg <= 0x58; reg += 4) {
        uint32_t v = session.deviceRegister(reg);
        std::printf("  0x%02X %-10s %08" PRIX32 "  %s\n", reg, session.registerName(reg).c_str(), v,
                    session.decodeRegister(reg, v).c_str());
    }
    // Offset 0x40 appears a second time, now with the value from status() and the decoding meant
    // for it, so the two lines can differ.
    uint32_t st = session.status();
    std::printf("  0x40 %-10s %08" PRIX32 "  %s\n", "status", st, session.decodeStatus(st).c_str());
}

// info has to outlive the parse, which writes into it. main ignores the returned pointer: info is
// the command left over when none of the other three was chosen.
CLI::App *addInfoCommand(CLI::App &app, InfoOptions &info)
{
    CLI::App *infoCmd = app.add_subcommand("info", "open a board and print its defaults");
    addBoardOptions(*infoCmd, info.board);
    return infoCmd;
}

} // namespace pcigrab::cli
