#include "robust_support.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QStandardPaths>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "DDTextPane.h"
#include "DetailsPanel.h"
#include "DictTreeModel.h"
#include "Orvalen.h"
#include "StatusBar.h"
#include "TreeView.h"
#include "json_reader.h"
#include "loaded_dictionary.h"
#include "model/dd_tree.h"
#include "read/dd_reader.h"
#include "write/dd_json.h"

namespace robust {

// ---- child processes ----

DumpRun RunProgram(const QString& program, const QStringList& arguments, int timeoutMs,
                   const QProcessEnvironment& environment) {
    DumpRun run;
    QProcess process;
    process.setProcessEnvironment(environment);
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    run.started = process.waitForStarted(10000);
    if (!run.started) return run;
    if (!process.waitForFinished(timeoutMs)) {
        run.timedOut = true;
        process.kill();
        process.waitForFinished(5000);
    }
    run.elapsedMs = clock.elapsed();
    run.crashed = process.exitStatus() == QProcess::CrashExit;
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

DumpRun RunWindowShortOfMemory(const QString& program, const QStringList& arguments,
                               int timeoutMs) {
    DumpRun run;
    for (int attempt = 0; attempt < 3; ++attempt) {
        run = RunProgram(program, arguments, timeoutMs);
        const bool outsideTheProgram =
            run.err.contains("QThread::start: Thread creation error") ||
            (run.err.contains("GLib-ERROR") && run.err.contains("failed to allocate"));
        if (!run.crashed || !outsideTheProgram) break;
    }
    return run;
}

DumpRun RunDump(const QStringList& arguments, int timeoutMs) {
    return RunProgram(QStringLiteral(ORVALEN_DUMP), arguments, timeoutMs);
}

bool RunningAsRoot() {
    return ::geteuid() == 0;
}

bool HaveSetpriv() {
    return !QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty();
}

DumpRun RunDumpUnprivileged(const QStringList& arguments, int timeoutMs) {
    if (!RunningAsRoot()) return RunDump(arguments, timeoutMs);
    QStringList all{QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                    QStringLiteral("--clear-groups"), QStringLiteral(ORVALEN_DUMP)};
    all += arguments;
    return RunProgram(QStringLiteral("setpriv"), all, timeoutMs);
}

// ---- JSON ----

JsonCheck CheckJson(std::string_view text) {
    JsonCheck check;
    try {
        check.value = orvalen::test::ParseJson(text);
    } catch (const std::exception& error) {
        check.error = error.what();
        return check;
    }
    check.ok = true;
    // Raw C1 controls (U+007F..U+009F) can stand only inside strings: 7F, or C2 80..C2 9F.
    for (std::size_t i = 0; i < text.size() && !check.rawC1; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        check.rawC1 = c == 0x7F || (c == 0xC2 && next >= 0x80 && next <= 0x9F);
    }
    return check;
}

namespace {

std::size_t CodePoints(const std::string& utf8) {
    std::size_t count = 0;
    for (char c : utf8)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    return count;
}

std::string EntryFaults(const JsonValue& entry, const std::string& kind, std::int64_t positions) {
    if (entry["Kind"].text != kind)
        return "a " + entry["Kind"].text + " where a " + kind + " belongs";
    const double pos = entry["TextPos"].number;
    const double len = entry["TextLen"].number;
    if (pos < 0 || len < 0 || pos + len > static_cast<double>(positions))
        return "line " + std::to_string(pos) + "+" + std::to_string(len) + " outside the text";
    // The bound of each field of the kind, the larger where the dialects differ.
    std::map<std::string, std::uint32_t> kMax;
    for (const bool sql : {false, true}) {
        for (int k = 0; k < orvalen::kKinds; ++k) {
            const orvalen::TDDKindInfo& info =
                orvalen::KindInfo(static_cast<orvalen::TDDKind>(k), sql);
            if (kind != info.name) continue;
            for (std::uint8_t f = 0; f < info.fieldCount; ++f)
                kMax[info.fields[f].name] =
                    std::max(kMax[info.fields[f].name], info.fields[f].maxLength);
        }
    }
    for (const auto& [name, value] : entry.members) {
        const auto max = kMax.find(name);
        if (max != kMax.end() && CodePoints(value.text) > max->second)
            return name + " longer than " + std::to_string(max->second);
    }
    return {};
}

std::string TableFaults(const JsonValue& table, std::int64_t positions) {
    if (std::string f = EntryFaults(table["entry"], "dkTable", positions); !f.empty()) return f;
    for (const JsonValue& child : table["children"].items) {
        const std::string kind = child["entry"]["Kind"].text;
        if (kind != "dkField" && kind != "dkIndex" && kind != "dkProcedure")
            return "a " + kind + " under a table";
        if (std::string f = EntryFaults(child["entry"], kind, positions); !f.empty()) return f;
        if (!child["children"].items.empty()) return "children under a field, index or procedure";
    }
    return {};
}

std::string Faults(const JsonValue& top, std::int64_t positions) {
    if (top.type != JsonValue::Type::Object) return "not one top-level node";
    if (top["caption"].text != "Словарь данных" || top["image"].number != 0) return "no root";
    const JsonValue& entry = top["entry"];
    if (entry.type != JsonValue::Type::Null) {
        if (std::string f = EntryFaults(entry, "dkHeader", positions); !f.empty()) return f;
    }
    static const std::pair<const char*, int> kGroups[] = {{"Системные", 8}, {"Справочники", 4},
                                                          {"Документы", 5}, {"Регистры", 6},
                                                          {"Расчет", 7},    {"Бухгалтерия", 9}};
    const std::vector<JsonValue>& children = top["children"].items;
    if (children.size() < 6) return "fewer than six groups";
    for (std::size_t g = 0; g < 6; ++g) {
        const JsonValue& group = children[g];
        if (group["caption"].text != kGroups[g].first ||
            group["image"].number != kGroups[g].second ||
            group["entry"].type != JsonValue::Type::Null)
            return std::string("group ") + kGroups[g].first + " missing or out of place";
        for (const JsonValue& table : group["children"].items)
            if (std::string f = TableFaults(table, positions); !f.empty()) return f;
    }
    // Past the groups: tables no rule placed, and lines that followed the header directly.
    for (std::size_t i = 6; i < children.size(); ++i) {
        if (children[i]["entry"].type == JsonValue::Type::Null) {
            // An SQL dictionary's group of the procedures that name no table.
            if (children[i]["caption"].text != "Процедуры" || children[i]["image"].number != 11)
                return "a node without an entry under the root";
            for (const JsonValue& procedure : children[i]["children"].items)
                if (std::string f = EntryFaults(procedure["entry"], "dkProcedure", positions);
                    !f.empty())
                    return f;
            continue;
        }
        const std::string kind = children[i]["entry"]["Kind"].text;
        if (kind == "dkTable") {
            if (std::string f = TableFaults(children[i], positions); !f.empty()) return f;
        } else if (kind == "dkField" || kind == "dkIndex") {
            if (std::string f = EntryFaults(children[i]["entry"], kind, positions); !f.empty())
                return f;
        } else {
            return "a " + kind + " under the root";
        }
    }
    return {};
}

}  // namespace

std::string TreeFaults(const JsonValue& top, std::int64_t positions) {
    // A member the tree lacks is one more fault of that tree.
    try {
        return Faults(top, positions);
    } catch (const std::exception& missing) {
        return missing.what();
    }
}

const JsonValue* NodeAt(const JsonValue& top, const std::vector<std::string>& captions) {
    const JsonValue* at = &top;
    if (captions.empty() || top["caption"].text != captions.front()) return nullptr;
    for (std::size_t i = 1; i < captions.size(); ++i) {
        const JsonValue* found = nullptr;
        for (const JsonValue& child : (*at)["children"].items)
            if (child["caption"].text == captions[i]) {
                found = &child;
                break;
            }
        if (found == nullptr) return nullptr;
        at = found;
    }
    return at;
}

std::string WindowTreeJson(TfrmOrvalen& window) {
    std::string out;
    orvalen::WriteTreeJson(window.TreeModel()->Tree(), out);
    return out;
}

std::string CoreTreeJson(const std::string& path, std::string* error) {
    orvalen::LoadedDictionary target;
    try {
        orvalen::LoadDD(target, path);
    } catch (const std::exception& e) {
        if (error != nullptr) *error = e.what();
        return {};
    }
    std::string out;
    orvalen::WriteTreeJson(target.Tree(), out);
    return out;
}

// ---- the window ----

QStringList PanelTexts(TfrmOrvalen& window) {
    const TDetailsPanel* p = window.Panel1;
    return {p->Label1->text(),      p->Label2->text(),      p->Label3->text(),
            p->Label4->text(),      p->Label5->text(),      p->Label6->text(),
            p->StaticText1->text(), p->StaticText2->text(), p->StaticText3->text(),
            p->StaticText4->text(), p->StaticText5->text(), p->StaticText6->text()};
}

WindowState Snapshot(TfrmOrvalen& window) {
    WindowState s;
    s.caption = window.windowTitle();
    s.treeJson = WindowTreeJson(window);
    const DDTextPane* pane = window.memDDText;
    s.paneLength = pane->TextLength();
    s.paneLines = pane->LineCount();
    for (int line = 0; line < pane->LineCount(); ++line) {
        s.paneBytes += pane->LineBytes(line);
        s.paneBytes += '\n';
    }
    s.anchor = pane->Anchor();
    s.caret = pane->Caret();
    s.panel = PanelTexts(window);
    s.caretPanel = window.StatusBar1->PanelText(1);
    const QModelIndex current = window.TreeView1->currentIndex();
    s.currentCaption = current.data().toString();
    const QModelIndex root = window.TreeModel()->index(0, 0);
    s.rootExpanded = root.isValid() && window.TreeView1->isExpanded(root);
    return s;
}

QString Differences(const WindowState& a, const WindowState& b) {
    QStringList d;
    if (a.caption != b.caption)
        d << QStringLiteral("caption '%1' -> '%2'").arg(a.caption, b.caption);
    if (a.treeJson != b.treeJson) d << QStringLiteral("tree");
    if (a.paneLength != b.paneLength || a.paneLines != b.paneLines || a.paneBytes != b.paneBytes)
        d << QStringLiteral("pane text (%1 lines -> %2)").arg(a.paneLines).arg(b.paneLines);
    if (a.anchor != b.anchor || a.caret != b.caret)
        d << QStringLiteral("selection %1..%2 -> %3..%4")
                 .arg(a.anchor)
                 .arg(a.caret)
                 .arg(b.anchor)
                 .arg(b.caret);
    if (a.panel != b.panel) d << QStringLiteral("details panel");
    if (a.caretPanel != b.caretPanel)
        d << QStringLiteral("caret panel '%1' -> '%2'").arg(a.caretPanel, b.caretPanel);
    if (a.currentCaption != b.currentCaption)
        d << QStringLiteral("current node '%1' -> '%2'").arg(a.currentCaption, b.currentCaption);
    if (a.rootExpanded != b.rootExpanded) d << QStringLiteral("root expansion");
    return d.join(QStringLiteral("; "));
}

// ---- files ----

FileState StateOf(const QString& path) {
    FileState s;
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return s;
    s.exists = true;
    s.size = info.st_size;
    s.mtimeNs = std::int64_t{info.st_mtim.tv_sec} * 1000000000 + info.st_mtim.tv_nsec;
    s.ctimeNs = std::int64_t{info.st_ctim.tv_sec} * 1000000000 + info.st_ctim.tv_nsec;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        QCryptographicHash hash(QCryptographicHash::Sha256);
        hash.addData(&file);
        s.sha256 = hash.result().toHex();
    }
    return s;
}

bool WriteFileBytes(const QString& path, std::string_view bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return file.write(bytes.data(), static_cast<qint64>(bytes.size())) ==
           static_cast<qint64>(bytes.size());
}

std::string ReadFileBytes(const QString& path) {
    std::ifstream in(Native(path), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

QStringList ListTree(const QString& root) {
    QStringList found;
    const QDir base(root);
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QString relative = base.relativeFilePath(path);
        if (it.fileInfo().isDir() && !it.fileInfo().isSymLink()) relative += QLatin1Char('/');
        found << relative;
    }
    found.sort();
    return found;
}

PaneShape PaneShapeOf(std::string_view bytes) {
    PaneShape shape;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r' || bytes[i] == '\n') {
            if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
            ++shape.lines;
            shape.positions += 2;
        } else {
            ++shape.positions;
        }
    }
    return shape;
}

