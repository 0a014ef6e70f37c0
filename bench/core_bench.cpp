// orvalen-bench-core: how far loading a dictionary lags behind merely reading the file and
// finding its lines, on one large generated dictionary. The two are timed in alternating rounds
// of one run, because a shared machine drifts; the ratio comes from the medians.
//
// Environment: ORVALEN_BENCH_DD  the dictionary to load (generated there when missing);
//              ORVALEN_BENCH_MB  size of a generated dictionary in MB of 10^6 bytes (100);
//              ORVALEN_BENCH_ROUNDS  rounds of the pair (5).

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "dd_generator.h"
#include "dd_reader.h"
#include "dd_tree.h"

namespace {

std::string g_path;
std::uint64_t g_bytes = 0;

std::size_t CountLines(std::string_view bytes) {
    std::size_t lines = 0;
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    while (p < end) {
        ++lines;
        const auto* newline = static_cast<const char*>(std::memchr(p, '\n', end - p));
        if (newline == nullptr) break;
        p = newline + 1;
    }
    return lines;
}

// The floor: what any load must do at least, read the bytes and find the line breaks. What
// was built is freed outside the timing, in both benchmarks alike; the freeing is timed once
// on its own before the runs.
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
    for (auto _ : state) {
        auto target = std::make_unique<orvalen::MemoryLoadTarget>();
        orvalen::LoadDD(*target, g_path);
        std::size_t nodes = target->Tree().NodeCount();
        benchmark::DoNotOptimize(nodes);
        state.PauseTiming();
        target.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(g_bytes));
}

// The console output as usual, and beside it the time per iteration of every run by family.
class Collector : public benchmark::ConsoleReporter {
  public:
    Collector() : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations <= 0)
                continue;
            const std::string name = run.benchmark_name();
            seconds_[name.substr(0, name.find('/'))].push_back(run.real_accumulated_time /
                                                               static_cast<double>(run.iterations));
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // 0 when the family did not run.
    double Median(const std::string& family) const {
        const auto found = seconds_.find(family);
        if (found == seconds_.end() || found->second.empty()) return 0;
        std::vector<double> v = found->second;
        std::sort(v.begin(), v.end());
        const std::size_t n = v.size();
        return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }
    std::size_t Rounds(const std::string& family) const {
        const auto found = seconds_.find(family);
        return found == seconds_.end() ? 0 : found->second.size();
    }

  private:
    std::map<std::string, std::vector<double>> seconds_;
};

double EnvNumber(const char* name, double fallback) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return fallback;
    char* end = nullptr;
    const double number = std::strtod(value, &end);
    if (*end != '\0' || !(number > 0)) throw std::invalid_argument(std::string("bad ") + name);
    return number;
}

// A generated dictionary in a directory of its own, removed at the end of the run.
class TempDictionary {
  public:
    TempDictionary() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern =
            std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/orvalen-bench-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot make a temporary directory: " +
                                     std::string(std::strerror(errno)));
        dir_ = pattern;
        path_ = dir_ + "/bench.dd";
    }
    TempDictionary(const TempDictionary&) = delete;
    TempDictionary& operator=(const TempDictionary&) = delete;
    ~TempDictionary() {
        ::unlink(path_.c_str());
        ::rmdir(dir_.c_str());
    }
    const std::string& Path() const { return path_; }

  private:
    std::string dir_;
    std::string path_;
};

double Mb(double bytes) {
    return bytes / 1e6;
}

// Generates in a child process: the generator's memory, kept by the allocator, would otherwise
// serve the timed loads already mapped and hide what a load costs in fresh pages.
void Generate(const std::string& path, std::uint64_t bytes) {
    std::fprintf(stderr, "generating %s (%.1f MB)...\n", path.c_str(),
                 Mb(static_cast<double>(bytes)));
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork: " + std::string(std::strerror(errno)));
    if (child == 0) {
        int status = 0;
        try {
            orvalen::bench::GenerateDictionary(path, bytes, 1);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "orvalen-bench-core: %s\n", error.what());
            status = 1;
        }
        std::_Exit(status);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            throw std::runtime_error("waitpid: " + std::string(std::strerror(errno)));
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("cannot generate " + path);
}

long PeakRssKb() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

int Run(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    const double megabytes = EnvNumber("ORVALEN_BENCH_MB", 100);
    const auto rounds = static_cast<int>(EnvNumber("ORVALEN_BENCH_ROUNDS", 5));

    std::unique_ptr<TempDictionary> temp;
    const char* given = std::getenv("ORVALEN_BENCH_DD");
    struct stat info {};
    if (given == nullptr || *given == '\0') {
        temp = std::make_unique<TempDictionary>();
        g_path = temp->Path();
    } else {
        g_path = given;
    }
    if (temp != nullptr || ::stat(g_path.c_str(), &info) != 0)
        Generate(g_path, static_cast<std::uint64_t>(megabytes * 1e6));
    if (::stat(g_path.c_str(), &info) != 0)
        throw std::runtime_error(g_path + ": " + std::strerror(errno));
    g_bytes = static_cast<std::uint64_t>(info.st_size);

    // One load first: it warms the page cache and shows what the timed loads build.
    const long rssBefore = PeakRssKb();
    std::size_t lines = 0;
    {
        auto target = std::make_unique<orvalen::MemoryLoadTarget>();
        orvalen::LoadDD(*target, g_path);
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

    // The pair alternates round by round, so that both see the same state of the machine.
    for (int r = 1; r <= rounds; ++r) {
        const std::string round = "/round:" + std::to_string(r);
        benchmark::RegisterBenchmark(("BM_ReadAndSplit" + round).c_str(), BM_ReadAndSplit)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("BM_CoreLoad" + round).c_str(), BM_CoreLoad)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();

    const double floor = collector.Median("BM_ReadAndSplit");
    const double core = collector.Median("BM_CoreLoad");
    const double bytes = static_cast<double>(g_bytes);
    std::printf("\nmedians over %zu rounds, %.1f MB, %zu lines:\n",
                std::min(collector.Rounds("BM_ReadAndSplit"), collector.Rounds("BM_CoreLoad")),
                Mb(bytes), lines);
    if (floor > 0)
        std::printf("  read-and-split floor  %8.1f ms  %8.1f MB/s\n", floor * 1e3,
                    Mb(bytes) / floor);
    if (core > 0)
        std::printf("  core load             %8.1f ms  %8.1f MB/s\n", core * 1e3, Mb(bytes) / core);
    if (floor > 0 && core > 0)
        std::printf("core load / read-and-split floor = %.2f\n", core / floor);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "orvalen-bench-core: %s\n", error.what());
        return 1;
    }
}
