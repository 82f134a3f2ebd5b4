/* The virtual host's own cost and how boards scale on threads.
 *
 *   pcigrab_bench_host throughput [PERCENT]
 *       1, 2, 4, 8 and 16 boards, each on a thread and a session of its own,
 *       all doing the same continuous capture (of a small and of a large
 *       window, PERCENT of the default duration); throughput as a ratio to
 *       one board, best of three rounds taken in turn, with the cores of the
 *       machine, its load and what a plain computation gets beside it
 *   pcigrab_bench_host capture off|on|count
 *       one board's open and continuous capture, the trace off or on, for
 *       counting instructions per configuration access under callgrind
 *       (bench/host_instructions.sh); "count" prints the accesses it makes
 *   pcigrab_bench_host open TYPE
 *       InitImageBoard of a board of that type, collected alone under
 *       callgrind --collect-atstart=no
 *
 * The driver is linked in; the virtual host supplies its imports. */
#include <valgrind/callgrind.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/trace.h"
#include "host/session.h"
#include "host/virtual_board.h"
#include "host/virtual_host.h"
#include "pcigrab/pcigrab.h"

namespace {

using pcigrab::sim::BoardConfig;
using pcigrab::sim::Session;
using pcigrab::sim::SessionScope;
using pcigrab::sim::TraceKind;
using pcigrab::sim::VirtualBoard;
using pcigrab::sim::VirtualHost;
using Clock = std::chrono::steady_clock;

constexpr int32_t kCaptureCodeBufferFormat = 4;
constexpr int kBoardCounts[] = {1, 2, 4, 8, 16};
constexpr int kRounds = 3;

/* The capture every board does: a window of the colour bars in 32-bit
 * colour, continuously into the buffer, the host asking for the status
 * once a millisecond. Two sizes: a small window, where the host's and the
 * board's own work per field shows, and a large one, where the pixels'
 * way to memory does. */
struct Window {
    const char *name;
    int32_t width;
    int32_t height;
    uint64_t virtualUs; /* how long each board captures: a fifth of a second or so for one board */
};
constexpr Window kWindows[] = {{"small", 128, 96, 600'000'000}, {"large", 384, 288, 300'000'000}};
constexpr Window kDefaultWindow = kWindows[1];

struct CaptureBoard {
    explicit CaptureBoard(int32_t type = kBoard1030) : session(Session::create()), scope(session)
    {
        BoardConfig config;
        config.type = type;
        config.session = session;
        board = VirtualHost::instance().createBoard(config);
    }
    ~CaptureBoard() { close(); }

    void close()
    {
        if (ctx != nullptr) {
            StopCapture(ctx);
            ExitImageBoard(ctx);
        }
        ctx = nullptr;
    }

    bool open()
    {
        if (board == nullptr)
            return false;
        ctx = InitImageBoard(&board->info());
        return ctx != nullptr;
    }

    bool start(const Window &window = kDefaultWindow)
    {
        if (!open())
            return false;
        SetCaptureParam(ctx, kCaptureCodeBufferFormat, kFormatRgb32);
        BoardInfo &info = board->info();
        info.bufferTarget.rect = Rect{64, 48, 64 + window.width, 48 + window.height};
        info.windowDirty = 1;
        return CaptureSingleTo(ctx, kTargetContinuousFixed, 0) != 0;
    }

    void run(uint64_t virtualUs)
    {
        const uint64_t end = session->nowUs() + virtualUs;
        while (session->nowUs() < end) {
            GetCaptureStatus(ctx);
            ZizirUv(1);
        }
    }

    std::shared_ptr<Session> session;
    SessionScope scope;
    std::shared_ptr<VirtualBoard> board;
    DriverContext *ctx = nullptr;
};

/* Lets the threads go at one moment: held by the main thread until all are
 * made (a mutex, which every race detector sees). */
class StartGate {
  public:
    StartGate() { mutex_.lock(); }
    void open() { mutex_.unlock(); }
    void pass() { std::lock_guard<std::mutex> lock(mutex_); }

