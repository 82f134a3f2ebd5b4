/* Table 2: the driver's own cost. Each operation runs on the null host,
 * whose imports return at once, beside the same number of bare import
 * calls; the ratio is the driver's time over the time of the calls alone.
 *
 * Options after Google Benchmark's own: --instructions FILE adds the
 * instruction counts that pcigrab_bench_instructions measured under
 * callgrind (lines "name<TAB>driver<TAB>bare"). */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "bare_calls.h"
#include "null_measure.h"

namespace {

struct Timing {
    double driverNs = 0;
    double bareNs = 0;
};

/* Keeps the time per iteration of every run and prints nothing itself. */
class TableReporter : public benchmark::BenchmarkReporter {
  public:
    bool ReportContext(const Context &) override { return true; }
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred)
                continue;
            std::string name = run.benchmark_name();
            double ns = run.GetAdjustedRealTime();
            if (name.rfind("driver/", 0) == 0)
                timings[name.substr(7)].driverNs = ns;
            else if (name.rfind("bare/", 0) == 0)
                timings[name.substr(5)].bareNs = ns;
        }
    }
    std::map<std::string, Timing> timings;
};

struct Instructions {
    double driver = 0;
    double bare = 0;
};

std::map<std::string, Instructions> readInstructions(const char *path)
{
    std::map<std::string, Instructions> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        size_t a = line.find('\t');
        size_t b = line.find('\t', a + 1);
        if (a == std::string::npos || b == std::string::npos)
            continue;
        out[line.substr(0, a)] = {std::stod(line.substr(a + 1, b - a - 1)), std::stod(line.substr(b + 1))};
    }
    return out;
}

/* Driver over bare, or a dash where there were no calls to compare with. */
std::string ratio(double driver, double bare)
{
    if (bare < 1)
        return "—";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", driver / bare);
    return text;
}

void registerOperation(const bench::Operation &op)
{
    nullhost::Counts calls = bench::countImports(op);
    benchmark::RegisterBenchmark(("driver/" + op.name).c_str(), [&op](benchmark::State &state) {
        bench::NullBoard b(op);
        int i = 0;
        for (auto _ : state)
            op.run(b.board, i++);
    });
    benchmark::RegisterBenchmark(("bare/" + op.name).c_str(), [calls](benchmark::State &state) {
        for (auto _ : state)
            bench::makeBareCalls(calls);
    });
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    const char *instructionsFile = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--instructions") == 0 && i + 1 < argc)
            instructionsFile = argv[++i];
        else {
            std::fprintf(stderr, "unknown option %s\n", argv[i]);
            return 2;
        }
    }
    /* What the measuring itself costs, taken off every figure. */
    static const bench::Operation baseline{"", "baseline", kBoard1022, true, [](bench::Board &, int) {}, {0, 0}};
    registerOperation(baseline);
    for (const bench::Operation &op : bench::operations())
        registerOperation(op);

    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::map<std::string, Instructions> instructions;
    if (instructionsFile != nullptr)
        instructions = readInstructions(instructionsFile);

    const Timing base = reporter.timings[baseline.name];
    std::printf("| operation | import calls | driver ns | bare ns | time ratio |%s\n",
                instructions.empty() ? "" : " driver instr | bare instr | instr ratio |");
    std::printf("|---|---:|---:|---:|---:|%s\n", instructions.empty() ? "" : "---:|---:|---:|");
    for (const bench::Operation &op : bench::operations()) {
        auto t = reporter.timings.find(op.name);
        if (t == reporter.timings.end())
            continue;
        nullhost::Counts calls = bench::countImports(op);
        double driverNs = std::max(0.0, t->second.driverNs - base.driverNs);
        double bareNs = std::max(0.0, t->second.bareNs - base.bareNs);
        std::printf("| %s | %llu | %.0f | %.0f | %s |", op.name.c_str(),
                    static_cast<unsigned long long>(calls.imports()), driverNs, bareNs,
                    ratio(driverNs, calls.imports() > 0 ? bareNs : 0).c_str());
        auto n = instructions.find(op.name);
        if (n != instructions.end())
            std::printf(" %.0f | %.0f | %s |", n->second.driver, n->second.bare,
                        ratio(n->second.driver, calls.imports() > 0 ? n->second.bare : 0).c_str());
        else if (!instructions.empty())
            std::printf(" | | |");
        std::printf("\n");
    }
    benchmark::Shutdown();
    return 0;
}
