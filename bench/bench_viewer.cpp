// orvalen-bench-viewer: the main window's load, selection, expand all and collapse all as a person
// sees them, up to the moment both panes have painted, timed beside the floors of
// orvalen-bench-core (the file mapped and split, and beside it read and split by the program's
// own read function) in alternating rounds of one run; painting the fully expanded tree, with and
// without the descriptions beside the names and with a comparison's marks; "Сравнить с…" with a
// seeded mutation until painted; and, in a fresh process, the peak memory of one load.
//
// Usage: orvalen-bench-viewer [benchmark options]
//        orvalen-bench-viewer --peak-memory FILE   (one load in a shown window, then VmHWM)
//        orvalen-bench-viewer --peak-memory-reload FILE   (a load, then the same file again)
//        orvalen-bench-viewer --first-load FILE   (the first load of a fresh process, then warm)
// Environment: ORVALEN_BENCH_DD  the large dictionary (generated there when missing);
//              ORVALEN_BENCH_MB  size of a generated large dictionary in MB of 10^6 bytes (100);
//              ORVALEN_BENCH_ROUNDS  rounds (5);
//              ORVALEN_BENCH_TRIM=0  let loads reuse freed memory (see Untimed).
// Also times expand all and collapse all on the large dictionary until painted, and gives the
// peak memory that expanding everything adds. The text pane taking in the text alone, and
// "Показать в дереве" from the text; the peak memory of a file as large of nothing but line
// breaks, whose index of lines is the largest any file of that size can need.
// Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/stat.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "DDTextPane.h"
#include "Dialogs.h"
#include "DictTreeModel.h"
#include "Orvalen.h"
#include "TreeView.h"
#include "bench_support.h"
#include "dd_generator.h"
#include "loaded_dictionary.h"
#include "model/dd_tree.h"
#include "read/dd_reader.h"

namespace {

using namespace orvalen::bench;

constexpr int kWidth = 1280;
constexpr int kHeight = 800;

// A value of /proc/self/status in kB ("VmHWM", "VmRSS"); -1 when missing.
long StatusKb(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ':';
    while (std::getline(status, line))
        if (line.starts_with(prefix)) return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
    return -1;
}

// Counts the paint events that reach a widget, so that "painted" is checked, not assumed.
class PaintCounter : public QObject {
  public:
    explicit PaintCounter(QObject* parent) : QObject(parent) {}
    long count = 0;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++count;
        return QObject::eventFilter(watched, event);
    }
};