  private:
    std::mutex mutex_;
};

struct Run {
    double seconds = 0;
    double cpuSeconds = 0; /* of the boards' threads while they captured */
    uint64_t fields = 0;
    bool ok = true;
};

double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

/* n boards on n threads, each opened and started before the gate opens;
 * only the capture is timed. */
Run runBoards(int n, const Window &window, uint64_t virtualUs)
{
    StartGate gate;
    std::atomic<int> ready{0};
    std::vector<uint64_t> fields(static_cast<size_t>(n), 0);
    std::vector<char> ok(static_cast<size_t>(n), 0);
    std::vector<double> cpu(static_cast<size_t>(n), 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i)
        threads.emplace_back([&, i] {
            CaptureBoard b;
            const bool started = b.start(window);
            ready.fetch_add(1);
            gate.pass();
            if (!started)
                return;
            const double cpu0 = threadCpuSeconds();
            b.run(virtualUs);
            cpu[static_cast<size_t>(i)] = threadCpuSeconds() - cpu0;
            fields[static_cast<size_t>(i)] = b.board->dmaStats().fieldsWritten;
            ok[static_cast<size_t>(i)] = 1;
        });
    while (ready.load() < n)
        std::this_thread::yield();
    const Clock::time_point t0 = Clock::now();
    gate.open();
    for (std::thread &t : threads)
        t.join();
    Run r;
    r.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    for (int i = 0; i < n; ++i) {
        r.fields += fields[static_cast<size_t>(i)];
        r.cpuSeconds += cpu[static_cast<size_t>(i)];
        r.ok = r.ok && ok[static_cast<size_t>(i)] != 0 && fields[static_cast<size_t>(i)] == fields[0];
    }
    return r;
}

/* What the machine gives n threads right now: a computation that shares
 * nothing, timed as the boards are. Its ratio is the ceiling of theirs. */
double plainRate(int n)
{
    constexpr uint32_t kSteps = 20'000'000;
    StartGate gate;
    std::atomic<int> ready{0};
    std::vector<uint32_t> out(static_cast<size_t>(n), 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i)
        threads.emplace_back([&, i] {
            ready.fetch_add(1);
            gate.pass();
            uint32_t x = static_cast<uint32_t>(i) + 1;
            for (uint32_t k = 0; k < kSteps; ++k)
                x = x * 1664525u + 1013904223u;
            out[static_cast<size_t>(i)] = x;
        });
    while (ready.load() < n)
        std::this_thread::yield();
    const Clock::time_point t0 = Clock::now();
    gate.open();
    for (std::thread &t : threads)
        t.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    return seconds > 0 ? n / seconds : 0;
}

std::string loadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string one;
    in >> one;
    return one.empty() ? "unknown" : one;
}

constexpr size_t kCounts = sizeof(kBoardCounts) / sizeof(kBoardCounts[0]);
constexpr size_t kWindowCount = sizeof(kWindows) / sizeof(kWindows[0]);

struct Scaling {
    double rate[kCounts] = {};  /* fields per second, best round */
    double cores[kCounts] = {}; /* processor seconds per second of that round */
    double plain[kCounts] = {}; /* the plain computation's rate, best round */
    uint64_t fields[kCounts] = {};
};

/* The goals: 16 boards at least 8 times one board, 2 and 4 boards at least
 * 0.8 times their number. */
bool goalsMet(const Scaling &s)
{
    auto ratio = [&](size_t k) { return s.rate[0] > 0 ? s.rate[k] / s.rate[0] : 0; };
    return ratio(1) >= 0.8 * 2 && ratio(2) >= 0.8 * 4 && ratio(4) >= 8;
}

