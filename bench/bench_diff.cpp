// orvalen-bench-diff: how long comparing two large dictionaries takes beside loading one of them.
// The second dictionary is a seeded mutation of the first (tables and fields added, removed and
// changed). The comparison is timed as orvalen-dump --diff does it: both loads at once, the
// matching and the text of the changes; the load of one alone beside it, in alternating rounds of
// one run. Beside them, what the window does once the other dictionary is read: the comparison
// and the marks on the tree shown, and the marks alone.
//
// Environment: ORVALEN_BENCH_DD  the first dictionary (generated there when missing);
//              ORVALEN_BENCH_MB  size of a generated dictionary in MB of 10^6 bytes (100);
//              ORVALEN_BENCH_ROUNDS  rounds of the pair (5).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "bench_support.h"
#include "dd_compare_marks.h"
#include "dd_diff.h"
#include "dd_diff_write.h"
#include "dd_generator.h"
#include "dd_tree.h"
#include "loaded_dictionary.h"
#include "text_sink.h"

namespace {

using namespace orvalen::bench;

std::string g_old;
std::string g_new;
std::uint64_t g_bytes = 0;

// Counts what it is given and keeps nothing, as a pipe to another program would.
class CountingSink final : public orvalen::TextSink {
  public:
    std::uint64_t bytes = 0;

  protected:
    void Write(std::string_view piece) override { bytes += piece.size(); }
};

// The load of one dictionary into a fresh tree, as orvalen-dump loads it.
void BM_CoreLoad(benchmark::State& state) {
    TimeCoreLoads(state, g_old, g_bytes);
}

// Both loads at once, as orvalen-dump loads them, the comparison and its text.
void BM_Diff(benchmark::State& state) {
    for (auto _ : state) {
        std::unique_ptr<orvalen::LoadedDictionary> olds;
        std::thread oldLoad([&] { olds = LoadDictionary(g_old); });
        auto news = LoadDictionary(g_new);
        oldLoad.join();
        CountingSink out;
        orvalen::WriteDiffText({olds->Tree(), news->Tree()},
                               orvalen::CompareTrees(olds->Tree(), news->Tree()), out);
        benchmark::DoNotOptimize(out.bytes);
        state.PauseTiming();
        olds.reset();
        news.reset();
        state.ResumeTiming();
    }
}

// The window's "Сравнить с…" once both dictionaries are loaded: the comparison and the marks.
// The marks alone are timed in a second counter of each round.
double g_markSeconds = 0;
void BM_CompareAndMark(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto olds = LoadDictionary(g_old);
        auto news = LoadDictionary(g_new);
        state.ResumeTiming();
        auto changes = orvalen::CompareTrees(olds->Tree(), news->Tree());
        const auto marking = std::chrono::steady_clock::now();
        orvalen::ComparisonMarks marks;
        marks.Mark(news->Tree(), olds->Tree(), std::move(changes));
        g_markSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - marking).count();
        benchmark::DoNotOptimize(marks.Stops().size());
        state.PauseTiming();
        marks.Clear();
        olds.reset();
        news.reset();
        state.ResumeTiming();
    }
}

int Run(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    const auto rounds = static_cast<int>(EnvNumber("ORVALEN_BENCH_ROUNDS", 5));

    TempDir temp("orvalen-bench-diff");
    g_old = LargeDictionary(temp, "orvalen-bench-diff");
    g_bytes = FileSize(g_old);
    g_new = temp.File("mutated.dd");
    const MutationCounts made = MutateDictionary(g_old, g_new, 7);

    // One comparison first: it warms the page cache and shows what is compared.
    {
        auto olds = LoadDictionary(g_old);
        auto news = LoadDictionary(g_new);
        const auto changes = orvalen::CompareTrees(olds->Tree(), news->Tree());
        std::size_t counts[4] = {};
        for (const orvalen::DictChange& c : changes) ++counts[static_cast<int>(c.type)];
        CountingSink out;
        orvalen::WriteDiffText({olds->Tree(), news->Tree()}, changes, out);
        std::printf(
            "old: %s, %llu bytes, %zu nodes\nnew: its mutation, %llu bytes, %zu nodes\n"
            "  mutated: %s\n"
            "  found: %zu changes (%zu added, %zu removed, %zu changed, %zu renumbered), %.1f MB "
            "of "
            "text\n",
            g_old.c_str(), static_cast<unsigned long long>(g_bytes), olds->Tree().NodeCount(),
            static_cast<unsigned long long>(FileSize(g_new)), news->Tree().NodeCount(),
            Describe(made).c_str(), changes.size(), counts[0], counts[1], counts[2], counts[3],
            Mb(static_cast<double>(out.bytes)));
        std::fflush(stdout);
    }

    RegisterRounds(rounds, {{"BM_CoreLoad", BM_CoreLoad},
                            {"BM_Diff", BM_Diff},
                            {"BM_CompareAndMark", BM_CompareAndMark}});
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();

    const double load = Median(collector.Of("BM_CoreLoad"));
    const double diff = Median(collector.Of("BM_Diff"));
    std::printf("\nmedians over %zu rounds, %.1f MB:\n", collector.Of("BM_Diff").size(),
                Mb(static_cast<double>(g_bytes)));
    if (load > 0) std::printf("  core load of one     %8.1f ms\n", load * 1e3);
    if (diff > 0) std::printf("  diff (two loads too) %8.1f ms\n", diff * 1e3);
    if (load > 0 && diff > 0) std::printf("diff / core load of one = %.2f\n", diff / load);
    const double mark = Median(collector.Of("BM_CompareAndMark"));
    if (mark > 0) {
        std::printf(
            "  compare and mark (both loaded) %8.1f ms, of it the marks %.1f ms (last round)\n",
            mark * 1e3, g_markSeconds * 1e3);
        if (load > 0) std::printf("compare and mark / core load of one = %.2f\n", mark / load);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return orvalen::bench::RunMain("orvalen-bench-diff", Run, argc, argv);
}
