/* The virtual host's own cost and how boards scale on threads.
 *
 *   pcigrab_bench_host throughput [VIRTUAL_MS]
 *       1, 2, 4, 8 and 16 boards, each on a thread and a session of its own,
 *       all doing the same continuous capture for VIRTUAL_MS of virtual time
 *       (4000 by default); throughput as a ratio to one board, best of three
 *       rounds taken in turn, with the cores of the machine and its load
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
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "board/virtual_board.h"
#include "host/session.h"
#include "host/trace.h"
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

/* The capture every board does: a 384 x 288 window of the colour bars in
 * 32-bit colour, continuously into the buffer, the host asking for the
 * status once a millisecond. */
constexpr Rect kWindow{64, 48, 64 + 384, 48 + 288};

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

    bool start()
    {
        if (!open())
            return false;
        SetCaptureParam(ctx, kCaptureCodeBufferFormat, kFormatRgb32);
        BoardInfo &info = board->info();
        info.bufferTarget.rect = kWindow;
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
    uint64_t fields = 0;
    bool ok = true;
};

/* n boards on n threads, each opened and started before the gate opens;
 * only the capture is timed. */
Run runBoards(int n, uint64_t virtualUs)
{
    StartGate gate;
    std::atomic<int> ready{0};
    std::vector<uint64_t> fields(static_cast<size_t>(n), 0);
    std::vector<char> ok(static_cast<size_t>(n), 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i)
        threads.emplace_back([&, i] {
            CaptureBoard b;
            const bool started = b.start();
            ready.fetch_add(1);
            gate.pass();
            if (!started)
                return;
            b.run(virtualUs);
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
        r.ok = r.ok && ok[static_cast<size_t>(i)] != 0 && fields[static_cast<size_t>(i)] == fields[0];
    }
    return r;
}

std::string loadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string one;
    in >> one;
    return one.empty() ? "unknown" : one;
}

int printThroughput(uint64_t virtualUs)
{
    const unsigned cores = std::thread::hardware_concurrency();
    const std::string loadBefore = loadAverage();
    constexpr size_t kCounts = sizeof(kBoardCounts) / sizeof(kBoardCounts[0]);
    double best[kCounts] = {};
    uint64_t fields[kCounts] = {};
    bool ok = true;
    for (int round = 0; round < kRounds; ++round)
        for (size_t k = 0; k < kCounts; ++k) {
            const Run r = runBoards(kBoardCounts[k], virtualUs);
            ok = ok && r.ok;
            fields[k] = r.fields;
            const double rate = r.seconds > 0 ? static_cast<double>(r.fields) / r.seconds : 0;
            best[k] = std::max(best[k], rate);
        }
    std::printf("%u cores; load average %s before the run, %s after (other programs of the machine included)\n",
                cores, loadBefore.c_str(), loadAverage().c_str());
    std::printf("each board: 1030, 384 x 288 window in 32-bit colour, continuous, status read once a virtual ms, "
                "%.0f virtual ms; best of %d rounds\n\n",
                static_cast<double>(virtualUs) / 1000.0, kRounds);
    std::printf("| boards (threads) | fields | fields per second | ratio to one board | ratio / boards |\n"
                "|---:|---:|---:|---:|---:|\n");
    for (size_t k = 0; k < kCounts; ++k) {
        const double ratio = best[0] > 0 ? best[k] / best[0] : 0;
        std::printf("| %d | %llu | %.0f | %.2f | %.2f |\n", kBoardCounts[k], static_cast<unsigned long long>(fields[k]),
                    best[k], ratio, ratio / kBoardCounts[k]);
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
        return printThroughput(argc > 2 ? std::strtoull(argv[2], nullptr, 10) * 1000 : 4'000'000);
    if (what == "capture" && argc > 2)
        return runCapture(argv[2]);
    if (what == "open" && argc > 2)
        return runOpen(static_cast<int32_t>(std::strtol(argv[2], nullptr, 10)));
    std::fprintf(stderr, "usage: %s throughput [VIRTUAL_MS] | capture off|on|count | open TYPE\n", argv[0]);
    return 2;
}
