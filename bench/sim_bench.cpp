/* The measurements on the virtual board.
 *
 *   pcigrab_bench_sim traffic  table 1: the register accesses of every
 *                              operation, counted in the session's trace,
 *                              beside what its algorithm needs
 *   pcigrab_bench_sim dma      table 3: a field's DMA of a 768 x 576 window
 *                              in each pixel format against a memcpy of the
 *                              same bytes, and the virtual frames per second
 *                              of a continuous capture
 *
 * The driver is linked in (its internal operations are measured too); the
 * virtual host supplies its imports. */
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/trace.h"
#include "host/session.h"
#include "host/virtual_board.h"
#include "host/virtual_host.h"
#include "operations.h"

namespace {

using pcigrab::sim::BoardConfig;
using pcigrab::sim::PixelLayout;
using pcigrab::sim::Session;
using pcigrab::sim::SessionScope;
using pcigrab::sim::TraceKind;
using pcigrab::sim::VirtualBoard;
using pcigrab::sim::VirtualHost;
using Clock = std::chrono::steady_clock;

/* A host that polls a capture's status every 100 us of virtual time. */
constexpr uint64_t kPollIntervalUs = 100;

/* One board on a session of its own, so that each measurement starts at
 * time 0 with a clean trace. */
struct SimBoard {
    explicit SimBoard(int32_t type) : session(Session::create()), scope(session)
    {
        BoardConfig config;
        config.type = type;
        config.session = session;
        board = VirtualHost::instance().createBoard(config);
    }

