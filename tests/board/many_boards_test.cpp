/* Sixteen boards of mixed types driven from sixteen threads at once, each
 * through open, parameter changes, a few captures and close.
 *
 * Every board gets settings of its own: picture and input, levels, buffer
 * format, window and destination (moved between captures), pitch, scan mode
 * and, on 1040 and 1060, a table. Two kinds of check:
 *  - absolute: the pixels in memory are the test picture at that board's
 *    window with that board's levels and format, the transfers go to that
 *    board's own memory, and the devices hold that board's levels and table;
 *  - against the same board driven alone: each board runs in a session of
 *    its own (its own virtual clock from 0), so alone and among fifteen
 *    others it must end up with the same register values, the same fields
 *    at the same virtual times and the same results, bus addresses counted
 *    from its own buffer. The boards' register values differ from one
 *    another, so a setting that leaks from one board into another shows.
 *
 * The environment variable PCIGRAB_MANY_BOARDS_QUICK=1 makes the windows
 * small, the captures two and register accesses dearer in virtual time (so
 * the driver's waits take fewer reads): for runs under a race detector. */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "driver_fixture.h"

namespace simtest {
namespace {

constexpr int32_t kVideoCodeInput = 1;
constexpr int32_t kCaptureOk = 1;
constexpr int32_t kNarrowPitch = 1024; /* 1011 and 1014 hold the line skip in 10 bits */
constexpr uint64_t kCaptureBoundUs = 500'000;
constexpr std::array<uint16_t, 7> kDeviceRegisters = {0x40, 0x44, 0x48, 0x4C, 0x50, 0x54, 0x58};

/* How much each board does. */
struct Plan {
    int32_t width;         /* window pixels */
    int32_t lines;         /* window frame lines of a two-field capture */
    int32_t grabs;         /* captures per board */
    uint32_t accessCostUs; /* virtual time of one register access */
};
constexpr Plan kFullPlan{256, 96, 3, 1};
constexpr Plan kQuickPlan{64, 32, 2, 20};

Plan planFromEnvironment()
{
    const char *quick = std::getenv("PCIGRAB_MANY_BOARDS_QUICK");
    return quick != nullptr && std::strcmp(quick, "1") == 0 ? kQuickPlan : kFullPlan;
}

enum class Link : uint8_t { DecoderBus, ThreeWire };

struct BoardCase {
    const char *name;
    int32_t type;
    bool familyA;
    Link link;
    int32_t format; /* buffer format code */
    PixelLayout layout;
    Picture picture;
    int input;     /* the input that carries the picture, selected after open */
    int32_t pitch; /* 0: the host's default */
    int32_t left;  /* window of the first capture, in picture coordinates; on */
    int32_t top;   /* family A on the steps of the type's window registers */
};

/* Family A holds the window start in steps of 4 pixels from its scan
 * offset (147 on 1010, 1013, 1014; 156 on the others): lefts of 4n + 1 and
 * 4n. Tops are on steps of 4 lines everywhere. Two boards of each of 1022
 * and 1030 run the same code with different settings. */
const BoardCase kCases[] = {
    {"Type1010", 1010, true, Link::DecoderBus, 14, PixelLayout::Grey8, Picture::GreyRamp, 1, 0, 17, 4},
    {"Type1011", 1011, true, Link::DecoderBus, 14, PixelLayout::Grey8, Picture::MovingBox, 2, kNarrowPitch, 24, 8},
    {"Type1012", 1012, true, Link::DecoderBus, 14, PixelLayout::Grey8, Picture::ColourBars, 0, 0, 40, 12},
    {"Type1013", 1013, true, Link::DecoderBus, 14, PixelLayout::Grey8, Picture::MovingBox, 3, 0, 45, 16},
    {"Type1014", 1014, true, Link::DecoderBus, 14, PixelLayout::Grey8, Picture::GreyRamp, 0, kNarrowPitch, 61, 20},
    {"Type1021", 1021, true, Link::ThreeWire, 14, PixelLayout::Grey8, Picture::ColourBars, 2, 0, 72, 24},
    {"Type1022Rgb24", 1022, false, Link::ThreeWire, 1, PixelLayout::Rgb24, Picture::ColourBars, 0, 0, 90, 28},
    {"Type1022Rgb32", 1022, false, Link::ThreeWire, 4, PixelLayout::Rgb32, Picture::MovingBox, 1, 0, 101, 32},
    {"Type1030Grey10", 1030, false, Link::ThreeWire, 15, PixelLayout::Grey10, Picture::GreyRamp, 3, 0, 118, 36},
    {"Type1030Grey8", 1030, false, Link::ThreeWire, 14, PixelLayout::Grey8, Picture::MovingBox, 2, 0, 127, 40},
    {"Type1040Rgb32", 1040, false, Link::ThreeWire, 4, PixelLayout::Rgb32, Picture::ColourBars, 1, 0, 134, 44},
    {"Type1060", 1060, false, Link::ThreeWire, 14, PixelLayout::Grey8, Picture::GreyRamp, 0, 0, 149, 48},
    {"Type1070Grey10", 1070, false, Link::ThreeWire, 15, PixelLayout::Grey10, Picture::MovingBox, 3, 0, 160, 52},
    {"Type1224", 1224, false, Link::DecoderBus, 14, PixelLayout::Grey8, Picture::ColourBars, 0, 0, 173, 56},
    {"Type3012", 3012, false, Link::DecoderBus, 1, PixelLayout::Rgb24, Picture::MovingBox, 0, 0, 186, 60},
    {"Type3020Rgb32", 3020, false, Link::DecoderBus, 4, PixelLayout::Rgb32, Picture::GreyRamp, 0, 0, 199, 64},
};
constexpr int kBoards = static_cast<int>(sizeof(kCases) / sizeof(kCases[0]));
static_assert(kBoards == 16, "sixteen boards, one per thread");

/* Settings that differ from board to board, by the board's index. */
int32_t level2Of(int index)
{
    return 128 + 4 * (index - 8); /* black level offsets -32 to +28 */
}
int32_t level3Of(int index)
{
    return 100 + 4 * index; /* gains 100 to 160 */
}
bool hasLut(const BoardCase &c)
{
    return c.type == 1040 || c.type == 1060;
}
std::vector<uint8_t> tableOf(int index)
{
    std::vector<uint8_t> table(256 * 3);
    for (size_t i = 0; i < table.size(); ++i)
        table[i] = static_cast<uint8_t>(255 - i / 3 + 29 * index + 7 * (i % 3));
    return table;
}

/* Capture g: two fields, then one field, then two again; the window moves
 * 8 pixels and 4 lines, the destination 8 pixels and 2 lines each time. */
struct Grab {
    int32_t scanMode;
    Rect source;
    int32_t destLeft, destTop;
    int32_t rows; /* rows in memory */
};
Grab grabOf(const BoardCase &c, int index, const Plan &plan, int g)
{
    Grab grab;
    grab.scanMode = g % 2 == 0 ? kScanTwoFields : kScanOneField;
    grab.rows = grab.scanMode == kScanTwoFields ? plan.lines : plan.lines / 2;
    const int32_t left = c.left + 8 * g;
    const int32_t top = c.top + 4 * g;
    grab.source = Rect{left, top, left + plan.width, top + grab.rows};
    grab.destLeft = 4 * index + 8 * g;
    grab.destTop = index + 2 * g;
    return grab;
}

/* What one capture left behind, with bus addresses counted from the
 * board's first buffer frame. */
struct GrabRecord {
    int32_t started = 0;
    uint64_t tookUs = 0;
    std::vector<FieldTransfer> fields;
    std::array<uint32_t, kDeviceRegisters.size()> registers{};
};

struct BoardRun {
    std::vector<std::string> failures;
    std::vector<GrabRecord> grabs;
    std::array<int32_t, 4> results{}; /* opening results: input, level 2, level 3, table */
    Levels levels{};
    int selectedInput = -1;
    uint32_t deviceWrites = 0; /* stores of the decoder-bus device or three-wire words */
    LutTable lut{};
    IsrStats isr{};
    DmaStats dma{};
    int32_t closed = 0;
    uint64_t endUs = 0;

