// orvalen-bench-query-window: one edit of a 200-line query in the query window, answered and
// painted (the result annotated or resolved again, the messages listed, both repainted),
// beside a floor written here with nothing of the program's: the same edit in a plain text
// editor holding the same query, painted. Alternating rounds; the ratios come from the medians.
//
// Environment: ORVALEN_BENCH_QUERY_DD  the dictionary (the real sql-excerpt.dds of the shared
//                                      folder when unset);
//              ORVALEN_BENCH_ROUNDS    rounds (5).
// Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "Orvalen.h"
#include "QueryWindow.h"
#include "base/cp1251.h"
#include "bench_support.h"
#include "loaded_dictionary.h"
#include "query/query_dictionary.h"
#include "read/dd_reader.h"

namespace {

using namespace orvalen::bench;

struct Globals {
    TfrmOrvalen* window = nullptr;
    TQueryWindow* query = nullptr;
    QPlainTextEdit* plain = nullptr;  // the floor's editor
    QString codes;                    // a query of codes
    QString metanames;                // the same in metanames
};
Globals* g = nullptr;

// A query of lines lines over the dictionary's catalogs, each statement four lines, in codes
// or in the metanames that name the same tables and fields.
QString MakeQuery(const orvalen::QueryDictionary& dictionary, int lines, bool metanames) {
    std::vector<const orvalen::QueryDictionary::Table*> catalogs;
    const std::string catalog = orvalen::Utf8ToCp1251("Справочник ");
    for (const auto& table : dictionary.Tables())
        if (table.fields.size() >= 3 && table.descr.starts_with(catalog) &&
            dictionary.TablesDescribed(table.key).size() == 1)
            catalogs.push_back(&table);
    if (catalogs.size() < 2) throw std::runtime_error("the dictionary has too few catalogs");
    const auto name = [&](const orvalen::QueryDictionary::Table& t) {
        if (!metanames) return std::string(t.code);
        return "$Справочник." + orvalen::Cp1251ToUtf8(t.descr.substr(catalog.size()));
    };
    const auto field = [&](const orvalen::QueryDictionary::Table& t, std::size_t k,
                           const std::string& alias) {
        const auto& f = t.fields[k % t.fields.size()];
        if (!metanames || f.descr.empty() ||
            orvalen::QueryDictionary::FieldsDescribed(t, f.key).size() != 1 ||
            f.code.find_first_of("0123456789") == std::string::npos)
            return alias + "." + std::string(f.code);
        return "$" + alias + "." + orvalen::Cp1251ToUtf8(f.descr);
    };
    std::string query;
    for (int s = 0; s * 4 < lines; ++s) {
        const auto& a = *catalogs[static_cast<std::size_t>(s) % catalogs.size()];
        const auto& b = *catalogs[static_cast<std::size_t>(s * 7 + 1) % catalogs.size()];
        const auto k = static_cast<std::size_t>(s);
        query += "select " + field(a, k, "n") + ", " + field(a, k + 1, "n") + ", n.descr\n";
        query += "from " + name(a) + " n join " + name(b) + " as m on " + field(b, k + 2, "m") +
                 " = n.id\n";
        query += "where " + field(a, k + 3, "n") + " <> '' and exists (select 1 from " + name(a) +
                 " x\n";
        query += "  where x.id = n.id and " + field(a, k + 4, "x") + " > 0);\n";
    }
    return QString::fromStdString(query);
}

// One edit in the middle of the text: a blank typed, then taken back the next time.
void EditOnce(QPlainTextEdit* edit, bool& typed) {
    QTextCursor cursor(edit->document());
    cursor.setPosition(static_cast<int>(edit->document()->characterCount() / 2));
    if (typed)
        cursor.deleteChar();
    else
        cursor.insertText(QStringLiteral(" "));
    typed = !typed;
}

void PaintQueryWindow() {
    QApplication::processEvents();
    g->query->ResultEdit()->viewport()->repaint();
    g->query->MessageList()->viewport()->repaint();
    g->query->QueryEdit()->viewport()->repaint();
}

void BM_PlainEditorEditFloor(benchmark::State& state) {
    g->plain->setPlainText(g->codes);
    bool typed = false;
    for (auto _ : state) {
        EditOnce(g->plain, typed);
        QApplication::processEvents();
        g->plain->viewport()->repaint();
    }
}

void TimeQueryWindow(benchmark::State& state, bool resolve) {
    (resolve ? g->query->ToCodes() : g->query->ToNames())->setChecked(true);
    g->query->QueryEdit()->setPlainText(resolve ? g->metanames : g->codes);
    if (g->query->Controller().HasErrors()) {
        state.SkipWithError("the query has errors: the generator is wrong");
        return;
    }
    bool typed = false;
    for (auto _ : state) {
        EditOnce(g->query->QueryEdit(), typed);
        PaintQueryWindow();
    }
    state.counters["messages"] = static_cast<double>(g->query->MessageList()->count());
}

void BM_QueryWindowAnnotateEdit(benchmark::State& state) {
    TimeQueryWindow(state, false);
}
void BM_QueryWindowResolveEdit(benchmark::State& state) {
    TimeQueryWindow(state, true);
}

int Run(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    const auto rounds = static_cast<int>(EnvNumber("ORVALEN_BENCH_ROUNDS", 5));
    const char* given = std::getenv("ORVALEN_BENCH_QUERY_DD");
    const std::string path = given != nullptr && *given != 0
                                 ? std::string(given)
                                 : std::string(ORVALEN_SHARED "/realdd/sql-excerpt.dds");

    TfrmOrvalen window;
    window.resize(1280, 800);
    window.show();
    window.LoadDD(path);
    window.acQuery->trigger();
    QPlainTextEdit plain;
    plain.setFont(window.QueryWindow()->QueryEdit()->font());
    plain.resize(window.QueryWindow()->QueryEdit()->size());
    plain.setLineWrapMode(QPlainTextEdit::NoWrap);
    plain.show();
    Globals globals;
    globals.window = &window;
    globals.query = window.QueryWindow();
    globals.plain = &plain;
    orvalen::LoadedDictionary loaded;
    orvalen::LoadText(loaded, orvalen::ReadDictionaryFile(path));
    globals.codes = MakeQuery(loaded.Queries(), 200, false);
    globals.metanames = MakeQuery(loaded.Queries(), 200, true);
    g = &globals;
    std::printf("dictionary: %s\nquery: %lld lines, %lld characters\n", path.c_str(),
                static_cast<long long>(globals.codes.count(QLatin1Char('\n'))),
                static_cast<long long>(globals.codes.size()));
    std::fflush(stdout);

    RegisterRounds(rounds, {{"BM_PlainEditorEditFloor", BM_PlainEditorEditFloor},
                            {"BM_QueryWindowAnnotateEdit", BM_QueryWindowAnnotateEdit},
                            {"BM_QueryWindowResolveEdit", BM_QueryWindowResolveEdit}});
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();
    const double floor = Median(collector.Of("BM_PlainEditorEditFloor"));
    const double annotate = Median(collector.Of("BM_QueryWindowAnnotateEdit"));
    const double resolve = Median(collector.Of("BM_QueryWindowResolveEdit"));
    std::printf(
        "\nmedians over %d rounds, one edit of a 200-line query until painted:\n"
        "  plain editor floor %.2f ms\n"
        "  query window, codes to names %.2f ms (%.1f x floor)\n"
        "  query window, names to codes %.2f ms (%.1f x floor)\n"
        "  target 30 ms: %s\n",
        rounds, floor * 1e3, annotate * 1e3, floor > 0 ? annotate / floor : 0, resolve * 1e3,
        floor > 0 ? resolve / floor : 0,
        annotate * 1e3 <= 30 && resolve * 1e3 <= 30 ? "met" : "MISSED");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    return orvalen::bench::RunMain("orvalen-bench-query-window", Run, argc, argv);
}