    std::shared_ptr<Session> session;
    SessionScope scope;
    std::shared_ptr<VirtualBoard> board;
};

struct Traffic {
    uint64_t reads = 0;
    uint64_t writes = 0;
    uint64_t virtualUs = 0;
};

Traffic countOnBoard(const bench::Operation &op)
{
    SimBoard sim(op.boardType);
    if (sim.board == nullptr)
        return {};
    bench::Board b;
    b.info = &sim.board->info();
    b.betweenPolls = [&sim] { sim.session->advanceUs(kPollIntervalUs); };
    b.ctx = op.opensBoard ? nullptr : InitImageBoard(b.info);
    op.run(b, 0);
    pcigrab::sim::Trace &trace = sim.session->trace();
    trace.clear();
    trace.setEnabled(true);
    const uint64_t t0 = sim.session->nowUs();
    op.run(b, 1);
    Traffic t;
    t.virtualUs = sim.session->nowUs() - t0;
    trace.setEnabled(false);
    for (const pcigrab::sim::TraceEntry &e : trace.entriesOf(sim.board->location())) {
        t.reads += e.kind == TraceKind::Read ? 1 : 0;
        t.writes += e.kind == TraceKind::Write ? 1 : 0;
    }
    trace.clear();
    if (b.ctx != nullptr)
        ExitImageBoard(b.ctx);
    return t;
}

int printTraffic()
{
    std::printf("| operation | reads | needed | waiting | writes | needed | virtual ms |\n"
                "|---|---:|---:|---:|---:|---:|---:|\n");
    int over = 0;
    for (const bench::Operation &op : bench::operations()) {
        Traffic t = countOnBoard(op);
        const bench::Required &r = op.required;
        /* Reads past those of the operation's own steps belong to its waits,
         * which last on this board as long as the video takes. */
        const bool waits = r.waitReads > 0;
        const uint64_t waiting = waits && t.reads > r.reads ? t.reads - r.reads : 0;
        const bool ok = t.writes <= r.writes && (waits || t.reads <= r.reads);
        over += ok ? 0 : 1;
        std::printf("| %s | %llu | %u%s | %s | %llu | %u | %.3f |%s\n", op.name.c_str(),
                    static_cast<unsigned long long>(t.reads), r.reads, waits ? " + waits" : "",
                    waits ? std::to_string(waiting).c_str() : "", static_cast<unsigned long long>(t.writes), r.writes,
                    t.virtualUs / 1000.0, ok ? "" : " over");
    }
    return over == 0 ? 0 : 1;
}

/* Each format on a board that digitises it into memory in that layout: a
 * 10-bit board digitises format 14 as 10-bit grey, so 8-bit grey runs on a
 * 1022. */
struct Format {
    int32_t code;
    const char *name;
    int32_t boardType;
    PixelLayout layout;
};

constexpr Format kFormats[] = {
    {kFormatGrey8, "8-bit grey (14), 1022", kBoard1022, PixelLayout::Grey8},
    {kFormatGrey10, "10-bit grey (15), 1030", kBoard1030, PixelLayout::Grey10},
    {kFormatRgb24, "24-bit colour (1), 1030", kBoard1030, PixelLayout::Rgb24},
    {kFormatRgb32, "32-bit colour (4), 1030", kBoard1030, PixelLayout::Rgb32},
};
constexpr int kFieldsPerBatch = 250;
constexpr int kBatches = 7;

double secondsSince(Clock::time_point t0)
{
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

/* A continuous capture of the whole 768 x 576 picture into the buffer, in a
 * pixel format; the board transfers a field at every field end. */
void printDma()
{
    std::printf("| pixel format | bytes per field | DMA us per field | memcpy us | memcpy / DMA | virtual frames per "
                "second |\n|---|---:|---:|---:|---:|---:|\n");
    for (const Format &f : kFormats) {
        SimBoard sim(f.boardType);
        BoardInfo &info = sim.board->info();
        DriverContext *ctx = InitImageBoard(&info);
        SetCaptureParam(ctx, 4, f.code);
        info.bufferTarget.rect = Rect{0, 0, 768, 576};
        info.windowDirty = 1;
        CaptureSingleTo(ctx, kTargetContinuousFixed, 0);
        const uint32_t fieldUs = sim.board->timing().fieldUs;

        /* Two fields first, to learn the lines of one and reach the steady
         * state. */
        sim.session->advanceUs(2 * fieldUs);
        pcigrab::sim::FieldTransfer field;
        for (const auto &ft : sim.board->transfers())
            if (ft.completed)
                field = ft;
        sim.board->clearTransfers();
        const size_t lineBytes = static_cast<size_t>(std::max(field.lineBytes, 0));
        const size_t lineStep = lineBytes + static_cast<size_t>(std::max(field.lineSkip, 0));
        const size_t lines = static_cast<size_t>(std::max(field.lines, 0));
        const size_t fieldBytes = lineBytes * lines;

        double dma = 1e30;
        uint64_t transferred = 0;
        const uint64_t linesBefore = sim.board->dmaStats().linesWritten;
        double wall = 0;
        for (int batch = 0; batch < kBatches; ++batch) {
            const uint64_t before = sim.board->dmaStats().fieldsWritten;
            Clock::time_point t0 = Clock::now();
            for (int n = 0; n < kFieldsPerBatch; ++n)
                sim.session->advanceUs(fieldUs);
            const double s = secondsSince(t0);
            const uint64_t done = sim.board->dmaStats().fieldsWritten - before;
            wall += s;
            transferred += done;
            if (done > 0)
                dma = std::min(dma, s / static_cast<double>(done));
            sim.board->clearTransfers();
        }
        const bool wroteLines = sim.board->dmaStats().linesWritten > linesBefore;
        StopCapture(ctx);
        ExitImageBoard(ctx);
        /* A capture that writes nothing, or another layout, has no figure for
         * this format. */
        if (!wroteLines || fieldBytes == 0 || field.layout != f.layout) {
            std::printf("| %s | %zu | not measured: %s | | | |\n", f.name, fieldBytes,
                        !wroteLines || fieldBytes == 0 ? "writes nothing" : "digitises another layout");
            continue;
        }

        /* The same lines copied by memcpy from a picture of one field into
         * a frame laid out as the board writes it. */
        std::vector<uint8_t> from(std::max<size_t>(fieldBytes, 1), 0x5A), to(std::max<size_t>(lineStep * lines, 1));
        double copy = 1e30;
        for (int batch = 0; batch < kBatches; ++batch) {
            Clock::time_point t0 = Clock::now();
            for (int n = 0; n < kFieldsPerBatch; ++n) {
                for (size_t k = 0; k < lines; ++k)
                    std::memcpy(&to[k * lineStep], &from[k * lineBytes], lineBytes);
                from[static_cast<size_t>(n) % from.size()] = to[to.size() - 1 - static_cast<size_t>(n) % to.size()];
            }
            copy = std::min(copy, secondsSince(t0) / kFieldsPerBatch);
        }
        const double fps = wall > 0 ? (transferred / 2.0) / wall : 0;
        std::printf("| %s | %zu | %.1f | %.1f | %.2f | %.0f |\n", f.name, fieldBytes, dma * 1e6, copy * 1e6,
                    dma > 0 ? copy / dma : 0.0, fps);
    }
}

} // namespace

int main(int argc, char **argv)
{
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "traffic")
        return printTraffic();
    if (what == "dma") {
        printDma();
        return 0;
    }
    std::fprintf(stderr, "usage: %s traffic|dma\n", argv[0]);
    return 2;
}
