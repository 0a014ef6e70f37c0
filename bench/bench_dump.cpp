// orvalen-bench-dump: what orvalen-dump costs beside the load it makes, on one large generated
// dictionary: the peak memory of each output format against that of the load alone, and how
// soon a pipe sees the first bytes against the whole run. Each run is a process of its own, so
// that its peak is its own; the load alone runs in a forked child. In alternating rounds.
//
// Environment: ORVALEN_BENCH_DD  the dictionary (generated there when missing);
//              ORVALEN_BENCH_MB  size of a generated dictionary in MB of 10^6 bytes (100);
//              ORVALEN_BENCH_ROUNDS  rounds (3).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_support.h"

extern char** environ;

namespace {

using namespace orvalen::bench;
using Clock = std::chrono::steady_clock;

std::string g_path;
std::map<std::string, std::vector<double>> g_peakMb;  // by what ran

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// Waits for the child; its peak resident memory in MB. Throws unless it exited with 0 or, when
// cut off on purpose, was ended by SIGPIPE.
double Reap(pid_t child, bool cutOff) {
    int status = 0;
    rusage usage{};
    while (::wait4(child, &status, 0, &usage) < 0)
        if (errno != EINTR) throw std::runtime_error("wait4: " + std::string(std::strerror(errno)));
    const bool fine = (WIFEXITED(status) && WEXITSTATUS(status) == 0) ||
                      (cutOff && WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE);
    if (!fine) throw std::runtime_error("the measured process failed");
    return static_cast<double>(usage.ru_maxrss) / 1024;
}

// orvalen-dump with the format's option, standard output to outFd.
pid_t SpawnDump(const std::string& format, int outFd) {
    std::vector<std::string> args = {ORVALEN_DUMP};
    if (!format.empty()) args.push_back(format);
    if (format == "--find") args.push_back("a");
    // The first document the generator writes: its header, rows and journal in one SELECT.
    if (format == "--select") args.push_back("dh22");
    args.push_back(g_path);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
    // The tool meets a closed pipe as a shell's pipeline would have it: ended by SIGPIPE.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &pipeSignal);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t child = -1;
    const int error = ::posix_spawn(&child, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) throw std::runtime_error("posix_spawn: " + std::string(std::strerror(error)));
    return child;
}

// The load alone, as orvalen-dump makes it, in a child of its own.
void BM_LoadAlone(benchmark::State& state) {
    for (auto _ : state) {
        const pid_t child = ::fork();
        if (child == 0) {
            std::_Exit(LoadDictionary(g_path)->Tree().NodeCount() > 0 ? 0 : 1);
        }
        if (child < 0) throw std::runtime_error("fork: " + std::string(std::strerror(errno)));
        g_peakMb["load alone"].push_back(Reap(child, false));
    }
}

// The format's name in the benchmarks' names and the peaks: its option without the dashes.
std::string Label(const std::string& format) {
    return format.empty() ? "outline" : format.substr(2);
}

// The whole output written to /dev/null.
void BM_Dump(benchmark::State& state, const std::string& format) {
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    for (auto _ : state) g_peakMb[Label(format)].push_back(Reap(SpawnDump(format, null), false));
    ::close(null);
}

// Until the first 100 bytes come through a pipe; the rest is cut off.
void BM_FirstBytes(benchmark::State& state, const std::string& format) {
    for (auto _ : state) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        const auto start = Clock::now();
        const pid_t child = SpawnDump(format, ends[1]);
        ::close(ends[1]);
        char bytes[100];
        std::size_t got = 0;
        while (got < sizeof bytes) {
            const ssize_t n = ::read(ends[0], bytes + got, sizeof bytes - got);
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        state.SetIterationTime(Seconds(start));
        ::close(ends[0]);
        Reap(child, true);
    }
}

const std::vector<std::string> kFormats = {"", "--json", "--csv", "--find", "--select"};

int Run(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    const auto rounds = static_cast<int>(EnvNumber("ORVALEN_BENCH_ROUNDS", 3));
    TempDir temp("orvalen-bench-dump");
    g_path = LargeDictionary(temp, "orvalen-bench-dump");
    // A pipe cut off ends the writer with SIGPIPE, not this program.
    ::signal(SIGPIPE, SIG_IGN);

    for (int r = 1; r <= rounds; ++r) {
        const std::string round = "/round:" + std::to_string(r);
        benchmark::RegisterBenchmark(("BM_LoadAlone" + round).c_str(), BM_LoadAlone)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(1);
        for (const std::string& f : kFormats) {
            const std::string name = Label(f);
            benchmark::RegisterBenchmark(("BM_Dump_" + name + round).c_str(), BM_Dump, f)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->Iterations(1);
            benchmark::RegisterBenchmark(("BM_FirstBytes_" + name + round).c_str(), BM_FirstBytes,
                                         f)
                ->Unit(benchmark::kMillisecond)
                ->UseManualTime()
                ->Iterations(1);
        }
    }
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();

    const double loadMb = Median(g_peakMb["load alone"]);
    std::printf("\n%s, %.1f MB; medians over %d rounds:\n", g_path.c_str(),
                Mb(static_cast<double>(FileSize(g_path))), rounds);
    std::printf("  load alone             peak %7.1f MB  %7.1f ms\n", loadMb,
                Median(collector.Of("BM_LoadAlone")) * 1e3);
    for (const std::string& f : kFormats) {
        const std::string name = Label(f);
        const double peak = Median(g_peakMb[name]);
        const double whole = Median(collector.Of("BM_Dump_" + name));
        const double first = Median(collector.Of("BM_FirstBytes_" + name));
        std::printf(
            "  orvalen-dump %-9s peak %7.1f MB = %.2f x the load's; whole run %7.1f ms, "
            "first 100 bytes through a pipe %7.1f ms\n",
            f.empty() ? "(outline)" : f.c_str(), peak, loadMb > 0 ? peak / loadMb : 0, whole * 1e3,
            first * 1e3);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return orvalen::bench::RunMain("orvalen-bench-dump", Run, argc, argv);
}
