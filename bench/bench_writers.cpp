// orvalen-bench-writers: what orvalen-dump's outputs cost after the load, on one large generated
// dictionary: the outline, the JSON, the CSV and a find of the command line, each written to
// /dev/null from one loaded tree, beside the load itself and the floor of the file mapped and
// its lines found (sharing nothing with the program). In alternating rounds of one run, since a
// shared machine drifts; the ratios come from the medians. Beside each time, the CPU time of
// all the process's threads it took: what the machine's other work takes from the writers'
// threads shows in the times, not in these.
//
// Environment: ORVALEN_BENCH_DD  the dictionary (generated there when missing);
//              ORVALEN_BENCH_MB  size of a generated dictionary in MB of 10^6 bytes (100;
//                                1000 for the figures of a 1 GB dictionary);
//              ORVALEN_BENCH_ROUNDS  rounds (5).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "base/cp1251.h"
#include "base/text_sink.h"
#include "bench_support.h"
#include "write/dd_csv.h"
#include "write/dd_json.h"
#include "write/found_paths.h"

namespace {

using namespace orvalen::bench;

std::string g_path;
std::uint64_t g_bytes = 0;
const orvalen::LoadedDictionary* g_loaded = nullptr;
int g_null = -1;

// The CPU time of all threads per iteration, as the counter "cpu" in seconds, of what body
// times; what it does paused is left out.
template <typename Body>
void TimedWithCpu(benchmark::State& state, Body&& body) {
    double cpu = 0;
    for (auto _ : state) {
        const double from = ProcessCpuSeconds();
        body(state);
        cpu += ProcessCpuSeconds() - from;
    }
    state.counters["cpu"] =
        state.iterations() > 0 ? cpu / static_cast<double>(state.iterations()) : 0;
}

void BM_MapAndSplit(benchmark::State& state) {
    TimedWithCpu(state, [](benchmark::State& s) {
        auto file = std::make_unique<MappedFile>(g_path);
        std::size_t lines = CountLines(file->Bytes());
        benchmark::DoNotOptimize(lines);
        s.PauseTiming();
        file.reset();
        s.ResumeTiming();
    });
}

void BM_Load(benchmark::State& state) {
    TimedWithCpu(state, [](benchmark::State& s) {
        auto target = LoadDictionary(g_path);
        std::size_t nodes = target->Tree().NodeCount();
        benchmark::DoNotOptimize(nodes);
        s.PauseTiming();
        target.reset();
        s.ResumeTiming();
    });
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(g_bytes));
}

template <void (*Write)(const orvalen::DictTree&, orvalen::TextSink&)>
void BM_Write(benchmark::State& state) {
    TimedWithCpu(state, [](benchmark::State&) {
        orvalen::FileSink out(g_null);
        Write(g_loaded->Tree(), out);
    });
}

// As orvalen-dump --find a writes it: every path, one a line.
void FindA(const orvalen::DictTree& tree, orvalen::TextSink& out) {
    orvalen::WriteFoundPaths(tree, "a", out);
}

int Run(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    const auto rounds = static_cast<int>(EnvNumber("ORVALEN_BENCH_ROUNDS", 5));
    TempDir temp("orvalen-bench-writers");
    g_path = LargeDictionary(temp, "orvalen-bench-writers");
    g_bytes = FileSize(g_path);
    g_null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const auto loaded = LoadDictionary(g_path);
    g_loaded = loaded.get();

    RegisterRounds(rounds, {{"BM_MapAndSplit", BM_MapAndSplit},
                            {"BM_Load", BM_Load},
                            {"BM_Outline", BM_Write<orvalen::WriteTreeOutline>},
                            {"BM_Json", BM_Write<orvalen::WriteTreeJson>},
                            {"BM_Csv", BM_Write<orvalen::WriteTreeCsv>},
                            {"BM_FindA", BM_Write<FindA>}});
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();

    const auto cpu = [&](const char* family) { return Median(collector.CounterOf(family, "cpu")); };
    const double floor = Median(collector.Of("BM_MapAndSplit"));
    const double load = Median(collector.Of("BM_Load"));
    const double loadCpu = cpu("BM_Load");
    std::printf(
        "\n%s, %.1f MB; medians over %d rounds (beside each, the CPU time of all threads):\n",
        g_path.c_str(), Mb(static_cast<double>(g_bytes)), rounds);
    std::printf("  floor (map + lines)  %8.1f ms                       CPU %8.1f ms\n", floor * 1e3,
                cpu("BM_MapAndSplit") * 1e3);
    std::printf("  load                 %8.1f ms = %.2f x the floor    CPU %8.1f ms\n", load * 1e3,
                floor > 0 ? load / floor : 0, loadCpu * 1e3);
    for (const char* family : {"BM_Outline", "BM_Json", "BM_Csv", "BM_FindA"}) {
        const double t = Median(collector.Of(family));
        std::printf("  %-20s %8.1f ms = %.2f x the load     CPU %8.1f ms = %.2f x the load's\n",
                    family + 3, t * 1e3, load > 0 ? t / load : 0, cpu(family) * 1e3,
                    loadCpu > 0 ? cpu(family) / loadCpu : 0);
    }
    ::close(g_null);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return orvalen::bench::RunMain("orvalen-bench-writers", Run, argc, argv);
}
