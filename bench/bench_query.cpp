// orvalen-bench-query: annotating and resolving queries against a dictionary, beside a floor
// that does the least an annotator must: one pass over the query's bytes, a hash look-up of
// every word, the copy with a comment after each word found. The floor is written here and
// shares nothing with the program's scanner; the ratios come from the medians of alternating
// rounds. Sizes: a query of 10,000 lines (a whole script) and one of 200 (what the window's
// query window redoes on every edit).
//
// Environment: ORVALEN_BENCH_QUERY_DD  the dictionary (the real sql-excerpt.dds of the shared
//                                      folder when unset; a generated 1 MB one when that is
//                                      missing too);
//              ORVALEN_BENCH_ROUNDS    rounds (5).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/cp1251.h"
#include "bench_support.h"
#include "query/query_annotate.h"
#include "query/query_dictionary.h"
#include "query/query_resolve.h"

namespace {

using namespace orvalen::bench;

const orvalen::QueryDictionary* g_dictionary = nullptr;
std::string g_codes10k;  // UTF-8
std::string g_metanames10k;
std::string g_codes200;
std::string g_metanames200;
// The floor's own table: every code of the dictionary, lowered, to its comment.
std::unordered_map<std::string, std::string> g_floorTable;

// A query of about lines lines over the dictionary's tables: joins through aliases, a
// subquery that uses the outer alias, bare fields, a comment and a string; in codes, or in the
// metanames that name the same things.
std::string MakeQuery(std::size_t lines, bool metanames) {
    const auto& tables = g_dictionary->Tables();
    std::vector<const orvalen::QueryDictionary::Table*> usable;
    for (const auto& table : tables)
        if (table.fields.size() >= 3 &&
            table.descr.starts_with(orvalen::Utf8ToCp1251("Справочник ")) &&
            g_dictionary->TablesDescribed(table.key).size() == 1)
            usable.push_back(&table);
    if (usable.size() < 2) throw std::runtime_error("the dictionary has too few catalogs");
    const auto metaTable = [](const orvalen::QueryDictionary::Table& t) {
        const std::size_t blank = t.descr.find(' ');
        std::string name(1, '$');
        name += orvalen::Cp1251ToUtf8(t.descr.substr(0, blank));
        name += '.';
        name += orvalen::Cp1251ToUtf8(t.descr.substr(blank + 1));
        return name;
    };
    const auto field = [&](const orvalen::QueryDictionary::Table& t, std::size_t k,
                           const char* alias) {
        const auto& f = t.fields[k % t.fields.size()];
        // A description two fields share names neither: those stay codes.
        if (!metanames || f.descr.empty() ||
            orvalen::QueryDictionary::FieldsDescribed(t, f.key).size() != 1 ||
            f.code.find_first_of("0123456789") == std::string::npos)
            return std::string(alias) + "." + std::string(f.code);
        return std::string("$") + alias + "." + orvalen::Cp1251ToUtf8(f.descr);
    };
    std::string query;
    std::size_t written = 0;
    for (std::size_t s = 0; written < lines; ++s) {
        const auto& a = *usable[s % usable.size()];
        const auto& b = *usable[(s * 7 + 1) % usable.size()];
        const std::string ta = metanames ? metaTable(a) : std::string(a.code);
        const std::string tb = metanames ? metaTable(b) : std::string(b.code);
        query += "select " + field(a, s, "n") + ", " + field(a, s + 1, "n") + ", n.descr -- " +
                 "the " + std::to_string(s) + "th\n";
        query += "from " + ta + " n join " + tb + " as m on " + field(b, s + 2, "m") + " = n.id\n";
        query += "where " + field(a, s + 3, "n") + " <> 'sc84.sp85' and exists (select 1 from " +
                 ta + " x where x.id = n.id\n";
        query += "  and " + field(a, s + 4, "x") + " = " + field(a, s + 5, "n") + ");\n";
        written += 4;
    }
    return query;
}

// The floor: words are runs of letters, digits and _; each one found in the table gets its
// comment after it.
std::string FloorAnnotate(const std::string& query) {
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
        const auto found = g_floorTable.find(word);
        if (found != g_floorTable.end()) out += found->second;
    }
    return out;
}

template <std::string* Query>
void BM_Floor(benchmark::State& state) {
    for (auto _ : state) {
        std::string out = FloorAnnotate(*Query);
        benchmark::DoNotOptimize(out.data());
    }
}