// ---- the process ----

namespace {

// The first two figures of /proc/self/statm in bytes: address space and resident memory.
std::pair<std::int64_t, std::int64_t> Statm() {
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr) return {-1, -1};
    long long size = 0, resident = 0;
    const int read = std::fscanf(statm, "%lld %lld", &size, &resident);
    std::fclose(statm);
    if (read != 2) return {-1, -1};
    const long page = ::sysconf(_SC_PAGESIZE);
    return {size * page, resident * page};
}

}  // namespace

std::int64_t ResidentBytes() {
    return Statm().second;
}
std::int64_t VirtualBytes() {
    return Statm().first;
}

AddressSpaceLimit::AddressSpaceLimit(std::int64_t extraBytes) {
    rlimit limit{};
    const std::int64_t now = VirtualBytes();
    if (now < 0 || ::getrlimit(RLIMIT_AS, &limit) != 0) return;
    previous_ = limit.rlim_cur;
    limit.rlim_cur = static_cast<rlim_t>(now + extraBytes);
    active_ = ::setrlimit(RLIMIT_AS, &limit) == 0;
}

AddressSpaceLimit::~AddressSpaceLimit() {
    if (!active_) return;
    rlimit limit{};
    ::getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = static_cast<rlim_t>(previous_);
    ::setrlimit(RLIMIT_AS, &limit);
}

Watchdog::Watchdog(std::string what, std::chrono::milliseconds limit)
    : thread_([this, what = std::move(what), limit] {
          std::unique_lock lock(mutex_);
          if (!done_.wait_for(lock, limit, [this] { return finished_; })) {
              std::fprintf(stderr, "FAIL: hung: %s did not finish within %lld ms\n", what.c_str(),
                           static_cast<long long>(limit.count()));
              std::fflush(stderr);
              std::_Exit(3);
          }
      }) {}

Watchdog::~Watchdog() {
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
    }
    done_.notify_one();
    thread_.join();
}

}  // namespace robust
