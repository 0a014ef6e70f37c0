// orvalen-bench-query-hostile: the query commands on the shapes an attacker would write, each
// with its limit, beside a floor that does the least the command must: one pass over the query
// with a hash look-up per word and the copy with a comment after each word found (for --select,
// one line written per field). The floor is written here and shares nothing with the program.
// For each shape: the median time of alternating rounds and the peak memory the command took
// above what the process held before it (VmHWM reset through /proc/self/clear_refs), the
// program's and the floor's, and whether the limit is met.
//
// Environment: ORVALEN_BENCH_QUERY_DD  the dictionary (the real sql-excerpt.dds of the shared
//                                      folder when unset);
//              ORVALEN_BENCH_ROUNDS    rounds (3).

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/cp1251.h"
#include "bench_support.h"
#include "loaded_dictionary.h"
#include "model/dd_entry.h"
#include "query/query_annotate.h"
#include "query/query_controller.h"
#include "query/query_dictionary.h"
#include "query/query_resolve.h"
#include "query/query_write.h"
#include "read/dd_reader.h"

namespace {

using namespace orvalen::bench;

// ---- the floor: nothing of the program's ----

struct Floor {
    std::unordered_map<std::string, std::string> comments;  // lowered word -> its comment

    std::string Annotate(const std::string& query) const {
        std::string out;
        out.reserve(query.size() + query.size() / 2);
        std::string word;
        std::size_t i = 0;
        const auto isWord = [](unsigned char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                   c == '_' || c >= 0x80;
        };
        while (i < query.size()) {
            if (!isWord(static_cast<unsigned char>(query[i]))) {
                out += query[i++];
                continue;
            }
            const std::size_t start = i;
            while (i < query.size() && isWord(static_cast<unsigned char>(query[i]))) ++i;
            word.assign(query, start, i - start);
            for (char& c : word)
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
            out.append(query, start, i - start);
            const auto found = comments.find(word);
            if (found != comments.end()) out += found->second;
        }
        return out;
    }
};

// One line a field, a number after a description met before.
std::string FloorSelect(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::unordered_map<std::string, int> seen;
    std::string out = "SELECT\n";
    for (const auto& [code, descr] : fields) {
        const int n = ++seen[descr];
        out.append("    ").append(code).append(" AS \"").append(descr);
        if (n > 1) out.append("_").append(std::to_string(n));
        out.append("\",\n");
    }
    return out;
}

// ---- measuring ----

std::int64_t StatusKb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.starts_with(prefix)) return std::atoll(line.c_str() + prefix.size());
    return -1;
}

struct Measure {
    double seconds = 0;
    double peakMb = 0;  // above what the process held before
};

Measure Once(const std::function<std::size_t()>& run) {
    ::malloc_trim(0);
    {
        std::ofstream reset("/proc/self/clear_refs");
        reset << "5";
    }
    const std::int64_t before = StatusKb("VmRSS");
    const auto started = std::chrono::steady_clock::now();
    const std::size_t size = run();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const std::int64_t peak = StatusKb("VmHWM");
    if (size == static_cast<std::size_t>(-1)) std::printf("(unreachable)\n");
    return {seconds, static_cast<double>(peak - before) / 1024.0};
}

struct Shape {
    std::string name;
    double queryMb;
    std::function<std::size_t()> program;
    std::function<std::size_t()> floor;
    double limitSeconds;  // 0: none
    double limitMb;       // 0: none
};

// Padded to width characters, UTF-8 counted by characters, not bytes.
std::string Pad(const std::string& text, std::size_t width) {
    std::size_t chars = 0;
    for (const char c : text) chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    return text + std::string(chars < width ? width - chars : 0, ' ');
}

std::string Repeat(const std::string& piece, std::size_t count, const char* between) {
    std::string out;
    for (std::size_t k = 0; k < count; ++k) {
        if (k > 0) out += between;
        out += piece;
    }
    return out;
}

std::string Aliases(std::size_t n, const std::string& column, bool numbered) {
    std::string select = "select ";
    std::string from = " from ";
    for (std::size_t k = 0; k < n; ++k) {
        const std::string alias = std::to_string(k).insert(0, 1, 'a');
        if (k > 0) {
            select.append(", ");
            from.append(", ");
        }
        if (numbered) {
            const std::size_t mark = column.find('#');
            select.append(column, 0, mark).append(alias).append(column, mark + 1);
        } else {
            select.append(column);
        }
        from.append("sc84 ").append(alias);
    }
    return select + from + "\n";
}

std::string DictionaryPath() {
    if (const char* given = std::getenv("ORVALEN_BENCH_QUERY_DD"); given != nullptr && *given)
        return given;
    return ORVALEN_SHARED "/realdd/sql-excerpt.dds";
}