    void check(bool ok, const std::string &what)
    {
        if (!ok)
            failures.push_back(what);
    }
    void check(const ::testing::AssertionResult &ok, const std::string &what)
    {
        if (!ok)
            failures.push_back(what + ": " + ok.message());
    }
};

/* Family A keeps the start address in 0x40, family B in 0x50. */
uint16_t addressRegister(const BoardCase &c)
{
    return c.familyA ? 0x40 : 0x50;
}

std::string at(int g, const char *what)
{
    return "capture " + std::to_string(g) + ": " + what;
}

void checkCapture(BoardRun &run, const BoardCase &c, VirtualBoard &board, const Grab &grab, const GrabRecord &rec,
                  const Levels &levels, const Plan &plan, int g)
{
    const bool twoFields = grab.scanMode == kScanTwoFields;
    run.check(rec.fields.size() == (twoFields ? 2u : 1u), at(g, "fields captured"));
    if (rec.fields.size() != (twoFields ? 2u : 1u))
        return;
    const FieldTransfer &first = rec.fields[0];
    const int32_t pitch = board.info().bufferTarget.pitch;
    const size_t bpp = bytesPerPixel(c.layout);
    const uint32_t offset = static_cast<uint32_t>(grab.destTop * pitch + grab.destLeft * static_cast<int32_t>(bpp));

    /* The window and target registers as the board decoded them. */
    run.check(first.x0 == grab.source.left, at(g, "picture x of the window"));
    run.check(first.y0 == (twoFields ? grab.source.top : grab.source.top + first.field), at(g, "picture y"));
    run.check(first.lines == (twoFields ? grab.rows / 2 : grab.rows), at(g, "lines of a field"));
    run.check(first.lineBytes == plan.width * static_cast<int32_t>(bpp), at(g, "bytes of a line"));
    run.check(first.layout == c.layout, at(g, "pixel layout"));
    run.check(first.input == c.input, at(g, "input"));
    run.check(first.address == offset, at(g, "first field in this board's memory at the destination"));
    if (twoFields) {
        run.check(first.field == 0 && rec.fields[1].field == 1 && rec.fields[1].frame == first.frame,
                  at(g, "both fields of one frame"));
        run.check(rec.fields[1].address == offset + static_cast<uint32_t>(pitch), at(g, "second field a line lower"));
    }

    /* The pixels. */
    const uint8_t *rect = board.bufferFrame(0) + offset;
    run.check(rowsMatch(rect, pitch, grab.rows, plan.width, c.layout, c.picture, {768, 576}, grab.source.left, levels,
                        [&](int32_t row, uint32_t *frame, uint32_t *field, int32_t *y) {
                            *frame = first.frame;
                            if (twoFields) {
                                *field = static_cast<uint32_t>(row & 1);
                                *y = grab.source.top + row;
                            } else {
                                *field = first.field;
                                *y = 2 * (grab.source.top / 2 + row) + first.field;
                            }
                        }),
              at(g, "the picture at the window"));
    const size_t lineBytes = static_cast<size_t>(plan.width) * bpp;
    run.check(allBytes(rect + static_cast<size_t>(grab.rows) * pitch, lineBytes, 0),
              at(g, "nothing below the rectangle"));
    run.check(allBytes(rect + lineBytes, bpp, 0), at(g, "nothing right of the rectangle"));
}

/* One board from board creation to close, on the calling thread, in a
 * session of its own. */
BoardRun driveBoard(int index, const Plan &plan)
{
    const BoardCase &c = kCases[index];
    BoardRun run;
    auto session = Session::create();
    session->setAccessCostUs(plan.accessCostUs);
    SessionScope scope(session);
    BoardConfig config;
    config.type = c.type;
    config.pitch = c.pitch;
    config.inputs[c.input].picture = c.picture;
    config.session = session;
    auto board = VirtualHost::instance().createBoard(config);
    if (board == nullptr) {
        run.check(false, "no board");
        return run;
    }
    const uint32_t base = board->bufferFrameAddress(0);
    DriverLoader &d = driver();
    DriverContext *ctx = d.InitImageBoard(&board->info());
    if (ctx == nullptr) {
        run.check(false, "not opened");
        return run;
    }

    /* Parameters of this board. */
    const Levels levels{static_cast<uint8_t>(level3Of(index)), static_cast<int16_t>(level2Of(index) - 128)};
    run.results[0] = d.SetVideoParam(ctx, kVideoCodeInput, c.input);
    run.results[1] = d.SetVideoParam(ctx, kVideoCodeLevel2, level2Of(index));
    run.results[2] = d.SetVideoParam(ctx, kVideoCodeLevel3, level3Of(index));
    std::vector<uint8_t> table = tableOf(index);
    run.results[3] = d.FillOutLUT(ctx, table.data(), 0, 256);
    run.check(run.results[3] == (hasLut(c) ? 1 : -1), "table load result");
    run.check(d.SetCaptureParam(ctx, kCaptureCodeBufferFormat, c.format) != -2, "buffer format taken");

    for (int g = 0; g < plan.grabs; ++g) {
        const Grab grab = grabOf(c, index, plan, g);
        const Rect dest{grab.destLeft, grab.destTop, grab.destLeft + plan.width, grab.destTop + grab.rows};
        d.SetCaptureParam(ctx, kCaptureCodeScanMode, grab.scanMode);
        run.check(d.SetTargetRect(ctx, 0, &grab.source) == 1, at(g, "window taken"));
        run.check(d.SetTargetRect(ctx, 1, &dest) == 1, at(g, "destination taken"));

        GrabRecord rec;
        std::memset(board->bufferFrame(0), 0, static_cast<size_t>(board->frameBytes()));
        board->clearTransfers();
        const uint64_t t0 = session->nowUs();
        rec.started = d.CaptureSingleTo(ctx, 1, 0);
        run.check(rec.started == kCaptureOk, at(g, "capture started"));
        while (d.GetCaptureStatus(ctx) != 0 && session->nowUs() - t0 <= kCaptureBoundUs)
            ZizirUv(1);
        rec.tookUs = session->nowUs() - t0;
        run.check(rec.tookUs <= kCaptureBoundUs, at(g, "capture ended in its bound"));
        for (FieldTransfer t : board->transfers())
            if (t.toMemory && t.completed && !t.blocked) {
                t.address -= base;
                rec.fields.push_back(t);
            }
        for (size_t r = 0; r < kDeviceRegisters.size(); ++r)
            rec.registers[r] = board->registerValue(kDeviceRegisters[r]);
        for (size_t r = 0; r < kDeviceRegisters.size(); ++r)
            if (kDeviceRegisters[r] == addressRegister(c))
                rec.registers[r] -= base;
        checkCapture(run, c, *board, grab, rec, levels, plan, g);
        run.grabs.push_back(std::move(rec));
    }

    run.levels = board->levels();
    run.check(run.levels.gain == levels.gain && run.levels.offset == levels.offset, "the levels of this board");
    run.selectedInput = board->selectedInput();
    run.check(run.selectedInput == c.input, "the input of this board");
    run.deviceWrites = c.link == Link::DecoderBus ? board->busDeviceStores() : board->threeWireWords();
    run.lut = board->lut();
    if (hasLut(c)) {
        for (int i = 0; i < 256; ++i)
            run.check(run.lut[i] == std::array<uint8_t, 3>{table[3 * i], table[3 * i + 1], table[3 * i + 2]},
                      "table entry " + std::to_string(i) + " of this board");
        std::vector<uint8_t> back(table.size());
        run.check(d.FillOutLUT(ctx, back.data(), 0, -256) == 1 && back == table, "the table read back");
    }
    run.isr = board->isr();
    run.dma = board->dmaStats();
    run.check(run.dma.faultLines == 0, "no line outside memory");
    run.closed = d.ExitImageBoard(ctx);
    run.endUs = session->nowUs();
    return run;
}

/* Differences between a board's run among the others and its run alone. */
std::string differences(const BoardRun &alone, const BoardRun &together)
{
    std::ostringstream out;
    auto differ = [&](bool same, const std::string &what) {
        if (!same)
            out << what << " differs; ";
    };
    differ(alone.grabs.size() == together.grabs.size(), "number of captures");
    for (size_t g = 0; g < std::min(alone.grabs.size(), together.grabs.size()); ++g) {
        const GrabRecord &a = alone.grabs[g];
        const GrabRecord &b = together.grabs[g];
        const std::string grab = "capture " + std::to_string(g) + " ";
        differ(a.started == b.started && a.tookUs == b.tookUs, grab + "result or time");
        for (size_t r = 0; r < kDeviceRegisters.size(); ++r) {
            std::ostringstream reg;
            reg << grab << "register 0x" << std::hex << kDeviceRegisters[r] << " (alone 0x" << a.registers[r]
                << ", together 0x" << b.registers[r] << ")";
            differ(a.registers[r] == b.registers[r], reg.str());
        }
        differ(a.fields.size() == b.fields.size(), grab + "number of fields");
        for (size_t f = 0; f < std::min(a.fields.size(), b.fields.size()); ++f) {
            const FieldTransfer &x = a.fields[f];
            const FieldTransfer &y = b.fields[f];
            differ(x.startUs == y.startUs && x.endUs == y.endUs && x.fieldIndex == y.fieldIndex &&
                       x.address == y.address && x.lineBytes == y.lineBytes && x.lineSkip == y.lineSkip &&
                       x.lines == y.lines && x.x0 == y.x0 && x.y0 == y.y0 && x.layout == y.layout,
                   grab + "field " + std::to_string(f));
        }
    }
    differ(alone.results == together.results, "parameter results");
    differ(alone.deviceWrites == together.deviceWrites, "level writes reaching the device");
    differ(alone.lut == together.lut, "table");
    differ(alone.isr.interrupts == together.isr.interrupts && alone.isr.ended == together.isr.ended &&
               alone.isr.idle == together.isr.idle,
           "interrupt service counts");
    differ(alone.dma.fieldsWritten == together.dma.fieldsWritten && alone.dma.linesWritten == together.dma.linesWritten,
           "transfers");
    differ(alone.closed == together.closed && alone.endUs == together.endUs, "close or end time");
    return out.str();
}

/* Lets the threads go at the same moment: the main thread holds the lock
 * until every thread is made, and each thread passes it once. */
class StartGate {
  public:
    StartGate() { mutex_.lock(); }
    void open() { mutex_.unlock(); }
    void pass() { std::lock_guard<std::mutex> lock(mutex_); }

