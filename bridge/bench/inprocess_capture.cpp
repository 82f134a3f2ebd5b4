/* The bridge benchmark's baseline: the same continuous capture as the
 * bridge's (a virtual 1030, rgb32 768 x 576, two-field frames, the board's
 * clock run in the same steps) in one 32-bit process, each frame copied
 * out of the board's buffer once, as a consumer takes it.
 *
 *   pcigrab_bench_inprocess FRAMES     prints: frames seconds cpu_seconds */
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "pcigrab/sim.h"
#include "server/driver_library.h"

using namespace pcigrab::bridge;

namespace {

// Counts the CPU time of the whole process, over all its threads, so only the difference of two
// calls means anything: main takes one before the loop and one after it.
double cpuSeconds()
{
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Being noreturn, it lets main use the pointers after each check without an else branch.
[[noreturn]] void die(const std::string &why)
{
    std::fprintf(stderr, "pcigrab_bench_inprocess: %s\n", why.c_str());
    std::exit(1);
}

} // namespace

int main(int argc, char **argv)
{
    // Text that is not a number gives 0 here, and then the loop takes no frame and the result line
    // starts with 0.
    const long frames = argc > 1 ? std::atol(argv[1]) : 500;
    std::string error;
    auto d = DriverLibrary::load({programDirectory() + "/../..", PCIGRAB_DRIVER_DIR}, &error);
    if (d == nullptr)
        die(error);
    pcigrab_sim_session *session = nullptr;
    pcigrab_sim_board *board = nullptr;
    pcigrab_sim_board_config config;
    BoardInfo *info = nullptr;
    // The order matters: the board needs the session and the filled config, and the info needs the
    // board. A nonzero result stops the chain at the first failure.
    if (pcigrab_sim_session_create(PCIGRAB_SIM_TRACE_ON, &session) || pcigrab_sim_board_config_init(&config, 1030) ||
        pcigrab_sim_board_create(session, &config, &board) || pcigrab_sim_board_info(board, &info))
        die(pcigrab_sim_last_error());
    DriverContext *ctx = d->InitImageBoard(info);
    if (ctx == nullptr)
        die("InitImageBoard refused the board");
    d->SetVideoParam(ctx, 1, 0);
    d->SetVideoParam(ctx, 7, 0);
    d->SetVideoParam(ctx, 6, kFormatRgb32);
    d->SetCaptureParam(ctx, 4, kFormatRgb32);
    d->SetCaptureParam(ctx, 10, 1);
    const Rect rect{0, 0, 768, 576};
    d->SetTargetRect(ctx, kTargetBuffer, &rect);
    info->activeTarget = kTargetBuffer;
    info->windowDirty = 1;
    info->acqMode = kAcqContinuous;
    pcigrab_sim_dma dma;
    pcigrab_sim_board_dma(board, &dma);
    // Fields counted before the capture starts are subtracted later, so they are not taken for
    // frames.
    const uint64_t base = dma.fields_written;
    if (d->CaptureSingleTo(ctx, kTargetContinuousFixed, 0) != 1)
        die("CaptureSingleTo refused");
    // One buffer serves all frames and is allocated before the clocks are read, which keeps its
    // cost out of the result.
    std::vector<uint8_t> out(static_cast<size_t>(info->bufferTarget.pitch) * 576);
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = cpuSeconds();
    long taken = 0;
    while (taken < frames) {
        pcigrab_sim_session_run_us(session, 19000); /* the bridge's step at 625 lines */
        pcigrab_sim_board_dma(board, &dma);
        // Two fields make a frame, rounded down: with base 10 and 13 fields written, (13 - 10) / 2
        // = 1, so frame one is taken while taken is 0, and at taken 1 the clock runs on.
        if ((dma.fields_written - base) / 2 <= static_cast<uint64_t>(taken))
            continue;
        pcigrab_sim_frame f;
        if (pcigrab_sim_board_frame(board, 1, 0, &f))
            die(pcigrab_sim_last_error());
        // Line by line, so the bytes between a line's end and the pitch are skipped. The copy
        // keeps the frame's own pitch, which must fit the buffer sized above.
        for (int32_t y = 0; y < f.height; ++y)
            std::memcpy(out.data() + static_cast<size_t>(y) * static_cast<size_t>(f.pitch),
                        f.pixels + static_cast<size_t>(y) * static_cast<size_t>(f.pitch),
                        static_cast<size_t>(f.width) * static_cast<size_t>(f.bytes_per_pixel));
        ++taken;
    }
    // Both times are read before the teardown, so stopping the capture is not measured.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = cpuSeconds() - c0;
    d->StopCapture(ctx);
    d->ExitImageBoard(ctx);
    pcigrab_sim_board_destroy(board);
    pcigrab_sim_session_destroy(session);
    std::printf("%ld %.6f %.6f\n", taken, seconds, cpu);
    return 0;
}
