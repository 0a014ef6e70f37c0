// orvalen-bench-diff: how long comparing two large dictionaries takes beside loading one of them.
// The second dictionary is a seeded mutation of the first (tables and fields added, removed and
// changed). The comparison is timed as orvalen-dump --diff does it: both loads at once, the
// matching and the text of the changes; the load of one alone beside it, in alternating rounds of
// one run. Beside them, what the window does once the other dictionary is read: the comparison
// and the marks on the tree shown, and the marks alone.
// Then orvalen-dump itself, each run a process of its own: --diff of the pair beside the two
// loads alone, each in a child of its own, in alternating rounds; the ratios of the time and of
// the peak memory of --diff to those of the two loads together. With ORVALEN_BENCH_DIFF_TABLES
// set, also two dictionaries of that many tables of one field each that differ in every table's
// description: a change for each table.
//
// Environment: ORVALEN_BENCH_DD  the first dictionary (generated there when missing);
//              ORVALEN_BENCH_MB  size of a generated dictionary in MB of 10^6 bytes (100);
//              ORVALEN_BENCH_ROUNDS  rounds of the pair (5);
//              ORVALEN_BENCH_DIFF_TABLES  tables of the pair that differs everywhere (none).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/text_sink.h"
#include "bench_support.h"
#include "compare/dd_compare_marks.h"
#include "compare/dd_diff.h"
#include "dd_generator.h"
#include "loaded_dictionary.h"
#include "model/dd_tree.h"
#include "write/dd_diff_write.h"

extern char** environ;

namespace {

using namespace orvalen::bench;
using Clock = std::chrono::steady_clock;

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

// What a process took: its wall time and peak resident memory.
struct ProcessRun {
    double seconds;
    double peakMb;
};

// Waits for the child started at start; throws unless it exited with 0.
ProcessRun Reap(pid_t child, Clock::time_point start) {
    int status = 0;
    rusage usage{};
    while (::wait4(child, &status, 0, &usage) < 0)
        if (errno != EINTR) throw std::runtime_error("wait4: " + std::string(std::strerror(errno)));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("the measured process failed");
    return {seconds, static_cast<double>(usage.ru_maxrss) / 1024};
}

// orvalen-dump with the arguments, its output thrown away.
ProcessRun Dump(std::vector<std::string> args) {
    args.insert(args.begin(), ORVALEN_DUMP);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const auto start = Clock::now();
    pid_t child = -1;
    const int error = ::posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) throw std::runtime_error("posix_spawn: " + std::string(std::strerror(error)));
    return Reap(child, start);
}

// The load of one dictionary alone, by orvalen-dump itself: a find of text that the code page
// cannot hold matches nothing and builds no index, so it is the load and nothing more.
ProcessRun LoadAlone(const std::string& path) {
    return Dump({"--find", "中", path});
}

// This process's peak resident memory in MB, from /proc.
double PeakResidentMb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024;
    return 0;
}

// --diff of the pair beside the two loads alone, in alternating rounds; the medians and ratios.
// A child started by posix_spawn takes this process's peak resident memory for its own when it
// starts the tool, so that its peak reads at least that: what this process freed is given back
// and its peak set back to what it holds first, and that is printed beside the peaks.
void CompareToolWithLoads(const char* what, const std::string& oldPath, const std::string& newPath,
                          int rounds) {
    ::malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    const double own = PeakResidentMb();
    std::vector<double> loadSeconds, loadPeaks, diffSeconds, diffPeaks;
    for (int r = 0; r < rounds; ++r) {
        const ProcessRun oldLoad = LoadAlone(oldPath);
        const ProcessRun newLoad = LoadAlone(newPath);
        const ProcessRun diff = Dump({"--diff", oldPath, newPath});
        loadSeconds.push_back(oldLoad.seconds + newLoad.seconds);
        loadPeaks.push_back(oldLoad.peakMb + newLoad.peakMb);
        diffSeconds.push_back(diff.seconds);
        diffPeaks.push_back(diff.peakMb);
    }
    const double loads = Median(loadSeconds);
    const double loadPeak = Median(loadPeaks);
    const double diff = Median(diffSeconds);
    const double diffPeak = Median(diffPeaks);
    std::printf(
        "\norvalen-dump --diff, %s (medians over %d rounds):\n"
        "  the two loads alone  %8.1f ms, peaks %8.1f MB together\n"
        "  --diff               %8.1f ms, peak  %8.1f MB\n"
        "--diff / two loads: time %.2f, peak memory %.2f (this process's peak: %.1f MB)\n",
        what, rounds, loads * 1e3, loadPeak, diff * 1e3, diffPeak, diff / loads,
        diffPeak / loadPeak, own);
    std::fflush(stdout);
}

// Two dictionaries of `tables` tables of one field each, every table's description different.
void WriteDifferingEverywhere(const std::string& oldPath, const std::string& newPath, long tables) {
    for (const auto& [path, word] : {std::pair{oldPath, "old"}, std::pair{newPath, "new"}}) {
        std::ofstream out(path, std::ios::binary);
        out << "D=DDV7120|Test|\r\n";
        for (long t = 0; t < tables; ++t)
            out << "T=SC" << t << "|Spr " << word << ' ' << t << "|A|SC" << t << "|1\r\nF=SP" << t
                << "|f|C|8|0\r\n";
        out.close();
        if (!out) throw std::runtime_error("cannot write " + path);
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

    CompareToolWithLoads("the dictionary against its mutation", g_old, g_new, rounds);
    const auto tables = static_cast<long>(EnvNumber("ORVALEN_BENCH_DIFF_TABLES", 0));
    if (tables > 0) {
        const std::string a = temp.File("everywhere-old.dd");
        const std::string b = temp.File("everywhere-new.dd");
        WriteDifferingEverywhere(a, b, tables);
        const std::string what =
            std::to_string(tables) + " tables differing everywhere, " +
            std::to_string(static_cast<long>(Mb(static_cast<double>(FileSize(a))))) + " MB each";
        CompareToolWithLoads(what.c_str(), a, b, rounds);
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