// The main window as a person has it: shown, exposed, at a desktop size.
class Window {
  public:
    Window() : treePaints_(&window_), textPaints_(&window_) {
        window_.resize(kWidth, kHeight);
        window_.show();
        QElapsedTimer waited;
        waited.start();
        while (window_.windowHandle() == nullptr || !window_.windowHandle()->isExposed()) {
            if (waited.elapsed() > 10000) throw std::runtime_error("the window is never exposed");
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        window_.TreeView1->viewport()->installEventFilter(&treePaints_);
        window_.memDDText->viewport()->installEventFilter(&textPaints_);
        PaintBoth();
    }

    TfrmOrvalen& Form() { return window_; }
    const std::string& Loaded() const { return loaded_; }

    void Load(const std::string& path) {
        loaded_.clear();
        window_.LoadDD(path);
        loaded_ = path;
    }

    // Posted layouts and the posted paint of what changed first, as the event loop runs them
    // for a person; a pane that this did not paint is then painted at once. False when either
    // pane received no paint event. Painting both always would paint each twice.
    bool PaintBoth() {
        const long tree = treePaints_.count;
        const long text = textPaints_.count;
        QCoreApplication::processEvents();
        if (treePaints_.count == tree) window_.TreeView1->viewport()->repaint();
        if (textPaints_.count == text) window_.memDDText->viewport()->repaint();
        QCoreApplication::processEvents();
        return treePaints_.count > tree && textPaints_.count > text;
    }

  private:
    TfrmOrvalen window_;
    PaintCounter treePaints_;
    PaintCounter textPaints_;
    std::string loaded_;
};

// The run's state, shared by the benchmark functions.
struct Setup {
    std::string bigPath;
    std::uint64_t bigBytes = 0;
    std::size_t bigLines = 0;
    std::string smallPath;
    std::uint64_t smallBytes = 0;
    std::string mediumPath;   // empty when the real dictionary is missing
    std::string mutatedPath;  // a seeded mutation of the large one, to compare it with
    std::unique_ptr<Window> window;
    bool trim = true;
    // Per round, the first selection of each far table after a load.
    std::vector<double> firstSelectLastSeconds;
    std::vector<double> firstSelectFarSeconds;
    std::size_t farTreeRows = 0;       // rows of the group expanded between the far tables
    int farLines = 0;                  // lines of text between them
    std::size_t expandedTreeRows = 0;  // rows of the tree with every node expanded
    std::vector<double> firstShowInTreeSeconds;  // per round, the first after a load
};
Setup* g = nullptr;

// Untimed, before every timed load: what was freed goes back to the system, so that each
// load gets fresh pages as the first load of a process does. Otherwise a load reuses what the
// one before freed whenever the allocator kept it, and the page faults (a third of the floor
// on this machine) come and go with the allocator's history. Pauses the timing around
// before(), which runs first.
void Untimed(benchmark::State& state, const std::function<void()>& before = {}) {
    state.PauseTiming();
    if (before) before();
    if (g->trim) ::malloc_trim(0);
    state.ResumeTiming();
}

// The floor: what any load must do at least, have the bytes and find the line breaks, with
// nothing of the program's: the file mapped with its pages populated. As in orvalen-bench-core,
// unmapping is not timed.
void BM_MapAndSplitFloor(benchmark::State& state) {
    std::unique_ptr<MappedFile> file;
    for (auto _ : state) {
        Untimed(state, [&] { file.reset(); });
        file = std::make_unique<MappedFile>(g->bigPath);
        std::size_t lines = CountLines(file->Bytes());
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(g->bigBytes));
}

// The second figure: the program's own read into fresh pages, then the same split. Freeing the
// bytes is not timed.
void BM_ReadAndSplitFloor(benchmark::State& state) {
    std::shared_ptr<orvalen::DictionaryText> text;
    for (auto _ : state) {
        Untimed(state, [&] { text.reset(); });
        text = orvalen::ReadDictionaryFile(g->bigPath);
        std::size_t lines = CountLines(text->FileBytes());
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(g->bigBytes));
}

// The core's load alone into a fresh tree, freed outside the timing: beside the window's first
// load below, what the window adds is its own cost.
void BM_CoreLoad(benchmark::State& state) {
    std::unique_ptr<orvalen::LoadedDictionary> target;
    for (auto _ : state) {
        Untimed(state, [&] { target.reset(); });
        target = LoadDictionary(g->bigPath);
        std::size_t nodes = target->Tree().NodeCount();
        benchmark::DoNotOptimize(nodes);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(g->bigBytes));
}

// The window's whole load until both panes have painted it. A reload, as when the same file
// is opened again: the load frees the dictionary shown before.
void WindowLoad(benchmark::State& state, const std::string& path, std::uint64_t bytes) {
    Window& window = *g->window;
    for (auto _ : state) {
        Untimed(state);
        window.Load(path);
        if (!window.PaintBoth()) {
            state.SkipWithError("a pane did not paint");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}

// The same load into a window that shows only the 1 MB dictionary: nearly nothing to free,
// as for the first file opened.
void BM_WindowFirstLoadUntilPainted(benchmark::State& state) {
    Window& window = *g->window;
    for (auto _ : state) {
        Untimed(state, [&] {
            window.Load(g->smallPath);
            window.PaintBoth();
        });
        window.Load(g->bigPath);
        if (!window.PaintBoth()) {
            state.SkipWithError("a pane did not paint");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(g->bigBytes));
}

// The text pane alone taking in the large dictionary's text, already read: its index of the
// lines, the only thing it builds.
void BM_TextPaneSetText(benchmark::State& state) {
    DDTextPane pane;
    pane.resize(kWidth / 2, kHeight / 2);
    const std::shared_ptr<const orvalen::DictionaryText> text =
        orvalen::ReadDictionaryFile(g->bigPath);
    for (auto _ : state) {
        Untimed(state, [&] { pane.Clear(); });
        pane.SetText(text);
        int lines = pane.LineCount();
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(g->bigBytes));
}

// Two tables far apart in the tree and in the file: the last table of the last group that has
// any, and the first table of the group with the most tables. Selecting both expands that
// group, so the tree holds its thousands of rows between the two.
struct FarTables {
    orvalen::NodeId last = orvalen::kNoNode;
    orvalen::NodeId far = orvalen::kNoNode;
};

bool IsTable(const orvalen::DictTree& tree, orvalen::NodeId node) {
    const std::optional<orvalen::TDDEntry> entry = tree.Entry(node);
    return entry && entry->Kind == orvalen::dkTable;
}

FarTables FindFarTables(const orvalen::DictTree& tree) {
    FarTables found;
    const orvalen::NodeId root = tree.FirstChild(orvalen::kNoNode);
    if (root == orvalen::kNoNode) return found;
    std::size_t most = 0;
    for (std::size_t row = 0; row < tree.ChildCount(root); ++row) {
        const orvalen::NodeId group = tree.Child(root, row);
        const std::size_t count = tree.ChildCount(group);
        if (IsTable(tree, group) || count == 0 || !IsTable(tree, tree.Child(group, 0))) continue;
        found.last = tree.Child(group, count - 1);
        if (count > most) most = count, found.far = tree.Child(group, 0);
    }
    return found;
}

// Selects node as a click would and waits for both panes; false when the selection did not
// reach the text pane or a pane did not paint.
bool SelectAndPaint(Window& window, orvalen::NodeId node) {
    TfrmOrvalen& form = window.Form();
    DictTreeModel& model = *form.TreeModel();
    form.TreeView1->setCurrentIndex(model.IndexOf(node));
    const bool painted = window.PaintBoth();
    return painted && form.memDDText->SelStart() == model.Tree().Entry(node)->TextPos;
}

// Runs step once, outside the benchmark's own timing, and keeps in seconds how long it took;
// what step returned.
template <typename Step>
bool TimedOnce(std::vector<double>& seconds, Step step) {
    const auto start = std::chrono::steady_clock::now();
    const bool done = step();
    seconds.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return done;
}

// A fresh load of the large dictionary, painted, and its far tables: a round's first steps
// to them then also expand the groups they lie in. Skips the benchmark when there are none.
std::optional<FarTables> LoadWithFarTables(benchmark::State& state) {
    Window& window = *g->window;
    window.Load(g->bigPath);
    window.PaintBoth();
    const FarTables tables = FindFarTables(window.Form().TreeModel()->Tree());
    if (tables.last != orvalen::kNoNode && tables.far != tables.last) return tables;
    state.SkipWithError("the dictionary needs two tables in its groups");
    return std::nullopt;
}

// Alternates between the two far tables of the large dictionary, so that every iteration
// changes the selection and scrolls both panes far.
void BM_SelectLastTableUntilPainted(benchmark::State& state) {
    Window& window = *g->window;
    const std::optional<FarTables> found = LoadWithFarTables(state);
    if (!found) return;
    const FarTables& tables = *found;
    TfrmOrvalen& form = window.Form();
    const orvalen::DictTree& tree = form.TreeModel()->Tree();
    bool ok =
        TimedOnce(g->firstSelectLastSeconds, [&] { return SelectAndPaint(window, tables.last); });
    ok = TimedOnce(g->firstSelectFarSeconds,
                   [&] { return ok && SelectAndPaint(window, tables.far); });
    if (!ok) {
        state.SkipWithError("the selection did not show");
        return;
    }
    g->farTreeRows = tree.ChildCount(tree.Parent(tables.far));
    g->farLines = form.memDDText->LineFromPosition(tree.Entry(tables.last)->TextPos) -
                  form.memDDText->LineFromPosition(tree.Entry(tables.far)->TextPos);
    bool toLast = true;
    int textTop = form.memDDText->TopLine();
    int treeTop = form.TreeView1->verticalScrollBar()->value();
    for (auto _ : state) {
        if (!SelectAndPaint(window, toLast ? tables.last : tables.far)) {
            state.SkipWithError("the selection did not show");
            break;
        }
        toLast = !toLast;
        const int newTextTop = form.memDDText->TopLine();
        const int newTreeTop = form.TreeView1->verticalScrollBar()->value();
        if (newTextTop == textTop || newTreeTop == treeTop) {
            state.SkipWithError("a pane did not scroll");
            break;
        }
        textTop = newTextTop;
        treeTop = newTreeTop;
    }
}

// Painting the tree's viewport with the whole large dictionary expanded, scrolled on by a page
// before each paint so that every paint shows other rows: with the descriptions painted
// beside the names, and with the captions alone, side by side.
// "Сравнить с…" the mutation chosen in the open dialog.
void CompareWithMutation(TfrmOrvalen& form) {
    TOpenDialog::Hook = [](const QString&) {
        return std::optional<QString>(QString::fromLocal8Bit(g->mutatedPath));
    };
    form.acCompare->trigger();
    TOpenDialog::Hook = nullptr;
}

// With marked, the tree compared with the mutation first: every row with its mark.
void PaintTreeViewport(benchmark::State& state, bool annotated, bool marked = false) {
    Window& window = *g->window;
    TfrmOrvalen& form = window.Form();
    TTreeView& tree = *form.TreeView1;
    window.Load(g->bigPath);
    if (marked) CompareWithMutation(form);
    tree.expandAll();
    window.PaintBoth();
    g->expandedTreeRows = tree.VisibleRowCount();
    QAbstractItemDelegate* ours = tree.itemDelegate();
    QStyledItemDelegate plain;
    if (!annotated) tree.setItemDelegate(&plain);
    QScrollBar* bar = tree.verticalScrollBar();
    const int page = std::max(1, bar->pageStep());
    int value = bar->maximum() / 3;
    bar->setValue(value);
    for (auto _ : state) {
        value = value + page > bar->maximum() ? 0 : value + page;
        bar->setValue(value);
        tree.viewport()->repaint();
    }
    tree.setItemDelegate(ours);
    if (marked) form.CloseComparison();
    state.counters["rows"] = static_cast<double>(page);
}

// "Сравнить с…" on the large dictionary shown, the mutation read, compared and marked, until
// both panes have painted.
void BM_CompareUntilPainted(benchmark::State& state) {
    Window& window = *g->window;
    TfrmOrvalen& form = window.Form();
    for (auto _ : state) {
        Untimed(state, [&] {
            if (window.Loaded() != g->bigPath) window.Load(g->bigPath);
            form.CloseComparison();
            window.PaintBoth();
        });
        CompareWithMutation(form);
        if (!window.PaintBoth() || !form.Marks().Active()) {
            state.SkipWithError("not compared or not painted");
            break;
        }
    }
    form.CloseComparison();
}

// "Развернуть все" and "Свернуть все" on the whole large dictionary, from the root in the top
// row, each until the tree has painted; the other one, untimed, prepares each iteration.
bool ShowsLargeDictionary(Window& window) {
    if (window.Loaded() != g->bigPath) window.Load(g->bigPath);
    window.PaintBoth();
    TfrmOrvalen& form = window.Form();
    form.TreeView1->verticalScrollBar()->setValue(0);
    return form.TreeModel()->rowCount() == 1;
}

void ExpandOrCollapseAll(benchmark::State& state, bool expand) {
    Window& window = *g->window;
    if (!ShowsLargeDictionary(window)) {
        state.SkipWithError("the dictionary needs its root");
        return;
    }
    TfrmOrvalen& form = window.Form();
    const std::size_t nodes = form.TreeModel()->Tree().NodeCount();
    for (auto _ : state) {
        Untimed(state, [&] {
            (expand ? form.N2 : form.N1)->trigger();
            window.PaintBoth();
        });
        (expand ? form.N1 : form.N2)->trigger();
        if (!window.PaintBoth()) {
            state.SkipWithError("a pane did not paint");
            break;
        }
        if (form.TreeView1->VisibleRowCount() != (expand ? nodes : 1)) {
            state.SkipWithError("the rows shown are not what the command leaves");
            break;
        }
    }
    state.counters["rows"] = static_cast<double>(nodes);
}

// "Показать в дереве" from a place in the text, until both panes have painted: alternately
// from inside the line of each far table, so that every step selects another node and
// scrolls both panes far. The first one after a load also builds the index of entry lines.
void BM_ShowInTreeUntilPainted(benchmark::State& state) {
    Window& window = *g->window;
    const std::optional<FarTables> found = LoadWithFarTables(state);
    if (!found) return;
    const FarTables& tables = *found;
    TfrmOrvalen& form = window.Form();
    const orvalen::DictTree& tree = form.TreeModel()->Tree();
    const auto show = [&](orvalen::NodeId node) {
        const int inside = tree.Entry(node)->TextPos + 2;
        form.memDDText->SetSelection(inside, inside, false);
        form.memDDTextShowInTree();
        const bool painted = window.PaintBoth();
        return painted && form.TreeView1->currentIndex() == form.TreeModel()->IndexOf(node);
    };
    if (!TimedOnce(g->firstShowInTreeSeconds, [&] { return show(tables.last); })) {
        state.SkipWithError("the node was not shown");
        return;
    }
    bool toFar = true;
    for (auto _ : state) {
        if (!show(toFar ? tables.far : tables.last)) {
            state.SkipWithError("the node was not shown");
            break;
        }
        toFar = !toFar;
    }
}

// ---- peak memory, in a process of its own ----

// A load of the file, painted, then the same file loaded again as "Открыть" would: the peak
// while the new file is read beside what the old load keeps.
int PeakMemoryOfReload(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: orvalen-bench-viewer --peak-memory-reload FILE\n", stderr);
        return 2;
    }
    const std::string path = argv[2];
    const std::uint64_t bytes = FileSize(path);
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    Window window;
    const long rssBefore = StatusKb("VmRSS");
    window.Load(path);
    if (!window.PaintBoth()) throw std::runtime_error("a pane did not paint");
    const long hwmFirst = StatusKb("VmHWM");
    window.Load(path);
    if (!window.PaintBoth()) throw std::runtime_error("a pane did not paint");
    const long hwm = StatusKb("VmHWM");
    const auto mb = [](long kb) { return static_cast<double>(kb) * 1024 / 1e6; };
    const double size = Mb(static_cast<double>(bytes));
    std::printf(
        "peak memory of a reload of %s (%.1f MB):\n"
        "  VmHWM after the first load             %8.1f MB  (%.2f x the file above the baseline)\n"
        "  VmHWM after the reload                 %8.1f MB  (%.2f x the file above the baseline)\n",
        path.c_str(), size, mb(hwmFirst), (mb(hwmFirst) - mb(rssBefore)) / size, mb(hwm),
        (mb(hwm) - mb(rssBefore)) / size);
    std::printf("peak-memory-kb: %ld %ld %ld %ld %ld\n", rssBefore, hwm, hwm, hwm, hwm);
    return 0;
}

int PeakMemory(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: orvalen-bench-viewer --peak-memory FILE\n", stderr);
        return 2;
    }
    const std::string path = argv[2];
    const std::uint64_t bytes = FileSize(path);
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    Window window;
    const long rssBefore = StatusKb("VmRSS");
    const long hwmBefore = StatusKb("VmHWM");
    window.Load(path);
    if (!window.PaintBoth()) throw std::runtime_error("a pane did not paint");
    const long hwm = StatusKb("VmHWM");
    const long rssAfter = StatusKb("VmRSS");
    const FarTables tables = FindFarTables(window.Form().TreeModel()->Tree());
    if (tables.last != orvalen::kNoNode) {
        SelectAndPaint(window, tables.last);
        SelectAndPaint(window, tables.far);
    }
    const long hwmSelected = StatusKb("VmHWM");
    window.Form().TreeView1->verticalScrollBar()->setValue(0);
    window.Form().N1->trigger();  // expand all, from the root
    if (!window.PaintBoth()) throw std::runtime_error("a pane did not paint");
    const long hwmExpanded = StatusKb("VmHWM");
    const double size = static_cast<double>(bytes);
    const auto mb = [](long kb) { return static_cast<double>(kb) * 1024 / 1e6; };
    std::printf(
        "peak memory of one load of %s (%.1f MB) in a shown %dx%d window:\n"
        "  VmRSS before the load (Qt's baseline)  %8.1f MB  (VmHWM %.1f MB)\n"
        "  VmHWM after the load and paint         %8.1f MB  = %.2f x the file\n"
        "  VmRSS after the load and paint         %8.1f MB  (%.2f x the file above the baseline)\n"
        "  VmHWM after selecting the far tables   %8.1f MB\n"
        "  VmHWM after expanding all              %8.1f MB  (+%.2f x the file)\n",
        path.c_str(), Mb(size), kWidth, kHeight, mb(rssBefore), mb(hwmBefore), mb(hwm),
        mb(hwm) / Mb(size), mb(rssAfter), (mb(rssAfter) - mb(rssBefore)) / Mb(size),
        mb(hwmSelected), mb(hwmExpanded), (mb(hwmExpanded) - mb(hwmSelected)) / Mb(size));
    // For the parent run's summary.
    std::printf("peak-memory-kb: %ld %ld %ld %ld %ld\n", rssBefore, hwm, rssAfter, hwmSelected,
                hwmExpanded);
    return 0;
}

// --first-load FILE: in this fresh process, the window's first load of FILE until both panes
// have painted, then the same load again with the file read once already and the memory of the
// first load given back (warm), as a person who opens it twice has them. The fixed floor beside
// them: the file mapped with its pages populated and its lines found.
int FirstLoad(int argc, char** argv) {
    if (argc != 3) throw std::runtime_error("usage: --first-load FILE");
    const std::string path = argv[2];
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    Window window;
    const auto untilPainted = [&] {
        QElapsedTimer timer;
        timer.start();
        window.Load(path);
        if (!window.PaintBoth()) throw std::runtime_error("a pane did not paint");
        return static_cast<double>(timer.nsecsElapsed()) / 1e6;
    };
    const double first = untilPainted();
    std::vector<double> warm;
    TempDir temp("orvalen-bench-first-load");
    const std::string small = temp.File("small.dd");
    orvalen::bench::GenerateDictionary(small, 100000, 1);
    for (int k = 0; k < 3; ++k) {
        window.Load(small);
        ::malloc_trim(0);
        warm.push_back(untilPainted());
    }
    QElapsedTimer timer;
    timer.start();
    {
        const MappedFile file(path);
        std::size_t lines = CountLines(file.Bytes());
        benchmark::DoNotOptimize(lines);
    }
    const double floor = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    std::printf("first-load-ms: %.1f warm-ms: %.1f floor-ms: %.1f\n", first, Median(warm), floor);
    return 0;
}

struct PeakFigures {
    bool ok = false;
    long rssBeforeKb = 0;
    long hwmKb = 0;
    long rssAfterKb = 0;
    long hwmSelectedKb = 0;
    long hwmExpandedKb = 0;
};

PeakFigures MeasurePeakInChild(const std::string& path, bool reload = false) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {reload ? QStringLiteral("--peak-memory-reload") : QStringLiteral("--peak-memory"),
                 QString::fromLocal8Bit(path)});
    PeakFigures figures;
    if (!child.waitForFinished(-1) || child.exitCode() != 0) return figures;
    const QByteArray out = child.readAllStandardOutput();
    std::fputs(out.constData(), stdout);
    const qsizetype at = out.indexOf("peak-memory-kb:");
    if (at >= 0)
        figures.ok = std::sscanf(out.constData() + at, "peak-memory-kb: %ld %ld %ld %ld %ld",
                                 &figures.rssBeforeKb, &figures.hwmKb, &figures.rssAfterKb,
                                 &figures.hwmSelectedKb, &figures.hwmExpandedKb) == 5;
    return figures;
}

