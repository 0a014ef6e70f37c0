#include "bench_support.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>

#include "dd_generator.h"
#include "read/dd_reader.h"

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
        seconds_[name.substr(0, name.find('/'))].push_back(run.real_accumulated_time /
                                                           static_cast<double>(run.iterations));
    }
    ConsoleReporter::ReportRuns(runs);
}

const std::vector<double>& Collector::Of(const std::string& family) const {
    static const std::vector<double> none;
    const auto found = seconds_.find(family);
    return found == seconds_.end() ? none : found->second;
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

int RunMain(const char* program, int (*run)(int, char**), int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", program, error.what());
        return 1;
    }
}

}  // namespace orvalen::bench
