/* pcigrab-sim on real work, each figure measured side by side in one run:
 *
 *   1. peak memory of a continuous rgb32 capture into --video, at 100,
 *      1,000 and 10,000 frames (flat: frames are written and dropped);
 *   2. frames per real second with no picture, with --video and with PNG
 *      files, as ratios to no picture;
 *   3. the PNG encoder against the stb encoder the tool used before, on
 *      the same rgb24 frame;
 *   4. the cost of --trace on a single capture, as a ratio;
 *   5. --video into each kind of sink (a file on disk, one on tmpfs,
 *      ffmpeg and GStreamer reading a pipe) against a plain writer of the
 *      same bytes (the tool's stream, held in memory) into the same sink,
 *      as a ratio of their speeds.
 *
 *   pcigrab_bench_cli PCIGRAB_SIM [--quick | --video-sinks]  */
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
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

/* Runs pcigrab-sim with its output thrown away: real time, peak memory.
 * Spawned without a copy of this process's memory (which may hold a whole
 * stream), so that its start costs what it costs from a shell. */
RunFigures runSim(const std::vector<std::string> &args)
{
    std::vector<std::string> copy = args;
    std::vector<char *> argv{g_sim.data()};
    for (std::string &a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::fflush(stdout);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    RunFigures f;
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, g_sim.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        std::fprintf(stderr, "cannot start pcigrab-sim\n");
        return f;
    }
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    f.peakMiB = usage.ru_maxrss / 1024.0;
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

/* A stream as the tool writes it: its header line and the frames, each
 * "FRAME\n" with the planes. */
struct StreamBytes {
    std::string header;
    std::vector<std::string> frames;
};

StreamBytes streamOf(const std::string &dir, uint32_t frames)
{
    const std::string path = dir + "/made.y4m";
    runSim(with(continuousRgb32(frames), {"--video", path}));
    StreamBytes b;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return b;
    std::string all;
    char chunk[1 << 16];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;)
        all.append(chunk, n);
    std::fclose(f);
    std::remove(path.c_str());
    const size_t end = all.find('\n') + 1;
    if (end == 0 || all.size() <= end || (all.size() - end) % frames != 0)
        return b;
    b.header = all.substr(0, end);
    const size_t frameBytes = (all.size() - end) / frames;
    for (uint32_t i = 0; i < frames; ++i)
        b.frames.push_back(all.substr(end + i * frameBytes, frameBytes));
    return b;
}

bool writeAllTo(int fd, const std::string &bytes)
{
    for (size_t done = 0; done < bytes.size();) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

/* Before each timed run: no file left to replace, nothing of an earlier
 * run left to write back. */
void clearSink(const std::string &file)
{
    if (file.empty())
        return;
    std::remove(file.c_str());
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
        syncfs(fd);
        close(fd);
    }
    std::remove(file.c_str());
}

/* The plain writer: the bytes already made, a frame a write (frame `only`
 * each time, or each frame in turn when only < 0), into a file (synced at
 * the end, as the tool syncs its outputs) or into a program's pipe. */