template <std::string* Query>
void BM_Annotate(benchmark::State& state) {
    for (auto _ : state) {
        orvalen::QueryResult result = orvalen::AnnotateQuery(*g_dictionary, *Query);
        benchmark::DoNotOptimize(result.text.data());
    }
}

template <std::string* Query>
void BM_Resolve(benchmark::State& state) {
    for (auto _ : state) {
        orvalen::QueryResult result = orvalen::ResolveQuery(*g_dictionary, *Query);
        benchmark::DoNotOptimize(result.text.data());
    }
}

std::string DictionaryPath(TempDir& temp) {
    if (const char* given = std::getenv("ORVALEN_BENCH_QUERY_DD"); given != nullptr && *given)
        return given;
    const std::string real = ORVALEN_SHARED "/realdd/sql-excerpt.dds";
    if (std::filesystem::exists(real)) return real;
    const std::string generated = temp.File("query-1mb.dd");
    Generate(generated, 1000000, "orvalen-bench-query");
    return generated;
}

int Run(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    const auto rounds = static_cast<int>(EnvNumber("ORVALEN_BENCH_ROUNDS", 5));
    TempDir temp("orvalen-bench");
    const std::string path = DictionaryPath(temp);
    const auto loaded = LoadDictionary(path);
    const orvalen::QueryDictionary dictionary(loaded->Tree());
    g_dictionary = &dictionary;
    for (const auto& table : dictionary.Tables()) {
        g_floorTable.emplace(table.code, "/*" + orvalen::Cp1251ToUtf8(table.descr) + "*/");
        for (const auto& field : table.fields)
            g_floorTable.emplace(field.code, "/*" + orvalen::Cp1251ToUtf8(field.descr) + "*/");
    }
    g_codes10k = MakeQuery(10000, false);
    g_metanames10k = MakeQuery(10000, true);
    g_codes200 = MakeQuery(200, false);
    g_metanames200 = MakeQuery(200, true);
    const orvalen::QueryResult annotated = orvalen::AnnotateQuery(dictionary, g_codes10k);
    const orvalen::QueryResult resolved = orvalen::ResolveQuery(dictionary, g_metanames10k);
    std::printf(
        "dictionary: %s, %llu bytes, %zu tables\n"
        "query of codes: %zu lines, %zu bytes, %zu codes annotated, %zu warnings\n"
        "query of metanames: %zu lines, %zu bytes, %zu resolved, %zu messages%s\n",
        path.c_str(), static_cast<unsigned long long>(FileSize(path)), dictionary.Tables().size(),
        CountLines(g_codes10k), g_codes10k.size(), annotated.links.size(),
        annotated.messages.size(), CountLines(g_metanames10k), g_metanames10k.size(),
        resolved.links.size(), resolved.messages.size(),
        resolved.HasErrors() ? " (with errors: the query generator is wrong)" : "");
    for (std::size_t k = 0; k < resolved.messages.size() && k < 3; ++k)
        std::printf("  %s\n", orvalen::FormatQueryMessage(resolved.messages[k]).c_str());
    std::fflush(stdout);

    RegisterRounds(rounds, {{"BM_Floor10k", BM_Floor<&g_codes10k>},
                            {"BM_Annotate10k", BM_Annotate<&g_codes10k>},
                            {"BM_Resolve10k", BM_Resolve<&g_metanames10k>},
                            {"BM_Floor200", BM_Floor<&g_codes200>},
                            {"BM_Annotate200", BM_Annotate<&g_codes200>},
                            {"BM_Resolve200", BM_Resolve<&g_metanames200>}});
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();

    std::printf("\nmedians over %d rounds:\n", rounds);
    for (const char* size : {"10k", "200"}) {
        const double floor = Median(collector.Of(std::string("BM_Floor") + size));
        const double annotate = Median(collector.Of(std::string("BM_Annotate") + size));
        const double resolve = Median(collector.Of(std::string("BM_Resolve") + size));
        const double target = std::string(size) == "10k" ? 50 : 30;
        std::printf(
            "  %s lines: floor %.2f ms, annotate %.2f ms (%.1f x floor), resolve %.2f ms "
            "(%.1f x floor); target %.0f ms: %s\n",
            size, floor * 1e3, annotate * 1e3, floor > 0 ? annotate / floor : 0, resolve * 1e3,
            floor > 0 ? resolve / floor : 0, target,
            annotate * 1e3 <= target && resolve * 1e3 <= target ? "met" : "MISSED");
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return orvalen::bench::RunMain("orvalen-bench-query", Run, argc, argv);
}