int printThroughput(uint64_t percent)
{
    const unsigned cores = std::thread::hardware_concurrency();
    const std::string loadBefore = loadAverage();
    Scaling scaling[kWindowCount];
    bool ok = true;
    /* Rounds in turn, so that a change in the machine's load falls on every
     * count alike. */
    for (int round = 0; round < kRounds; ++round)
        for (size_t w = 0; w < kWindowCount; ++w)
            for (size_t k = 0; k < kCounts; ++k) {
                const Run r = runBoards(kBoardCounts[k], kWindows[w], kWindows[w].virtualUs * percent / 100);
                scaling[w].plain[k] = std::max(scaling[w].plain[k], plainRate(kBoardCounts[k]));
                ok = ok && r.ok;
                Scaling &s = scaling[w];
                s.fields[k] = r.fields;
                const double rate = r.seconds > 0 ? static_cast<double>(r.fields) / r.seconds : 0;
                if (rate > s.rate[k]) {
                    s.rate[k] = rate;
                    s.cores[k] = r.seconds > 0 ? r.cpuSeconds / r.seconds : 0;
                }
            }
    std::printf("%u cores; load average %s before the run, %s after (the machine's other programs included)\n", cores,
                loadBefore.c_str(), loadAverage().c_str());
    std::printf(
        "each board: a 1030 on a thread and session of its own, a window of the colour bars in 32-bit "
        "colour, continuous, the status read once a virtual ms; best of %d rounds; "
        "\"cores used\" is the boards' threads' processor time over the round's time; \"plain computation\" is a loop "
        "that shares nothing on as many threads, measured beside each round: what the machine gives now\n",
        kRounds);
    for (size_t w = 0; w < kWindowCount; ++w) {
        const Scaling &s = scaling[w];
        std::printf("\n%s window, %d x %d, %.0f virtual s per board:\n\n", kWindows[w].name, kWindows[w].width,
                    kWindows[w].height, static_cast<double>(kWindows[w].virtualUs * percent / 100) / 1e6);
        std::printf("| boards (threads) | fields | fields per second | ratio to one board | ratio / boards | cores "
                    "used | plain computation, ratio |\n|---:|---:|---:|---:|---:|---:|---:|\n");
        for (size_t k = 0; k < kCounts; ++k) {
            const double ratio = s.rate[0] > 0 ? s.rate[k] / s.rate[0] : 0;
            std::printf("| %d | %llu | %.0f | %.2f | %.2f | %.1f | %.2f |\n", kBoardCounts[k],
                        static_cast<unsigned long long>(s.fields[k]), s.rate[k], ratio, ratio / kBoardCounts[k],
                        s.cores[k], s.plain[0] > 0 ? s.plain[k] / s.plain[0] : 0);
        }
        std::printf("\ngoals (16 boards >= 8x, 2 and 4 boards >= 0.8x their number): %s\n",
                    goalsMet(s) ? "met" : "not met");
    }
    if (!ok)
        std::printf("\nsome board did not capture, or captured fewer fields than another\n");
    return ok ? 0 : 1;
}

/* One board's open and capture. Under callgrind with the accesses'
 * entries toggling collection, everything outside them goes uncounted. */
int runCapture(const std::string &mode)
{
    constexpr uint64_t kCaptureUs = 200'000;
    CaptureBoard b;
    b.session->trace().setEnabled(mode != "off");
    if (!b.start())
        return 1;
    b.run(kCaptureUs);
    b.close();
    if (mode == "count") {
        uint64_t accesses = 0;
        for (const auto &e : b.session->trace().entries())
            accesses += e.kind == TraceKind::Read || e.kind == TraceKind::Write ? 1 : 0;
        std::printf("%llu\n", static_cast<unsigned long long>(accesses));
    }
    return 0;
}

int runOpen(int32_t type)
{
    CaptureBoard b(type);
    if (b.board == nullptr)
        return 1;
    CALLGRIND_TOGGLE_COLLECT;
    b.ctx = InitImageBoard(&b.board->info());
    CALLGRIND_TOGGLE_COLLECT;
    return b.ctx != nullptr ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "throughput")
        return printThroughput(argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 100);
    if (what == "capture" && argc > 2)
        return runCapture(argv[2]);
    if (what == "open" && argc > 2)
        return runOpen(static_cast<int32_t>(std::strtol(argv[2], nullptr, 10)));
    std::fprintf(stderr, "usage: %s throughput [PERCENT] | capture off|on|count | open TYPE\n", argv[0]);
    return 2;
}
