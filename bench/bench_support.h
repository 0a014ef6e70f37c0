#pragma once
// Pieces shared by the benchmark programs: their environment, the dictionary they time and its
// load, the rounds they alternate in, the reporter that keeps every round's time for the medians.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "loaded_dictionary.h"
#include "model/dd_tree.h"

namespace orvalen::bench {

// The positive number in the environment variable name, or fallback when it is unset or empty;
// throws std::invalid_argument ("bad NAME") for anything else.
double EnvNumber(const char* name, double fallback);

inline double Mb(double bytes) {
    return bytes / 1e6;
}

// Each LF ends a line; bytes after the last LF are one more.
std::size_t CountLines(std::string_view bytes);

// Throws std::runtime_error naming path and the error when it cannot be read.
std::uint64_t FileSize(const std::string& path);

// The fixed floor of every load: the file mapped read-only with its pages populated, so that
// finding its lines (CountLines) touches memory already there. It shares nothing with the
// program's reading, so a faster read in the program lowers the program's ratio, never the
// floor. Unmapped when destroyed; throws std::runtime_error naming path and the error.
class MappedFile {
  public:
    explicit MappedFile(const std::string& path);
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile();
    std::string_view Bytes() const { return {static_cast<const char*>(data_), size_}; }

  private:
    void* data_ = nullptr;
    std::size_t size_ = 0;
};

// Files in a directory of their own under $TMPDIR (or /tmp), made at the first File() and
// removed with them at the end of the run.
class TempDir {
  public:
    // prefix names the directory: prefix-XXXXXX.
    explicit TempDir(std::string prefix) : prefix_(std::move(prefix)) {}
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();
    // The path of a file called name in the directory.
    std::string File(const std::string& name);

  private:
    std::string prefix_;
    std::string dir_;
    std::vector<std::string> files_;
};

// Writes a generated dictionary of bytes bytes (seed 1) to path, saying so on stderr. In a child
// process: the generator's memory, kept by the allocator, would otherwise serve the timed loads
// already mapped and hide what a load costs in fresh pages. program prefixes the child's error.
void Generate(const std::string& path, std::uint64_t bytes, const char* program);

// The large dictionary to time: $ORVALEN_BENCH_DD, else bench.dd in temp; generated with
// $ORVALEN_BENCH_MB MB (of 10^6 bytes, 100 unless set) when it does not exist.
std::string LargeDictionary(TempDir& temp, const char* program);

// path loaded into a fresh tree, as orvalen-dump loads it.
std::unique_ptr<orvalen::LoadedDictionary> LoadDictionary(const std::string& path);

// The body of a benchmark of the core load: LoadDictionary(path) each iteration, what was built
// freed outside the timing; bytes is the file's size, for the throughput.
void TimeCoreLoads(benchmark::State& state, const std::string& path, std::uint64_t bytes);

// Each benchmark registered once a round as NAME/round:R, in milliseconds of real time, the
// rounds one after the other: what runs side by side then sees the same state of the machine.
struct Family {
    const char* name;
    void (*function)(benchmark::State&);
};
void RegisterRounds(int rounds, const std::vector<Family>& families);

// The console output as usual, and beside it the time per iteration of every run by family
// (the name up to its first '/').
class Collector : public benchmark::ConsoleReporter {
  public:
    Collector();
    void ReportRuns(const std::vector<Run>& runs) override;
    // In the order run; empty when the family did not run.
    const std::vector<double>& Of(const std::string& family) const;
    // The values of the counter name each run of the family set, in the order run.
    const std::vector<double>& CounterOf(const std::string& family, const std::string& name) const;

  private:
    std::map<std::string, std::vector<double>> seconds_;
    std::map<std::string, std::map<std::string, std::vector<double>>> counters_;
};

// The CPU time of every thread of the process so far, in seconds.
double ProcessCpuSeconds();

// 0 when empty.
double Median(std::vector<double> v);

// What a process cost: its wall time and its own peak resident memory.
struct ProcessCost {
    double seconds;
    double peakMb;
};
// Runs arguments (the program first) with standard output to /dev/null and waits for it; throws
// std::runtime_error unless it exits with 0. It is started by a fresh image of this program, as
// RunMain runs it when called so: a child made by vfork and exec counts the peak of the process
// that started it in its own, which would make a benchmark's memory look like the command's.
ProcessCost MeasureProcess(const std::vector<std::string>& arguments);

// A program's main: run(argc, argv), or exit status 1 after "program: what" on stderr when it
// throws. Also the starter of the processes MeasureProcess measures.
int RunMain(const char* program, int (*run)(int, char**), int argc, char** argv);

}  // namespace orvalen::bench
