/* pcigrab-sim on real work, each figure measured side by side in one run:
 *
 *   1. peak memory of a continuous rgb32 capture into --video, at 100,
 *      1,000 and 10,000 frames (flat: frames are written and dropped);
 *   2. frames per real second with no picture, with --video and with PNG
 *      files, as ratios to no picture;
 *   3. the PNG encoder against the stb encoder the tool used before, on
 *      the same rgb24 frame;
 *   4. the cost of --trace on a single capture, as a ratio.
 *
 *   pcigrab_bench_cli PCIGRAB_SIM [--quick]  */
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "pictures/test_pattern.h"
#include "png_image.h"
#include "stb_png.h"

namespace {

struct RunFigures {
    double seconds = 0;
    double peakMiB = 0;
    int status = -1;
};

// Not const, because argv needs a writable pointer to it; main sets it before the first run.
std::string g_sim;

/* Runs pcigrab-sim with its output thrown away: real time, peak memory. */
RunFigures runSim(const std::vector<std::string> &args)
{
    // execv takes pointers to writable strings, so the arguments are copied; the copy must outlive
    // argv, which only points into it.
    std::vector<std::string> copy = args;
    std::vector<char *> argv{g_sim.data()};
    for (std::string &a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // Text still buffered at the fork would be in the child too, and its freopen would write it
    // out a second time.
    std::fflush(stdout);
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        // _exit leaves the child without running the exit handlers it shares with the parent; 127
        // is the shell's code for a command that could not be run.
        if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr))
            _exit(127);
        execv(g_sim.c_str(), argv.data());
        _exit(127);
    }
    RunFigures f;
    int status = 0;
    struct rusage usage {};
    // wait4 returns the resource usage of this child, so an earlier, larger run does not hide its
    // peak. Linux gives ru_maxrss in KiB, hence the division by 1024.
    wait4(pid, &status, 0, &usage);
    f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    f.peakMiB = usage.ru_maxrss / 1024.0;
    // A death by signal becomes 128 plus its number, as in a shell: signal 9 gives 137.
    f.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (f.status != 0)
        std::fprintf(stderr, "pcigrab-sim exited with %d\n", f.status);
    return f;
}

std::vector<std::string> continuousRgb32(uint32_t frames)
{
    return {"capture", "-q", "-b", "1030", "--format", "rgb32", "--continuous", "-n", std::to_string(frames)};
}

// Takes args by value, so the caller's list stays as it was and the extra options land at the end.
std::vector<std::string> with(std::vector<std::string> args, std::initializer_list<std::string> more)
{
    args.insert(args.end(), more);
    return args;
}

void memory(bool quick)
{
    std::printf("## 1. Peak memory, continuous rgb32 capture into --video /dev/null\n\n");
    std::printf("| frames | peak memory | real time |\n|---:|---:|---:|\n");
    std::vector<uint32_t> counts = {100, 1000, 10000};
    if (quick)
        counts = {100, 1000};
    for (uint32_t n : counts) {
        RunFigures f = runSim(with(continuousRgb32(n), {"--video", "/dev/null"}));
        std::printf("| %u | %.1f MiB | %.2f s |\n", n, f.peakMiB, f.seconds);
    }
    std::printf("\n");
}

// Runs the three outputs in turn, three times over, and keeps the fastest run of each, which is
// the one least disturbed by other load.
void speed(const std::string &dir)
{
    const uint32_t frames = 100;
    std::printf("## 2. Frames per real second, %u frames of a continuous rgb32 capture\n\n", frames);
    RunFigures none, video, png;
    for (int i = 0; i < 3; ++i) {
        RunFigures n = runSim(with(continuousRgb32(frames), {"--no-png"}));
        RunFigures v = runSim(with(continuousRgb32(frames), {"--video", "/dev/null"}));
        RunFigures p = runSim(with(continuousRgb32(frames), {"-o", dir + "/f.png"}));
        // The first round is taken as it is: the figures start at 0 seconds, which no real run
        // could beat.
        if (i == 0 || n.seconds < none.seconds)
            none = n;
        if (i == 0 || v.seconds < video.seconds)
            video = v;
        if (i == 0 || p.seconds < png.seconds)
            png = p;
    }
    std::printf("| output | frames/s | time per frame, to no picture |\n|---|---:|---:|\n");
    // All three runs capture the same number of frames, so the ratio of whole run times is also
    // the ratio per frame. With 0.5 s for no picture and 0.75 s for video, the rows show 200 and
    // 133 frames/s, and 1.50 for video.
    std::printf("| no picture (--no-png) | %.0f | 1.00 |\n", frames / none.seconds);
    std::printf("| --video (YUV 4:4:4) | %.0f | %.2f |\n", frames / video.seconds, video.seconds / none.seconds);
    std::printf("| PNG files (RGB) | %.0f | %.2f |\n\n", frames / png.seconds, png.seconds / none.seconds);
}

