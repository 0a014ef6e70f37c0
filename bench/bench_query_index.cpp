// orvalen-bench-query-index: orvalen-dump --annotate and --resolve of a 10,000-line query over a
// large dictionary, whole processes, beside a floor that does the least such a command must: one
// pass over the dictionary's lines into a hash of the names of its tables and fields, then one
// look-up per word of the query. The floor reads the file itself and shares no code with the
// program. Also the peak memory above the load's, against the file's size. In alternating
// rounds; medians.
//
// Environment: ORVALEN_BENCH_DD      the dictionary (generated there when missing);
//              ORVALEN_BENCH_MB      size of a generated dictionary in MB of 10^6 bytes (100);
//              ORVALEN_BENCH_ROUNDS  rounds (5).

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bench_support.h"

namespace {

using namespace orvalen::bench;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

std::string ReadWhole(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("open " + path);
    std::string bytes;
    char block[1 << 16];
    for (;;) {
        const ssize_t got = ::read(fd, block, sizeof block);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        bytes.append(block, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return bytes;
}

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string_view Trimmed(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
    return s;
}

// The floor's table: a table's name, or a field's or index's, lowered, to its description as
// the file has it, a view into the bytes. The tables' names in order, for the query.
struct FloorTable {
    std::string bytes;
    std::unordered_map<std::string, std::string_view> names;
    std::vector<std::string> tables;
    std::unordered_map<std::string, std::vector<std::string>> fieldsOf;
};

// One pass over the lines: T=, F= and I= lines give a name and a description.
void FillFloor(FloorTable& floor, const std::string& path, bool keepLists) {
    floor.bytes = ReadWhole(path);
    const std::string_view text = floor.bytes;
    std::string table;
    std::string name;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(at, end - at);
        at = end + 1;
        if (line.size() < 3 || line[1] != '=') continue;
        const char kind = line[0];
        if (kind != 'T' && kind != 'F' && kind != 'I') continue;
        const std::string_view rest = line.substr(2);
        const std::size_t bar = rest.find('|');
        if (bar == std::string_view::npos) continue;
        const std::string_view raw = Trimmed(rest.substr(0, bar));
        name.assign(raw);
        for (char& c : name) c = Lower(c);
        const std::string_view after = rest.substr(bar + 1);
        floor.names.emplace(name, Trimmed(after.substr(0, after.find('|'))));
        if (!keepLists) continue;
        if (kind == 'T') {
            table = name;
            floor.tables.push_back(name);
        } else if (kind == 'F' && !table.empty()) {
            floor.fieldsOf[table].push_back(name);
        }
    }
}

// One look-up per word of the query: runs of letters, digits and _.
std::size_t FloorLookUps(const FloorTable& floor, const std::string& query) {
    std::size_t found = 0;
    std::string word;
    const auto isWord = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_';
    };
    for (std::size_t at = 0; at < query.size();) {
        if (!isWord(query[at])) {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < query.size() && isWord(query[end])) ++end;
        word.assign(query, at, end - at);
        for (char& c : word) c = Lower(c);
        found += floor.names.count(word);
        at = end;
    }
    return found;
}

// A query of about 10,000 lines over the catalogs with three fields or more: joins through
// aliases, a subquery that uses the outer alias, a comment and a string.
std::string MakeQuery(const FloorTable& floor) {
    std::vector<const std::string*> usable;
    for (const std::string& t : floor.tables) {
        const auto fields = floor.fieldsOf.find(t);
        if (t.starts_with("sc") && fields != floor.fieldsOf.end() && fields->second.size() >= 3)
            usable.push_back(&t);
    }
    if (usable.size() < 2) throw std::runtime_error("the dictionary has too few catalogs");
    const auto field = [&](const std::string& t, std::size_t k, const char* alias) {
        const std::vector<std::string>& fields = floor.fieldsOf.at(t);
        return std::string(alias) + "." + fields[k % fields.size()];
    };
    std::string query;
    for (std::size_t s = 0, written = 0; written < 10000; ++s, written += 4) {
        const std::string& a = *usable[s % usable.size()];
        const std::string& b = *usable[(s * 7 + 1) % usable.size()];
        query += "select " + field(a, s, "n") + ", " + field(a, s + 1, "n") + ", n.descr -- the " +
                 std::to_string(s) + "th\n";
        query += "from " + a + " n join " + b + " as m on " + field(b, s + 2, "m") + " = n.id\n";
        query += "where " + field(a, s + 3, "n") + " <> 'sc84.sp85' and exists (select 1 from " +
                 a + " x where x.id = n.id\n";
        query += "  and " + field(a, s + 4, "x") + " = " + field(a, s + 5, "n") + ");\n";
    }
    return query;
}

// orvalen-dump with these arguments, its output to /dev/null: the seconds it took and its peak
// memory in MB.
std::pair<double, double> RunDump(const std::vector<std::string>& arguments) {
    std::vector<std::string> args = {ORVALEN_DUMP};
    args.insert(args.end(), arguments.begin(), arguments.end());
    const ProcessCost cost = MeasureProcess(args);
    return {cost.seconds, cost.peakMb};
}

// The load alone, as orvalen-dump makes it, in a child of its own: its peak memory in MB.
double LoadAlonePeak(const std::string& path) {
    const pid_t child = ::fork();
    if (child == 0) std::_Exit(LoadDictionary(path)->Tree().NodeCount() > 0 ? 0 : 1);
    if (child < 0) throw std::runtime_error("fork");
    int status = 0;
    rusage usage{};
    while (::wait4(child, &status, 0, &usage) < 0)
        if (errno != EINTR) throw std::runtime_error("wait4");
    return static_cast<double>(usage.ru_maxrss) / 1024;
}

int Run(int /*argc*/, char** /*argv*/) {
    const auto rounds = static_cast<int>(EnvNumber("ORVALEN_BENCH_ROUNDS", 5));
    TempDir temp("orvalen-bench-query-index");
    const std::string path = LargeDictionary(temp, "orvalen-bench-query-index");
    // Before this process holds anything large: a forked child's peak counts what it inherits.
    std::vector<double> loadMb;
    for (int r = 0; r < rounds; ++r) loadMb.push_back(LoadAlonePeak(path));
    FloorTable lists;
    FillFloor(lists, path, true);
    const std::string queryPath = temp.File("query.sql");
    std::ofstream(queryPath, std::ios::binary) << MakeQuery(lists);
    const std::string query = MakeQuery(lists);
    lists = FloorTable();

    std::vector<double> floorSeconds, annotate, resolve, annotateMb, resolveMb;
    for (int r = 0; r < rounds; ++r) {
        const auto start = Clock::now();
        FloorTable floor;
        FillFloor(floor, path, false);
        const std::size_t found = FloorLookUps(floor, query);
        floorSeconds.push_back(Seconds(start));
        if (found == 0) throw std::runtime_error("the floor found no word of the query");
        const auto [a, am] = RunDump({"--annotate", queryPath, path});
        annotate.push_back(a);
        annotateMb.push_back(am);
        const auto [s, sm] = RunDump({"--resolve", queryPath, path});
        resolve.push_back(s);
        resolveMb.push_back(sm);
    }
    const double floor = Median(floorSeconds);
    const double file = Mb(static_cast<double>(FileSize(path)));
    const double load = Median(loadMb);
    std::printf("%s, %.1f MB; a query of 10,000 lines; medians over %d rounds:\n", path.c_str(),
                file, rounds);
    std::printf("  floor (one pass into a hash of names, a look-up per word) %8.1f ms\n",
                floor * 1e3);
    std::printf("  load alone peak %.1f MB\n", load);
    const auto row = [&](const char* name, const std::vector<double>& t,
                         const std::vector<double>& mb) {
        const double seconds = Median(t);
        const double peak = Median(mb);
        std::printf(
            "  orvalen-dump %-10s %8.1f ms = %.2f x the floor (target 2); peak %.1f MB, %.1f MB "
            "above the load = %.2f x the file (target 0.3)\n",
            name, seconds * 1e3, floor > 0 ? seconds / floor : 0, peak, peak - load,
            file > 0 ? (peak - load) / file : 0);
    };
    row("--annotate", annotate, annotateMb);
    row("--resolve", resolve, resolveMb);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return orvalen::bench::RunMain("orvalen-bench-query-index", Run, argc, argv);
}
