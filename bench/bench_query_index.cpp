// orvalen-bench-query-index: orvalen-dump --annotate and --resolve of a 10,000-line query over a
// large dictionary, whole processes, beside a floor that does the least such a command must: one
// pass over the dictionary's lines into a hash of the names of its tables and fields, then one
// look-up per word of the query. Then --resolve of a 10,000-line query written in metanames
// ($Справочник.Имя, $алиас.Реквизит, $Имя.Реквизит), beside a floor of one pass into a hash of
// the descriptions of tables and fields and one look-up per metaname. The floors read the file
// themselves and share no code with the program. Also the peak memory above the load's, against
// the file's size. In alternating rounds; medians.
//
// Environment: ORVALEN_BENCH_DD      the dictionary (generated there when missing);
//              ORVALEN_BENCH_MB      size of a generated dictionary in MB of 10^6 bytes (100);
//              ORVALEN_BENCH_ROUNDS  rounds (5).

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

// Each T=, F= and I= line of the text in order: its kind's letter, its name and its
// description, trimmed, as views into the text.
template <typename Visit>
void ForEachEntryLine(std::string_view text, Visit visit) {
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
        const std::string_view after = rest.substr(bar + 1);
        visit(kind, Trimmed(rest.substr(0, bar)), Trimmed(after.substr(0, after.find('|'))));
    }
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
    std::string table;
    std::string name;
    ForEachEntryLine(floor.bytes, [&](char kind, std::string_view raw, std::string_view descr) {
        name.assign(raw);
        for (char& c : name) c = Lower(c);
        floor.names.emplace(name, descr);
        if (!keepLists) return;
        if (kind == 'T') {
            table = name;
            floor.tables.push_back(name);
        } else if (kind == 'F' && !table.empty()) {
            floor.fieldsOf[table].push_back(name);
        }
    });
}

// ---- a query in metanames, and its floor ----

bool IsCyrillic(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0xC0 || byte == 0xA8 || byte == 0xB8;
}

bool IsNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           IsCyrillic(c);
}

// The Windows-1251 bytes of "Справочник ": the word that begins a catalog's description.
constexpr std::string_view kCatalogWord = "\xD1\xEF\xF0\xE0\xE2\xEE\xF7\xED\xE8\xEA ";
constexpr std::string_view kConfigured = "(P)";

// The metaname floor's table: a table's description, and a field's without its (P), as the file
// has them, to its name; views into the bytes.
struct MetaFloor {
    std::string bytes;
    std::unordered_map<std::string_view, std::string_view> tables;
    std::unordered_map<std::string_view, std::string_view> fields;
};

// One pass over the lines: T= and F= lines give a name and a description.
void FillMetaFloor(MetaFloor& floor, const std::string& path) {
    floor.bytes = ReadWhole(path);
    ForEachEntryLine(floor.bytes, [&](char kind, std::string_view name, std::string_view descr) {
        if (kind == 'T') {
            floor.tables.emplace(descr, name);
        } else if (kind == 'F') {
            if (descr.starts_with(kConfigured)) descr.remove_prefix(kConfigured.size());
            floor.fields.emplace(descr, name);
        }
    });
}

// One look-up per metaname: $Справочник.Имя among the tables' descriptions, any other by its
// last part among the fields'.
std::size_t MetaLookUps(const MetaFloor& floor, const std::string& query) {
    std::size_t found = 0;
    std::string key;
    for (std::size_t at = query.find('$'); at != std::string::npos; at = query.find('$', at)) {
        std::size_t end = ++at;
        std::size_t lastDot = std::string::npos;
        while (end < query.size() && (IsNameChar(query[end]) || query[end] == '.')) {
            if (query[end] == '.') lastDot = end;
            ++end;
        }
        const std::string_view name(query.data() + at, end - at);
        at = end;
        if (lastDot == std::string::npos) continue;
        const std::string_view last(query.data() + lastDot + 1, end - lastDot - 1);
        const std::string_view catalog = kCatalogWord.substr(0, kCatalogWord.size() - 1);
        if (name.starts_with(catalog) && name.size() > catalog.size() &&
            name[catalog.size()] == '.') {
            key.assign(kCatalogWord);
            key.append(name.substr(catalog.size() + 1));
            found += floor.tables.count(key);
        } else {
            found += floor.fields.count(last);
        }
    }
    return found;
}

// The catalogs a query in metanames can name without an error: a description of one object no
// other table shares, whole (under 30 characters), and three fields or more of the
// configuration's, each described once in it; the object's name and those descriptions.
struct NamedCatalog {
    std::string object;
    std::vector<std::string> fields;
};