// ---- the run ----

std::string Verdict(bool met) {
    return met ? "met" : "MISSED";
}

int Run(int argc, char** argv) {
    const auto rounds = static_cast<int>(EnvNumber("ORVALEN_BENCH_ROUNDS", 5));

    QApplication application(argc, argv);  // takes Qt's options out of argv
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;

    Setup setup;
    g = &setup;
    const char* trim = std::getenv("ORVALEN_BENCH_TRIM");
    setup.trim = trim == nullptr || std::strcmp(trim, "0") != 0;
    TempDir temp("orvalen-bench-viewer");
    setup.bigPath = LargeDictionary(temp, "orvalen-bench-viewer");
    setup.bigBytes = FileSize(setup.bigPath);
    setup.smallPath = temp.File("1mb.dd");
    orvalen::bench::GenerateDictionary(setup.smallPath, 1000000, 1);
    setup.smallBytes = FileSize(setup.smallPath);
    const std::string medium = std::string(ORVALEN_SHARED) + "/realdd/medium.dd";
    struct stat info {};
    if (::stat(medium.c_str(), &info) == 0) setup.mediumPath = medium;
    setup.mutatedPath = temp.File("mutated.dd");
    orvalen::bench::MutateDictionary(setup.bigPath, setup.mutatedPath, 7);

    // The peak first, in a fresh process, while this one holds nothing large yet.
    const PeakFigures peak = MeasurePeakInChild(setup.bigPath);
    const PeakFigures reloadPeak = MeasurePeakInChild(setup.bigPath, true);
    // The same size in nothing but line breaks: the most lines, so the most index of them.
    const std::string breaksPath = temp.File("breaks.dd");
    {
        std::ofstream breaks(breaksPath, std::ios::binary);
        const std::string chunk(1 << 20, '\n');
        for (std::uint64_t left = setup.bigBytes; left > 0;) {
            const auto part = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk.size()));
            breaks.write(chunk.data(), static_cast<std::streamsize>(part));
            left -= part;
        }
    }
    const PeakFigures breaksPeak = MeasurePeakInChild(breaksPath);
    std::remove(breaksPath.c_str());

    setup.window = std::make_unique<Window>();
    // One load first: it warms the page cache and the window's first-use costs.
    setup.window->Load(setup.bigPath);
    setup.window->PaintBoth();
    setup.bigLines = CountLines(setup.window->Form().TreeModel()->Tree().Text()->FileBytes());
    std::printf("dictionary: %s\n  %llu bytes, %zu lines, %zu nodes\n", setup.bigPath.c_str(),
                static_cast<unsigned long long>(setup.bigBytes), setup.bigLines,
                setup.window->Form().TreeModel()->Tree().NodeCount());
    std::fflush(stdout);

    // Everything alternates round by round, so that all see the same state of the machine.
    std::vector<Family> families = {
        {"BM_MapAndSplitFloor", BM_MapAndSplitFloor},
        {"BM_ReadAndSplitFloor", BM_ReadAndSplitFloor},
        {"BM_CoreLoad", BM_CoreLoad},
        {"BM_WindowLoadUntilPainted",
         [](benchmark::State& state) { WindowLoad(state, g->bigPath, g->bigBytes); }},
        {"BM_WindowFirstLoadUntilPainted", BM_WindowFirstLoadUntilPainted},
        {"BM_TextPaneSetText", BM_TextPaneSetText},
        {"BM_SelectLastTableUntilPainted", BM_SelectLastTableUntilPainted},
        {"BM_ShowInTreeUntilPainted", BM_ShowInTreeUntilPainted},
        {"BM_WindowLoad1MbUntilPainted",
         [](benchmark::State& state) { WindowLoad(state, g->smallPath, g->smallBytes); }},
        {"BM_PaintTreeViewportAnnotated",
         [](benchmark::State& state) { PaintTreeViewport(state, true); }},
        {"BM_PaintTreeViewportCaptionsOnly",
         [](benchmark::State& state) { PaintTreeViewport(state, false); }},
        {"BM_PaintTreeViewportMarked",
         [](benchmark::State& state) { PaintTreeViewport(state, true, true); }},
        {"BM_CompareUntilPainted", BM_CompareUntilPainted},
    };
    if (!setup.mediumPath.empty())
        families.push_back({"BM_WindowLoadMediumUntilPainted", [](benchmark::State& state) {
                                WindowLoad(state, g->mediumPath, FileSize(g->mediumPath));
                            }});
    families.push_back({"BM_ExpandAllUntilPainted",
                        [](benchmark::State& state) { ExpandOrCollapseAll(state, true); }});
    families.push_back({"BM_CollapseAllUntilPainted",
                        [](benchmark::State& state) { ExpandOrCollapseAll(state, false); }});
    RegisterRounds(rounds, families);
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();
    setup.window.reset();

    const auto ms = [&](const char* family) { return Median(collector.Of(family)) * 1e3; };
    const double floor = ms("BM_MapAndSplitFloor");
    const double readFloor = ms("BM_ReadAndSplitFloor");
    const double core = ms("BM_CoreLoad");
    const double load = ms("BM_WindowLoadUntilPainted");
    const double first = ms("BM_WindowFirstLoadUntilPainted");
    const double select = ms("BM_SelectLastTableUntilPainted");
    const double paneSetText = ms("BM_TextPaneSetText");
    const double showInTree = ms("BM_ShowInTreeUntilPainted");
    const double firstShowInTree = Median(setup.firstShowInTreeSeconds) * 1e3;
    const double small = ms("BM_WindowLoad1MbUntilPainted");
    const double mediumMs = ms("BM_WindowLoadMediumUntilPainted");
    const double paintAnnotated = ms("BM_PaintTreeViewportAnnotated");
    const double paintCaptions = ms("BM_PaintTreeViewportCaptionsOnly");
    const double paintMarked = ms("BM_PaintTreeViewportMarked");
    const double compareMs = ms("BM_CompareUntilPainted");
    const double expandMs = ms("BM_ExpandAllUntilPainted");
    const double collapseMs = ms("BM_CollapseAllUntilPainted");
    const double firstLast = Median(setup.firstSelectLastSeconds) * 1e3;
    const double firstFar = Median(setup.firstSelectFarSeconds) * 1e3;
    const double bigMb = Mb(static_cast<double>(setup.bigBytes));

    std::printf("\nsummary: medians over %zu rounds; %.1f MB, %zu lines; window %dx%d; %s\n",
                collector.Of("BM_WindowLoadUntilPainted").size(), bigMb, setup.bigLines, kWidth,
                kHeight,
                setup.trim ? "fresh pages for every load" : "freed memory left to the allocator");
    const auto row = [](const std::string& what, const std::string& figure,
                        const std::string& target) {
        if (target.empty())
            std::printf("  %-40s %s\n", what.c_str(), figure.c_str());
        else
            std::printf("  %-40s %-30s %s\n", what.c_str(), figure.c_str(), target.c_str());
    };
    const auto format = [](const char* pattern, auto... values) {
        char buffer[160];
        std::snprintf(buffer, sizeof buffer, pattern, values...);
        return std::string(buffer);
    };
    // The ratio to the fixed floor, and after it the ratio to the program's own read and split.
    const auto against = [&](double took) {
        std::string text = format("%.2f x floor", took / floor);
        if (readFloor > 0) text += format(" (%.2f x read)", took / readFloor);
        return text;
    };
    if (floor > 0) row("map-and-split floor", format("%.1f ms", floor), "");
    if (readFloor > 0)
        row("read-and-split (second figure)",
            format("%.1f ms = %.2f x floor", readFloor, readFloor / floor), "");
    if (floor > 0 && core > 0)
        row("core load alone", format("%.1f ms = ", core) + against(core),
            "target <= 2x: " + Verdict(core / floor <= 2));
    if (floor > 0 && load > 0) {
        row("window load until painted (a reload)", format("%.1f ms = ", load) + against(load),
            "target <= 3x: " + Verdict(load / floor <= 3));
        // Round by round, each load against the floor measured just before it.
        const auto& floors = collector.Of("BM_MapAndSplitFloor");
        const auto& loads = collector.Of("BM_WindowLoadUntilPainted");
        std::string ratios;
        for (std::size_t i = 0; i < std::min(floors.size(), loads.size()); ++i)
            ratios += format(" %.2f", loads[i] / floors[i]);
        row("", "(by round:" + ratios + ")", "");
    }
    if (floor > 0 && first > 0)
        row("window load, nothing large shown before", format("%.1f ms = ", first) + against(first),
            "target <= 3x: " + Verdict(first / floor <= 3));
    if (floor > 0 && paneSetText > 0)
        row("text pane taking in the text",
            format("%.1f ms = ", paneSetText) + against(paneSetText), "");
    if (select > 0) {
        row("select last table until painted", format("%.2f ms", select),
            "target < 50 ms: " + Verdict(select < 50));
        row("",
            format("(against the first table of the largest group: %zu rows expanded",
                   setup.farTreeRows),
            "");
        row("", format(" between the two in the tree, %d lines apart in the text)", setup.farLines),
            "");
    }
    if (showInTree > 0)
        row("show in tree from the text until painted", format("%.2f ms", showInTree),
            "target < 50 ms: " + Verdict(showInTree < 50));
    if (firstShowInTree > 0)
        row("  the first after a load (indexes)", format("%.2f ms", firstShowInTree),
            "target < 50 ms: " + Verdict(firstShowInTree < 50));
    if (firstLast > 0 && firstFar > 0)
        row("first two selections after a load", format("%.2f ms, %.2f ms", firstLast, firstFar),
            "no target (each expands its group)");
    if (paintAnnotated > 0) {
        row("paint a tree viewport, all expanded", format("%.2f ms", paintAnnotated),
            "target < 16 ms: " + Verdict(paintAnnotated < 16));
        if (paintCaptions > 0)
            row("",
                format("(%.2f x the captions alone, %.2f ms; %zu rows expanded)",
                       paintAnnotated / paintCaptions, paintCaptions, setup.expandedTreeRows),
                "");
        if (paintMarked > 0)
            row("  with a comparison's marks",
                format("%.2f ms = %.2f x without", paintMarked, paintMarked / paintAnnotated),
                "target < 16 ms: " + Verdict(paintMarked < 16));
    }
    if (compareMs > 0 && floor > 0)
        row("compare with its mutation until painted",
            format("%.1f ms = ", compareMs) + against(compareMs),
            "target <= 1 s: " + Verdict(compareMs <= 1000));
    if (small > 0)
        row("1 MB load until painted", format("%.2f ms", small),
            "target < 10 ms: " + Verdict(small < 10));
    if (mediumMs > 0)
        row(format("medium.dd (%.1f kB) load until painted",
                   static_cast<double>(FileSize(setup.mediumPath)) / 1e3),
            format("%.2f ms", mediumMs), "target < 50 ms: " + Verdict(mediumMs < 50));
    else if (setup.mediumPath.empty())
        row("medium.dd", "not found under " + std::string(ORVALEN_SHARED) + "/realdd", "");
    if (expandMs > 0 && floor > 0)
        row("expand all until painted", format("%.2f ms = ", expandMs) + against(expandMs),
            "target <= 200 ms: " + Verdict(expandMs <= 200));
    if (collapseMs > 0 && floor > 0)
        row("collapse all until painted", format("%.2f ms = ", collapseMs) + against(collapseMs),
            "target <= 200 ms: " + Verdict(collapseMs <= 200));
    if (peak.ok) {
        const double added =
            static_cast<double>(peak.hwmExpandedKb - peak.hwmSelectedKb) * 1024 / 1e6;
        row("peak RSS added by expanding all",
            format("%.1f MB = %.2f x file", added, added / bigMb),
            "target <= 0.5x: " + Verdict(added / bigMb <= 0.5));
    }
    if (peak.ok) {
        const double hwmMb = static_cast<double>(peak.hwmKb) * 1024 / 1e6;
        row("peak RSS of one load, fresh process",
            format("%.1f MB = %.2f x file", hwmMb, hwmMb / bigMb),
            "target <= 3.5x: " + Verdict(hwmMb / bigMb <= 3.5));
        row("",
            format("(Qt's baseline before it %.1f MB)",
                   static_cast<double>(peak.rssBeforeKb) * 1024 / 1e6),
            "");
        const double added = static_cast<double>(peak.hwmKb - peak.rssBeforeKb) * 1024 / 1e6;
        row("peak RSS above the window's base, a load",
            format("%.1f MB = %.2f x file", added, added / bigMb),
            "target <= 1.3x: " + Verdict(added / bigMb <= 1.3));
    } else {
        row("peak RSS", "the --peak-memory process failed", "");
    }
    if (reloadPeak.ok) {
        const double added =
            static_cast<double>(reloadPeak.hwmKb - reloadPeak.rssBeforeKb) * 1024 / 1e6;
        row("peak RSS above the window's base, reload",
            format("%.1f MB = %.2f x file", added, added / bigMb),
            "target <= 2.4x: " + Verdict(added / bigMb <= 2.4));
    } else {
        row("peak RSS of a reload", "the --peak-memory-reload process failed", "");
    }
    if (breaksPeak.ok) {
        const double added =
            static_cast<double>(breaksPeak.hwmKb - breaksPeak.rssBeforeKb) * 1024 / 1e6;
        row("peak RSS above Qt's, only line breaks",
            format("%.1f MB = %.2f x file", added, added / bigMb),
            "target <= 1.25x: " + Verdict(added / bigMb <= 1.25));
    } else {
        row("peak RSS of line breaks", "the --peak-memory process failed", "");
    }
    return 0;
}

int Start(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    if (argc >= 2 && std::strcmp(argv[1], "--peak-memory") == 0) return PeakMemory(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "--first-load") == 0) return FirstLoad(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "--peak-memory-reload") == 0)
        return PeakMemoryOfReload(argc, argv);
    return Run(argc, argv);
}

}  // namespace

int main(int argc, char** argv) {
    return orvalen::bench::RunMain("orvalen-bench-viewer", Start, argc, argv);
}