int Run(int, char**) {
    const auto rounds = static_cast<int>(EnvNumber("ORVALEN_BENCH_ROUNDS", 3));
    const std::string path = DictionaryPath();
    if (!std::filesystem::exists(path)) {
        std::printf("no dictionary at %s: set ORVALEN_BENCH_QUERY_DD\n", path.c_str());
        return 1;
    }
    const auto loaded = LoadDictionary(path);
    const orvalen::QueryDictionary dictionary(loaded->Tree());
    if (dictionary.FindTable("sc84") == nullptr) {
        std::printf("%s has no sc84 with sp85: the shapes need one\n", path.c_str());
        return 1;
    }
    Floor floor;
    for (const auto& table : dictionary.Tables()) {
        floor.comments.emplace(table.code, "/*" + orvalen::Cp1251ToUtf8(table.descr) + "*/");
        for (const auto& field : table.fields)
            floor.comments.emplace(field.code, "/*" + orvalen::Cp1251ToUtf8(field.descr) + "*/");
    }

    // A table of 4,000 fields of one description.
    std::string wide = orvalen::Utf8ToCp1251(
        "D=DDV7120|Склад|\r\nT=SC1     |Справочник Широкий            |A          |SC1 |1\r\n");
    std::vector<std::pair<std::string, std::string>> wideFields;
    for (int k = 0; k < 4000; ++k) {
        const std::string code = "SP" + std::to_string(100 + k);
        wide += orvalen::Utf8ToCp1251("F=" + code + "   |(P)Цена             |N   |9     |2\r\n");
        wideFields.emplace_back(code, orvalen::Utf8ToCp1251("Цена"));
    }
    auto wideText = std::make_unique<char[]>(wide.size());
    std::copy(wide.begin(), wide.end(), wideText.get());
    orvalen::LoadedDictionary wideLoaded;
    orvalen::LoadText(wideLoaded,
                      std::make_shared<orvalen::DictionaryText>(std::move(wideText), wide.size()));
    const orvalen::QueryDictionary wideDictionary(wideLoaded.Tree());

    // The queries: each shape at its sizes.
    std::vector<std::pair<std::string, std::string>> queries;
    for (const std::size_t n : {std::size_t{10000}, std::size_t{100000}}) {
        const std::string count = n == 10000 ? "10,000" : "100,000";
        queries.emplace_back("bare sp85 x " + count + ", sc84 x " + count,
                             Aliases(n, "sp85", false));
        queries.emplace_back("aK.sp85 x " + count, Aliases(n, "#.sp85", true));
        queries.emplace_back("$aK.Артикул x " + count, Aliases(n, "$#.Артикул", true));
    }
    const std::string statement =
        "select n.sp85, n.sp86, n.descr -- the row\nfrom sc84 n join sc172 as m on m.sp4812 = "
        "n.id\nwhere n.sp85 <> 'sc84.sp85' and exists (select 1 from sc84 x where x.id = n.id\n"
        "  and x.sp86 = n.sp85);\n";
    queries.emplace_back("50 MB of statements",
                         Repeat(statement, 50000000 / statement.size() + 1, ""));
    queries.emplace_back("50 MB of words, one statement", Repeat("sp85", 10000000, " "));
    queries.emplace_back("1 M lines", Repeat("select sp85 from sc84;", 1000000, "\n"));

    std::vector<Shape> shapes;
    for (const auto& [name, query] : queries) {
        const bool resolve = name.starts_with("$");
        const bool large = query.size() > 10000000;
        const double mb = static_cast<double>(query.size()) / 1e6;
        shapes.push_back({(resolve ? "--resolve " : "--annotate ") + name, mb,
                          [&, resolve] {
                              const orvalen::QueryResult r =
                                  resolve ? orvalen::ResolveQuery(dictionary, query)
                                          : orvalen::AnnotateQuery(dictionary, query);
                              return r.text.size() + r.links.size();
                          },
                          [&] { return floor.Annotate(query).size(); }, large ? 0.0 : 1.0,
                          large ? 10 * mb : 200.0});
    }
    shapes.push_back(
        {"--select of 4,000 fields of one description", 0,
         [&] {
             return orvalen::TableSelect(wideDictionary, wideDictionary.Tables().front()).size();
         },
         [&] { return FloorSelect(wideFields).size(); }, 1.0, 200.0});
    // The query window's answer to one edit of a hostile one, as its controller makes it (the
    // widgets then lay the result out, as a plain editor would).
    const std::string bare10k = Aliases(10000, "sp85", false);
    shapes.push_back({"query window's answer to an edit, bare sp85 x 10,000",
                      static_cast<double>(bare10k.size()) / 1e6,
                      [&] {
                          orvalen::QueryController controller;
                          controller.Update(dictionary, bare10k);
                          return controller.Result().size();
                      },
                      [&] { return floor.Annotate(bare10k).size(); }, 0.1, 200.0});

    std::printf("dictionary: %s, %zu tables; %d rounds, medians\n\n", path.c_str(),
                dictionary.Tables().size(), rounds);
    std::printf("%-52s %9s | %9s %9s %7s | %9s %9s | %-18s %s\n", "shape", "query MB", "program s",
                "floor s", "ratio", "prog. MB", "floor MB", "limit", "");
    bool allMet = true;
    for (const Shape& shape : shapes) {
        std::vector<double> ps, fs, pm, fm;
        for (int r = 0; r < rounds; ++r) {
            const Measure f = Once(shape.floor);
            const Measure p = Once(shape.program);
            fs.push_back(f.seconds);
            fm.push_back(f.peakMb);
            ps.push_back(p.seconds);
            pm.push_back(p.peakMb);
        }
        const double p = Median(ps), f = Median(fs), m = Median(pm), fmb = Median(fm);
        const bool met = (shape.limitSeconds == 0 || p <= shape.limitSeconds) &&
                         (shape.limitMb == 0 || m <= shape.limitMb);
        allMet = allMet && met;
        char limit[64];
        if (shape.limitSeconds > 0)
            std::snprintf(limit, sizeof limit, "%.1f s, %.0f MB", shape.limitSeconds,
                          shape.limitMb);
        else
            std::snprintf(limit, sizeof limit, "%.0f MB (10x)", shape.limitMb);
        std::printf("%s %9.1f | %9.3f %9.3f %6.1fx | %9.1f %9.1f | %-18s %s\n",
                    Pad(shape.name, 52).c_str(), shape.queryMb, p, f, f > 0 ? p / f : 0, m, fmb,
                    limit, met ? "met" : "MISSED");
        std::fflush(stdout);
    }
    std::printf("\n%s\n", allMet ? "every limit met" : "some limits MISSED");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return orvalen::bench::RunMain("orvalen-bench-query-hostile", Run, argc, argv);
}