std::vector<NamedCatalog> NamedCatalogs(const std::string& path) {
    const std::string bytes = ReadWhole(path);
    const std::string_view text = bytes;
    struct Seen {
        std::string descr;
        std::vector<std::string> fields;
    };
    std::vector<Seen> tables;
    std::unordered_map<std::string, int> objects;  // how many tables of each object
    ForEachEntryLine(text, [&](char kind, std::string_view, std::string_view descr) {
        if (kind == 'T') {
            tables.push_back({std::string(descr), {}});
            std::string_view object = descr;
            // The object is the description after its kind's first word, as far as this floor
            // knows kinds: a document of the catalog's name would share it.
            const std::size_t blank = object.rfind(' ');
            if (blank != std::string_view::npos) object.remove_prefix(blank + 1);
            ++objects[std::string(object)];
        } else if (kind == 'F' && !tables.empty() && descr.starts_with(kConfigured)) {
            tables.back().fields.emplace_back(descr.substr(kConfigured.size()));
        }
    });
    std::vector<NamedCatalog> named;
    for (Seen& t : tables) {
        if (!t.descr.starts_with(kCatalogWord) || t.descr.size() >= 30) continue;
        const std::string object = t.descr.substr(kCatalogWord.size());
        bool plain = objects[object] == 1;
        for (const char c : object) plain = plain && IsNameChar(c);
        std::vector<std::string> fields;
        for (const std::string& f : t.fields) {
            bool ok = std::count(t.fields.begin(), t.fields.end(), f) == 1 && !f.empty();
            for (const char c : f) ok = ok && IsNameChar(c);
            if (ok) fields.push_back(f);
        }
        if (plain && fields.size() >= 3) named.push_back({object, std::move(fields)});
    }
    return named;
}

// A query of about 10,000 lines as MakeQuery's, written in metanames, in Windows-1251.
std::string MakeMetaQuery(const std::vector<NamedCatalog>& usable) {
    if (usable.size() < 2) throw std::runtime_error("the dictionary has too few catalogs");
    const std::string catalog = "$" + std::string(kCatalogWord.substr(0, kCatalogWord.size() - 1));
    const auto field = [&](const NamedCatalog& t, std::size_t k, const std::string& alias) {
        return "$" + alias + "." + t.fields[k % t.fields.size()];
    };
    std::string query;
    for (std::size_t s = 0, written = 0; written < 10000; ++s, written += 4) {
        const NamedCatalog& a = usable[s % usable.size()];
        const NamedCatalog& b = usable[(s * 7 + 1) % usable.size()];
        const std::string table = catalog + "." + a.object;
        query += "select " + field(a, s, "n") + ", " + field(a, s + 1, "n") + ", n.descr -- the " +
                 std::to_string(s) + "th\n";
        query += "from " + table + " n join " + catalog + "." + b.object + " as m on " +
                 field(b, s + 2, "m") + " = n.id\n";
        query += "where " + field(a, s + 3, "n") + " <> '" + table +
                 "' and exists (select 1 from " + table + " x where x.id = n.id\n";
        query += "  and " + field(a, s + 4, "x") + " = " + field(a, s + 5, a.object) + ");\n";
    }
    return query;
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
    const std::string metaPath = temp.File("metanames.sql");
    const std::string metaQuery = MakeMetaQuery(NamedCatalogs(path));
    std::ofstream(metaPath, std::ios::binary) << metaQuery;

    std::vector<double> floorSeconds, annotate, resolve, annotateMb, resolveMb;
    std::vector<double> metaFloorSeconds, metaResolve, metaResolveMb;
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
        const auto metaStart = Clock::now();
        MetaFloor metaFloor;
        FillMetaFloor(metaFloor, path);
        const std::size_t metaFound = MetaLookUps(metaFloor, metaQuery);
        metaFloorSeconds.push_back(Seconds(metaStart));
        if (metaFound == 0) throw std::runtime_error("the floor found no metaname of the query");
        metaFloor = MetaFloor();
        const auto [m, mm] = RunDump({"--resolve", metaPath, path});
        metaResolve.push_back(m);
        metaResolveMb.push_back(mm);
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
                         const std::vector<double>& mb, double over) {
        const double seconds = Median(t);
        const double peak = Median(mb);
        std::printf(
            "  orvalen-dump %-10s %8.1f ms = %.2f x the floor (target 2); peak %.1f MB, %.1f MB "
            "above the load = %.2f x the file (target 0.3)\n",
            name, seconds * 1e3, over > 0 ? seconds / over : 0, peak, peak - load,
            file > 0 ? (peak - load) / file : 0);
    };
    row("--annotate", annotate, annotateMb, floor);
    row("--resolve", resolve, resolveMb, floor);
    const double metaFloor = Median(metaFloorSeconds);
    std::printf("  the query in metanames, %zu bytes:\n", metaQuery.size());
    std::printf("  floor (one pass into a hash of descriptions, a look-up per metaname) %8.1f ms\n",
                metaFloor * 1e3);
    row("--resolve", metaResolve, metaResolveMb, metaFloor);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return orvalen::bench::RunMain("orvalen-bench-query-index", Run, argc, argv);
}