  private:
    std::mutex mutex_;
};

TEST(ManyBoards, SixteenBoardsDrivenFromSixteenThreadsKeepTheirOwnPicturesAndRegisters)
{
    const Plan plan = planFromEnvironment();
    driver(); /* loaded before the threads start */
    const HostStats before = VirtualHost::instance().stats();

    std::vector<BoardRun> alone;
    for (int i = 0; i < kBoards; ++i)
        alone.push_back(driveBoard(i, plan));

    std::vector<BoardRun> together(kBoards);
    StartGate gate;
    std::vector<std::thread> threads;
    for (int i = 0; i < kBoards; ++i)
        threads.emplace_back([&gate, &together, &plan, i] {
            gate.pass();
            together[i] = driveBoard(i, plan);
        });
    gate.open();
    for (std::thread &t : threads)
        t.join();

    for (int i = 0; i < kBoards; ++i) {
        SCOPED_TRACE(kCases[i].name);
        for (const std::string &f : alone[i].failures)
            ADD_FAILURE() << "alone: " << f;
        for (const std::string &f : together[i].failures)
            ADD_FAILURE() << "among the others: " << f;
        EXPECT_EQ(differences(alone[i], together[i]), "");
        EXPECT_EQ(together[i].closed, 1);
        EXPECT_EQ(together[i].isr.interrupts, together[i].dma.fieldsWritten) << "one interrupt per field";
    }

    /* Every board's window and target registers differ from every other's,
     * so that a value taken from another board cannot pass for its own. */
    for (int i = 0; i < kBoards; ++i)
        for (int j = i + 1; j < kBoards; ++j)
            EXPECT_NE(together[i].grabs.front().registers, together[j].grabs.front().registers)
                << kCases[i].name << " and " << kCases[j].name;

    const HostStats after = VirtualHost::instance().stats();
    EXPECT_EQ(after.strayAccesses, before.strayAccesses) << "no access to a location without a board";
    EXPECT_EQ(after.strayIrqCalls, before.strayIrqCalls);
    EXPECT_EQ(after.badHandles, before.badHandles);
    EXPECT_EQ(after.liveAllocations, before.liveAllocations) << "every context freed";
    EXPECT_EQ(after.liveMutexes, before.liveMutexes);
}

} // namespace
} // namespace simtest