double plainWriter(const StreamBytes &b, int only, const std::string &file, const std::string &reader)
{
    clearSink(file);
    auto frame = [&](size_t i) -> const std::string & { return b.frames[only < 0 ? i : static_cast<size_t>(only)]; };
    auto t0 = std::chrono::steady_clock::now();
    if (!file.empty()) {
        int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        bool ok = fd >= 0 && writeAllTo(fd, b.header);
        for (size_t i = 0; ok && i < b.frames.size(); ++i)
            ok = writeAllTo(fd, frame(i));
        if (fd >= 0) {
            syncfs(fd);
            close(fd);
        }
    } else {
        FILE *pipe = popen(reader.c_str(), "w");
        bool ok = pipe != nullptr && writeAllTo(fileno(pipe), b.header);
        for (size_t i = 0; ok && i < b.frames.size(); ++i)
            ok = writeAllTo(fileno(pipe), frame(i));
        if (pipe != nullptr)
            pclose(pipe);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

/* The tool's whole run: its start, the board and the writing. */
double toolWriter(uint32_t frames, const std::string &file, const std::string &reader)
{
    clearSink(file);
    std::vector<std::string> args = continuousRgb32(frames);
    if (!file.empty())
        return runSim(with(args, {"--video", file})).seconds;
    std::string command = g_sim;
    for (const std::string &a : with(args, {"--video", "-"}))
        command += " " + a;
    command += " 2>/dev/null | " + reader;
    auto t0 = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0)
        std::fprintf(stderr, "failed: %s\n", command.c_str());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void videoSinks(const std::string &dir, bool quick)
{
    const uint32_t frames = quick ? 100 : 300;
    /* Runs of each writer; the fastest of each is taken, on a loaded
     * machine the one least slowed by the others. */
    const int kRounds = 5;
    std::printf("## 5. --video into each sink beside a plain writer of the same bytes (%u frames of a continuous\n"
                "rgb32 capture, C444; best of %d each, in turn)\n\n",
                frames, kRounds);
    std::printf("The plain writer has the tool's own stream of the same run in memory and writes it, a frame\n"
                "a write, into the same sink, timed from its open (or its reader's start) to its sync (or its\n"
                "reader's end); the tool's time is its whole run, its start and the board's frames included.\n"
                "Each run begins with no file to replace and nothing left to write back. For comparison, the\n"
                "plain writer of the first frame again and again (as many bytes, from the cache).\n\n");
    const StreamBytes b = streamOf(dir, frames);
    if (b.frames.empty()) {
        std::printf("(the tool wrote no stream)\n\n");
        return;
    }
    struct Sink {
        const char *name;
        std::string file, reader;
    };
    std::vector<Sink> sinks = {
        {"a file on disk", dir + "/disk.y4m", ""},
        {"a file on tmpfs (/dev/shm)", "", ""},
        {"ffmpeg reading a pipe", "", "ffmpeg -v error -f yuv4mpegpipe -i - -f null -"},
        {"GStreamer reading a pipe", "", "gst-launch-1.0 -q fdsrc ! y4mdec ! fakesink"},
    };
    char shm[] = "/dev/shm/pcigrab-bench-XXXXXX";
    const bool haveShm = mkdtemp(shm) != nullptr;
    sinks[1].file = haveShm ? std::string(shm) + "/tmpfs.y4m" : "";
    std::printf("| sink | plain writer | --video | --video / plain writer (speed) | plain writer, frame 1 again | "
                "--video / that |\n|---|---:|---:|---:|---:|---:|\n");
    double worst = 1e9;
    for (const Sink &sink : sinks) {
        if (sink.file.empty() && sink.reader.empty())
            continue;
        double plain = 1e9, tool = 1e9, again = 1e9;
        for (int i = 0; i < kRounds; ++i) {
            plain = std::min(plain, plainWriter(b, -1, sink.file, sink.reader));
            tool = std::min(tool, toolWriter(frames, sink.file, sink.reader));
            again = std::min(again, plainWriter(b, 0, sink.file, sink.reader));
        }
        clearSink(sink.file);
        worst = std::min(worst, plain / tool);
        std::printf("| %s | %.3f s | %.3f s | %.2f | %.3f s | %.2f |\n", sink.name, plain, tool, plain / tool, again,
                    again / tool);
    }
    if (haveShm)
        rmdir(shm);
    std::printf("\ngoal (at least 0.90 of the plain writer's speed into every sink): %s\n\n",
                worst >= 0.9 ? "met" : "not met");
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: pcigrab_bench_cli PCIGRAB_SIM [--quick]\n");
        return 2;
    }
    g_sim = argv[1];
    bool quick = argc > 2 && std::string(argv[2]) == "--quick";
    char dirTemplate[] = "/tmp/pcigrab-bench-XXXXXX";
    if (mkdtemp(dirTemplate) == nullptr)
        return 1;
    std::string dir = dirTemplate;
    if (argc > 2 && std::string(argv[2]) == "--video-sinks") {
        videoSinks(dir, false);
    } else {
        memory(quick);
        speed(dir);
        encoders();
        traceCost(dir);
        videoSinks(dir, quick);
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return 0;
}