/* A 768 x 576 frame of the colour bars in the board's rgb24 layout. */
std::vector<uint8_t> barsRgb24()
{
    using namespace pcigrab::sim;
    std::vector<uint8_t> frame(768 * 576 * 3);
    // Rows are packed without padding, 2304 bytes each: the pixel at x = 2, y = 1 starts at byte
    // (768 + 2) * 3 = 2310. The row's parity goes to samplePicture along with its position.
    for (int y = 0; y < 576; ++y)
        for (int x = 0; x < 768; ++x)
            packPixel(PixelLayout::Rgb24, samplePicture(Picture::ColourBars, {768, 576}, 3, y & 1, x, y),
                      &frame[(static_cast<size_t>(y) * 768 + x) * 3]);
    return frame;
}

// Averages n calls in a round and returns the best of three rounds, in seconds; n must be above
// zero, as it divides the time.
template <typename F> double secondsPerCall(int n, F &&f)
{
    double best = 1e9;
    for (int round = 0; round < 3; ++round) {
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < n; ++i)
            f();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / n);
    }
    return best;
}

void encoders()
{
    std::printf("## 3. PNG encoders on one 768 x 576 rgb24 frame of the colour bars\n\n");
    std::vector<uint8_t> frame = barsRgb24();
    pcigrab::cli::FrameView view{frame.data(), 768 * 3, 768, 576, 3};
    size_t newBytes = 0, oldBytes = 0;
    // The sink only adds up the sizes it is handed, so storing the file is not part of the time.
    // The total restarts at 0 on each call and therefore ends as the size of one file.
    double now = secondsPerCall(20, [&] {
        size_t bytes = 0;
        pcigrab::cli::writePng(view, [&bytes](const void *, size_t n) { bytes += n; });
        newBytes = bytes;
    });
    // The copy into an image is timed as well, since this path cannot encode without it. Fewer
    // calls than above do not skew the comparison, because both results are per call.
    double before = secondsPerCall(5, [&] {
        auto image = pcigrab::bench::stbpng::frameImage(frame.data(), 768 * 3, 768, 576, 3);
        oldBytes = pcigrab::bench::stbpng::encodePng(image).size();
    });
    std::printf("| encoder | ms per frame | file | speed-up |\n|---|---:|---:|---:|\n");
    // Times are turned from seconds into milliseconds, and the speed-up is old time over new: 40
    // ms against 10 ms gives 4.00.
    std::printf("| stb, image copied first (before) | %.2f | %zu bytes | 1.00 |\n", before * 1e3, oldBytes);
    std::printf("| libspng level 1, sub filter, rows in place | %.2f | %zu bytes | %.2f |\n\n", now * 1e3, newBytes,
                before / now);
}

void traceCost(const std::string &dir)
{
    std::printf("## 4. --trace on a single capture (1030, default picture, PNG written; best of 9 each, in turn)\n\n");
    std::vector<std::string> single = {"capture", "-q", "-b", "1030", "-o", dir + "/single.png"};
    std::vector<std::string> tracedArgs = {"--trace", dir + "/t.txt"};
    // The trace option goes ahead of the capture command, and the rest is the same list as the
    // plain run, so tracing is the one difference between the two.
    tracedArgs.insert(tracedArgs.end(), single.begin(), single.end());
    /* Taken in turn, so that a change in the machine's load falls on both. */
    RunFigures plain, traced;
    for (int i = 0; i < 9; ++i) {
        RunFigures p = runSim(single), t = runSim(tracedArgs);
        if (i == 0 || p.seconds < plain.seconds)
            plain = p;
        if (i == 0 || t.seconds < traced.seconds)
            traced = t;
    }
    std::printf("| run | real time | to without |\n|---|---:|---:|\n");
    std::printf("| without --trace | %.1f ms | 1.00 |\n", plain.seconds * 1e3);
    std::printf("| with --trace | %.1f ms | %.2f |\n\n", traced.seconds * 1e3, traced.seconds / plain.seconds);
}

} // namespace

// Returns 2 for a missing argument and 1 when no scratch directory can be made; a failed simulator
// run is reported on stderr but does not change the result.
int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: pcigrab_bench_cli PCIGRAB_SIM [--quick]\n");
        return 2;
    }
    g_sim = argv[1];
    bool quick = argc > 2 && std::string(argv[2]) == "--quick";
    // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer to a
    // literal.
    char dirTemplate[] = "/tmp/pcigrab-bench-XXXXXX";
    if (mkdtemp(dirTemplate) == nullptr)
        return 1;
    std::string dir = dirTemplate;
    memory(quick);
    speed(dir);
    encoders();
    traceCost(dir);
    // With an error code passed in, a failed clean-up does not throw after the tables are printed.
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return 0;
}
