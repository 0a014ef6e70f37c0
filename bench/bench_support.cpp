#include "bench_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <stdexcept>

#include "dd_generator.h"
#include "read/dd_reader.h"

extern char** environ;

namespace orvalen::bench {

double EnvNumber(const char* name, double fallback) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return fallback;
    char* end = nullptr;
    const double number = std::strtod(value, &end);
    if (*end != '\0' || !(number > 0)) throw std::invalid_argument(std::string("bad ") + name);
    return number;
}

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

std::uint64_t FileSize(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        throw std::runtime_error(path + ": " + std::strerror(errno));
    return static_cast<std::uint64_t>(info.st_size);
}

MappedFile::MappedFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error(path + ": " + std::strerror(errno));
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int err = errno;
        ::close(fd);
        throw std::runtime_error(path + ": " + std::strerror(err));
    }
    size_ = static_cast<std::size_t>(info.st_size);
    if (size_ > 0) {
        void* data = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
        const int err = errno;
        ::close(fd);
        if (data == MAP_FAILED) throw std::runtime_error(path + ": mmap: " + std::strerror(err));
        data_ = data;
    } else {
        ::close(fd);
    }
}

MappedFile::~MappedFile() {
    if (data_ != nullptr) ::munmap(data_, size_);
}

TempDir::~TempDir() {
    for (const std::string& file : files_) ::unlink(file.c_str());
    if (!dir_.empty()) ::rmdir(dir_.c_str());
}

std::string TempDir::File(const std::string& name) {
    if (dir_.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern =
            std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + '/' + prefix_ + "-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot make a temporary directory: " +
                                     std::string(std::strerror(errno)));
        dir_ = pattern;
    }
    files_.push_back(dir_ + '/' + name);
    return files_.back();
}

void Generate(const std::string& path, std::uint64_t bytes, const char* program) {
    std::fprintf(stderr, "generating %s (%.1f MB)...\n", path.c_str(),
                 Mb(static_cast<double>(bytes)));
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork: " + std::string(std::strerror(errno)));
    if (child == 0) {
        int status = 0;
        try {
            GenerateDictionary(path, bytes, 1);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "%s: %s\n", program, error.what());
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

std::string LargeDictionary(TempDir& temp, const char* program) {
    const double megabytes = EnvNumber("ORVALEN_BENCH_MB", 100);
    const char* given = std::getenv("ORVALEN_BENCH_DD");
    const std::string path = given != nullptr && *given != '\0' ? given : temp.File("bench.dd");
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        Generate(path, static_cast<std::uint64_t>(megabytes * 1e6), program);
    return path;
}

std::unique_ptr<orvalen::LoadedDictionary> LoadDictionary(const std::string& path) {
    auto target = std::make_unique<orvalen::LoadedDictionary>();
    orvalen::LoadText(*target, orvalen::ReadDictionaryFile(path));
    return target;
}

void TimeCoreLoads(benchmark::State& state, const std::string& path, std::uint64_t bytes) {
    for (auto _ : state) {
        auto target = LoadDictionary(path);
        std::size_t nodes = target->Tree().NodeCount();
        benchmark::DoNotOptimize(nodes);
        state.PauseTiming();
        target.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}

void RegisterRounds(int rounds, const std::vector<Family>& families) {
    for (int r = 1; r <= rounds; ++r)
        for (const Family& family : families)
            benchmark::RegisterBenchmark(
                (family.name + std::string("/round:") + std::to_string(r)).c_str(), family.function)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
}

Collector::Collector() : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

void Collector::ReportRuns(const std::vector<Run>& runs) {
    for (const Run& run : runs) {
        if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations <= 0)
            continue;
        const std::string name = run.benchmark_name();
        const std::string family = name.substr(0, name.find('/'));
        seconds_[family].push_back(run.real_accumulated_time / static_cast<double>(run.iterations));
        for (const auto& [counter, value] : run.counters)
            counters_[family][counter].push_back(value.value);
    }
    ConsoleReporter::ReportRuns(runs);
}

const std::vector<double>& Collector::Of(const std::string& family) const {
    static const std::vector<double> none;
    const auto found = seconds_.find(family);
    return found == seconds_.end() ? none : found->second;
}

const std::vector<double>& Collector::CounterOf(const std::string& family,
                                                const std::string& name) const {
    static const std::vector<double> none;
    const auto of = counters_.find(family);
    if (of == counters_.end()) return none;
    const auto found = of->second.find(name);
    return found == of->second.end() ? none : found->second;
}

double ProcessCpuSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

namespace {

constexpr std::string_view kMeasureRole = "--measure-process";

// The child's exit status once it ends, with what it used.
int WaitFor(pid_t child, rusage& usage) {
    int status = 0;
    while (::wait4(child, &status, 0, &usage) < 0)
        if (errno != EINTR) throw std::runtime_error("wait4: " + std::string(std::strerror(errno)));
    return status;
}

pid_t Spawn(std::vector<std::string> arguments, int outFd) {
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
    pid_t child = -1;
    const int error = ::posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) throw std::runtime_error("posix_spawn: " + std::string(std::strerror(error)));
    return child;
}

// The measuring role: runs argv[2...], then writes its seconds and peak kilobytes.
int MeasureRole(char** argv) {
    std::vector<std::string> arguments;
    for (char** a = argv + 2; *a != nullptr; ++a) arguments.emplace_back(*a);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0) throw std::runtime_error("open /dev/null");
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = Spawn(std::move(arguments), null);
    ::close(null);
    rusage usage{};
    const int status = WaitFor(child, usage);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.6f %ld\n", seconds, usage.ru_maxrss);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

ProcessCost MeasureProcess(const std::vector<std::string>& arguments) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    std::vector<std::string> role = {"/proc/self/exe", std::string(kMeasureRole)};
    role.insert(role.end(), arguments.begin(), arguments.end());
    pid_t child = -1;
    try {
        child = Spawn(std::move(role), fds[1]);
    } catch (...) {
        ::close(fds[0]);
        ::close(fds[1]);
        throw;
    }
    ::close(fds[1]);
    std::string said;
    char block[256];
    for (;;) {
        const ssize_t got = ::read(fds[0], block, sizeof block);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        said.append(block, static_cast<std::size_t>(got));
    }
    ::close(fds[0]);
    rusage usage{};
    const int status = WaitFor(child, usage);
    ProcessCost cost{0, 0};
    long kilobytes = 0;
    if (std::sscanf(said.c_str(), "%lf %ld", &cost.seconds, &kilobytes) != 2)
        throw std::runtime_error("no measure of " + arguments.front());
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(arguments.front() + " failed");
    cost.peakMb = static_cast<double>(kilobytes) / 1024;
    return cost;
}

int RunMain(const char* program, int (*run)(int, char**), int argc, char** argv) {
    try {
        if (argc >= 3 && argv[1] == kMeasureRole) return MeasureRole(argv);
        return run(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", program, error.what());
        return 1;
    }
}

}  // namespace orvalen::bench
