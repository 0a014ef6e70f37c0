// orvalen-bench-core: how far loading a dictionary lags behind merely having the file's bytes
// and finding its lines, on one large generated dictionary. The floor is the file mapped with
// its pages populated and its line breaks found; beside it, as a second figure, the file read
// by the program's own read function and split likewise. All are timed in alternating rounds of
// one run, because a shared machine drifts; the ratios come from the medians.
//
// Environment: ORVALEN_BENCH_DD  the dictionary to load (generated there when missing);
//              ORVALEN_BENCH_MB  size of a generated dictionary in MB of 10^6 bytes (100);
//              ORVALEN_BENCH_ROUNDS  rounds of the pair (5).

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "bench_support.h"
#include "model/dd_tree.h"
#include "read/dd_reader.h"

namespace {

using namespace orvalen::bench;

std::string g_path;
std::uint64_t g_bytes = 0;

// The floor: what any load must do at least, have the bytes and find the line breaks, here with
// nothing of the program's. Unmapping, like every freeing below, is outside the timing.
void BM_MapAndSplit(benchmark::State& state) {
    for (auto _ : state) {
        auto file = std::make_unique<MappedFile>(g_path);
        std::size_t lines = CountLines(file->Bytes());
        benchmark::DoNotOptimize(lines);
        state.PauseTiming();
        file.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(g_bytes));
}

// The second figure: the program's own read into a fresh buffer, then the same split. What
// was built is freed outside the timing, in every benchmark alike; the freeing of a load is
// timed once on its own before the runs.
void BM_ReadAndSplit(benchmark::State& state) {
    for (auto _ : state) {
        auto text = orvalen::ReadDictionaryFile(g_path);
        std::size_t lines = CountLines(text->FileBytes());
        benchmark::DoNotOptimize(lines);
        state.PauseTiming();
        text.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(g_bytes));
}

// The whole load into a fresh tree.
void BM_CoreLoad(benchmark::State& state) {
    TimeCoreLoads(state, g_path, g_bytes);
}

long PeakRssKb() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

int Run(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    const auto rounds = static_cast<int>(EnvNumber("ORVALEN_BENCH_ROUNDS", 5));

    TempDir temp("orvalen-bench");
    g_path = LargeDictionary(temp, "orvalen-bench-core");
    g_bytes = FileSize(g_path);

    // One load first: it warms the page cache and shows what the timed loads build.
    const long rssBefore = PeakRssKb();
    std::size_t lines = 0;
    {
        auto target = LoadDictionary(g_path);
        const std::size_t nodes = target->Tree().NodeCount();
        const double treeBytes = static_cast<double>(target->Tree().MemoryBytes());
        const double textBytes = static_cast<double>(target->Text()->MemoryBytes());
        lines = CountLines(target->Text()->FileBytes());
        const long rssLoaded = PeakRssKb();
        const auto start = std::chrono::steady_clock::now();
        target.reset();
        const std::chrono::duration<double> freeing = std::chrono::steady_clock::now() - start;
        std::printf(
            "dictionary: %s\n  %llu bytes, %zu lines, %zu nodes\n"
            "  DictTree::MemoryBytes() %.1f MB, DictionaryText::MemoryBytes() %.1f MB\n"
            "  peak RSS %.1f MB after one load (%.1f MB before it)\n"
            "  freeing the loaded tree and text: %.1f ms (not part of the timings below)\n",
            g_path.c_str(), static_cast<unsigned long long>(g_bytes), lines, nodes, Mb(treeBytes),
            Mb(textBytes), static_cast<double>(rssLoaded) / 1024,
            static_cast<double>(rssBefore) / 1024, freeing.count() * 1e3);
        std::fflush(stdout);
    }

    RegisterRounds(rounds, {{"BM_MapAndSplit", BM_MapAndSplit},
                            {"BM_ReadAndSplit", BM_ReadAndSplit},
                            {"BM_CoreLoad", BM_CoreLoad}});
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();

    const double floor = Median(collector.Of("BM_MapAndSplit"));
    const double read = Median(collector.Of("BM_ReadAndSplit"));
    const double core = Median(collector.Of("BM_CoreLoad"));
    const double bytes = static_cast<double>(g_bytes);
    std::printf(
        "\nmedians over %zu rounds, %.1f MB, %zu lines:\n",
        std::min({collector.Of("BM_MapAndSplit").size(), collector.Of("BM_ReadAndSplit").size(),
                  collector.Of("BM_CoreLoad").size()}),
        Mb(bytes), lines);
    const auto row = [&](const char* what, double seconds) {
        if (seconds > 0)
            std::printf("  %-22s %8.1f ms  %8.1f MB/s\n", what, seconds * 1e3, Mb(bytes) / seconds);
    };
    row("map-and-split floor", floor);
    row("read-and-split", read);
    row("core load", core);
    if (floor > 0 && core > 0)
        std::printf("core load / map-and-split floor = %.2f   (target <= 2: %s)\n", core / floor,
                    core / floor <= 2 ? "met" : "MISSED");
    if (read > 0 && core > 0) std::printf("core load / read-and-split = %.2f\n", core / read);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return orvalen::bench::RunMain("orvalen-bench-core", Run, argc, argv);
}
