// orvalen-bench-find: the find bar's costs on one large generated dictionary: building the
// index after a load, and each keystroke of typing a query (Find for the first character,
// Refine after), ranking included: the short queries that match nearly everything, and a
// copied table.field.
//
// Environment: ORVALEN_BENCH_DD  the dictionary to search (generated there when missing);
//              ORVALEN_BENCH_MB  size of a generated dictionary in MB of 10^6 bytes (100).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/cp1251.h"
#include "bench_support.h"
#include "find/dd_find.h"
#include "model/dd_tree.h"

namespace {

using namespace orvalen::bench;

const orvalen::DictTree* g_tree = nullptr;
const orvalen::DictFinder* g_finder = nullptr;

// One keystroke: the text typed so far, and what the keystroke before it had found.
struct Keystroke {
    std::string label;  // UTF-8
    std::string text;   // Windows-1251
    bool first = false;
    std::vector<orvalen::DictFinder::Match> previous;
    std::size_t matches = 0;
};

std::vector<orvalen::DictFinder::Match> Answer(const Keystroke& k) {
    return k.first ? g_finder->Find(k.text) : g_finder->Refine(k.previous, k.text);
}

void BM_IndexBuild(benchmark::State& state) {
    for (auto _ : state) {
        const orvalen::DictFinder finder(*g_tree);
        std::size_t entries = finder.EntryCount();
        benchmark::DoNotOptimize(entries);
    }
}

void BM_Keystroke(benchmark::State& state, const Keystroke* k) {
    for (auto _ : state) {
        std::vector<orvalen::DictFinder::Match> found = Answer(*k);
        benchmark::DoNotOptimize(found.data());
    }
    state.counters["matches"] = static_cast<double>(k->matches);
}

// The keystrokes of typing the whole of utf8, one character at a time.
void Typing(const std::string& utf8, std::vector<std::unique_ptr<Keystroke>>& out) {
    const std::string text = orvalen::Utf8ToCp1251(utf8);
    std::vector<orvalen::DictFinder::Match> previous;
    for (std::size_t n = 1; n <= text.size(); ++n) {
        auto k = std::make_unique<Keystroke>();
        k->text = text.substr(0, n);
        k->label = orvalen::Cp1251ToUtf8(k->text);
        k->first = n == 1;
        k->previous = previous;
        previous = Answer(*k);
        k->matches = previous.size();
        out.push_back(std::move(k));
    }
}

// The slowest single answer of each keystroke over a number of typings, in ms: what a user
// waits for at worst, beside the benchmark's means.
double WorstSingleMs(const std::vector<std::unique_ptr<Keystroke>>& keys, int typings,
                     const Keystroke** worst) {
    double most = 0;
    for (int t = 0; t < typings; ++t) {
        for (const auto& k : keys) {
            const auto start = std::chrono::steady_clock::now();
            std::vector<orvalen::DictFinder::Match> found = Answer(*k);
            const std::chrono::duration<double, std::milli> took =
                std::chrono::steady_clock::now() - start;
            benchmark::DoNotOptimize(found.data());
            if (took.count() > most) {
                most = took.count();
                *worst = k.get();
            }
        }
    }
    return most;
}

int Run(int argc, char** argv) {
    TempDir temp("orvalen-bench");
    const std::string path = LargeDictionary(temp, "orvalen-bench-find");
    const std::uint64_t bytes = FileSize(path);

    const auto target = LoadDictionary(path);
    g_tree = &target->Tree();
    const auto start = std::chrono::steady_clock::now();
    const orvalen::DictFinder finder(*g_tree);
    const std::chrono::duration<double, std::milli> built =
        std::chrono::steady_clock::now() - start;
    g_finder = &finder;
    std::printf(
        "dictionary: %s\n  %lld bytes, %zu nodes, %zu searchable entries\n"
        "  index built in %.1f ms (first build), DictFinder::MemoryBytes() %.1f MB\n",
        path.c_str(), static_cast<long long>(bytes), g_tree->NodeCount(), finder.EntryCount(),
        built.count(), static_cast<double>(finder.MemoryBytes()) / 1e6);

    std::vector<std::unique_ptr<Keystroke>> keys;
    Typing("справочник", keys);
    Typing("sc172", keys);
    // A copy of a field as Ctrl+C gives it (table.field): the last table's first field, so
    // that the lookup of the form walks every table before it.
    std::string copied;
    orvalen::ForEachInTreeOrder(*g_tree, [&](orvalen::NodeId node) {
        const std::optional<orvalen::TDDEntry> entry = g_tree->Entry(node);
        const std::optional<orvalen::TDDEntry> owner = g_tree->Entry(g_tree->Parent(node));
        if (entry && entry->Kind == orvalen::dkField && owner && owner->Kind == orvalen::dkTable &&
            g_tree->Child(g_tree->Parent(node), 0) == node)
            copied = std::string(orvalen::TrimControls(owner->Name())) + "." +
                     std::string(orvalen::TrimControls(entry->Name()));
    });
    if (!copied.empty()) Typing(orvalen::Cp1251ToUtf8(copied), keys);
    // A query that matches nothing: Find scans all of the text and takes no entry.
    auto none = std::make_unique<Keystroke>();
    none->text = orvalen::Utf8ToCp1251("нет такого");
    none->label = "нет такого";
    none->first = true;
    none->matches = Answer(*none).size();
    keys.push_back(std::move(none));
    for (const auto& k : keys) std::printf("  %-18s %8zu matches\n", k->label.c_str(), k->matches);
    std::fflush(stdout);

    benchmark::RegisterBenchmark("BM_IndexBuild", BM_IndexBuild)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    for (const auto& k : keys)
        benchmark::RegisterBenchmark(
            ("BM_Keystroke/" + std::string(k->first ? "Find:" : "Refine:") + k->label).c_str(),
            BM_Keystroke, k.get())
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const Keystroke* worst = nullptr;
    const double worstMs = WorstSingleMs(keys, 20, &worst);
    std::printf("\nworst keystroke over 20 typings: %.2f ms (%s \"%s\", %zu matches)\n", worstMs,
                worst->first ? "Find" : "Refine", worst->label.c_str(), worst->matches);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return orvalen::bench::RunMain("orvalen-bench-find", Run, argc, argv);
}
