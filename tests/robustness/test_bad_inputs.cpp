// Whatever file it is given, the program neither crashes nor hangs, and says plainly what went
// wrong: each bad input through orvalen-dump and through the window's load. A refused load
// changes the window's caption and nothing else.

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <thread>

#include "DDTextPane.h"
#include "DetailsPanel.h"
#include "DictTreeModel.h"
#include "ErrorBox.h"
#include "Orvalen.h"
#include "QueryWindow.h"
#include "TreeView.h"
#include "base/cp1251.h"
#include "model/dd_entry.h"
#include "query/query_annotate.h"
#include "query/query_dictionary.h"
#include "read/dd_reader.h"
#include "robust_support.h"
#include "window_fixture.h"

using namespace robust;

namespace {

const QString kSample = QStringLiteral(ORVALEN_SAMPLE);

std::string Cp(std::string_view utf8) {
    return orvalen::Utf8ToCp1251(utf8);
}

// ---- inputs that need more than a line to make ----

// Random bytes, NULs among them. A line that starts with the end-of-file mark ends the
// reading, which in random bytes comes within a few hundred lines; without the mark the
// reader goes through all of them.
std::string Garbage(std::size_t size, bool endMarks) {
    std::mt19937_64 random(20260101);  // fixed: the same bytes on every run
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; i += 8) {
        const std::uint64_t word = random();
        std::memcpy(bytes.data() + i, &word, std::min<std::size_t>(8, size - i));
    }
    if (!endMarks)
        for (char& c : bytes)
            if (c == '\x1A') c = '\x1B';
    return bytes;
}

constexpr std::size_t kLongLine = 50u << 20;

std::string LongLine() {
    std::string line = Cp("T=LONG|Справочник длинный ");
    line.append(kLongLine - line.size() - 8, 'x');
    line += "|A|SC1|1";  // no line break at the end
    return line;
}

// Every byte value but the three that end lines and values, cut into names and descriptions.
std::string InnerBytes() {
    std::string bytes;
    for (int b = 0; b < 256; ++b)
        if (b != '\n' && b != '\r' && b != '|') bytes += static_cast<char>(b);
    return bytes;
}
constexpr std::size_t kNameChunk = orvalen::limits::kName;
constexpr std::size_t kDescrChunk = orvalen::limits::kDescr;

std::vector<std::string> Chunks(const std::string& bytes, std::size_t size) {
    std::vector<std::string> chunks;
    for (std::size_t at = 0; at < bytes.size(); at += size)
        chunks.push_back(bytes.substr(at, size));
    return chunks;
}

// Tables TB0.. carry the descriptions; the fields under TB0 carry the names. A last table
// holds a lone CR in its description, and a field follows it.
std::string AllBytesFile() {
    std::string file = "#all byte values\r\nD=DDV7120|All bytes|\r\n";
    const auto descrs = Chunks(InnerBytes(), kDescrChunk);
    const auto names = Chunks(InnerBytes(), kNameChunk);
    for (std::size_t t = 0; t < descrs.size(); ++t) {
        file +=
            "T=TB" + std::to_string(t) + "|" + descrs[t] + "|A|SC" + std::to_string(t) + "|1\r\n";
        if (t == 0)
            for (const std::string& name : names) file += "F=" + name + "|d|C|1|0\r\n";
    }
    file += "T=CTRL|a\rb|A|SC9|1\r\nF=AFTER|e|C|1|0\r\n";
    return file;
}

std::string Lowered(const std::string& bytes) {
    return orvalen::LowerAscii(bytes);
}
std::string Utf8Of(const std::string& cp1251) {
    return orvalen::Cp1251ToUtf8(cp1251);
}
QString TextOf(const std::string& cp1251) {
    return QString::fromStdU16String(orvalen::DecodeCp1251(cp1251));
}

QString Path(const QString& dir, const char* name) {
    return dir + QLatin1Char('/') + QLatin1String(name);
}

QString Written(const QString& path, std::string_view bytes) {
    return WriteFileBytes(path, bytes) ? path : QString();
}

QString Sparse(const QString& path, std::uint64_t size) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return {};
    const bool ok = ::ftruncate(fd, static_cast<off_t>(size)) == 0;
    ::close(fd);
    return ok ? path : QString();
}

QString UnixSocket(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (static_cast<std::size_t>(name.size()) >= sizeof address.sun_path) return {};
    std::memcpy(address.sun_path, name.constData(), static_cast<std::size_t>(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return {};
    const bool ok = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);  // the socket's file stays
    return ok ? path : QString();
}

// ---- expectations on loaded trees ----

const std::string kRoot = "Словарь данных";

void ExpectFrameOnly(const JsonValue& top, std::string_view) {
    QCOMPARE(top["entry"].type, JsonValue::Type::Null);
    QCOMPARE(top["children"].items.size(), std::size_t{6});
    for (const JsonValue& group : top["children"].items)
        QCOMPARE(group["children"].items.size(), std::size_t{0});
}

void ExpectFrame(const JsonValue&, std::string_view) {}  // the invariants checked for every load

std::size_t CountEntries(const JsonValue& node) {
    std::size_t count = node["entry"].type == JsonValue::Type::Null ? 0 : 1;
    for (const JsonValue& child : node["children"].items) count += CountEntries(child);
    return count;
}

void ExpectManyEntries(const JsonValue& top, std::string_view) {
    QVERIFY2(CountEntries(top) > 500, qPrintable(QString::number(CountEntries(top))));
}

void ExpectLongLine(const JsonValue& top, std::string_view bytes) {
    const JsonValue* catalogs = NodeAt(top, {kRoot, "Справочники"});
    QVERIFY(catalogs != nullptr);
    QCOMPARE((*catalogs)["children"].items.size(), std::size_t{1});
    const JsonValue& entry = (*catalogs)["children"][0]["entry"];
    QCOMPARE(entry["Name"].text, std::string("long"));
    QCOMPARE(entry["TextPos"].number, 0.0);
    QCOMPARE(entry["TextLen"].number, static_cast<double>(bytes.size()));
    QVERIFY(entry["Descr"].text.starts_with("Справочник длинный xxxxxxxx"));
}

void ExpectAllBytes(const JsonValue& top, std::string_view) {
    QCOMPARE(top["entry"]["DictVersion"].text, std::string("ddv7120"));
    const auto descrs = Chunks(InnerBytes(), kDescrChunk);
    const auto names = Chunks(InnerBytes(), kNameChunk);
    const std::vector<JsonValue>& children = top["children"].items;
    QCOMPARE(children.size(), 6 + descrs.size() + 1);  // no rule places these tables
    for (std::size_t t = 0; t < descrs.size(); ++t) {
        const JsonValue& table = children[6 + t];
        QCOMPARE(table["entry"]["Name"].text, "tb" + std::to_string(t));
        QCOMPARE(table["entry"]["Descr"].text, Utf8Of(Lowered(descrs[t])));
        QCOMPARE(table["caption"].text, Utf8Of(Lowered(descrs[t])));
    }
    const JsonValue& tb0 = children[6];
    QCOMPARE(tb0["children"].items.size(), names.size());
    for (std::size_t f = 0; f < names.size(); ++f) {
        QCOMPARE(tb0["children"][f]["entry"]["Name"].text, Utf8Of(Lowered(names[f])));
        QCOMPARE(tb0["children"][f]["caption"].text, Utf8Of(Lowered(names[f])));
    }
    const JsonValue& ctrl = children.back();
    QCOMPARE(ctrl["entry"]["Descr"].text, std::string("ab"));
    QCOMPARE(ctrl["children"].items.size(), std::size_t{1});
    QCOMPARE(ctrl["children"][0]["entry"]["Name"].text, std::string("after"));
}

// ---- the cases ----

struct BadInput {
    const char* name;
    QString (*make)(const QString& dir);  // the path to load
    const char* refusal;                  // the error report, or nullptr when the file loads
    int limitMs;                          // a load must end within this
    bool unprivileged;                    // the refusal needs a user that the file is closed to
    void (*expect)(const JsonValue& top, std::string_view bytes);  // a loaded file's tree
    // Not one header, table, field or index line: the window shows the file, orvalen-dump
    // says that it is no dictionary.
    bool noDictionaryLine = false;
};

BadInput Refused(const char* name, QString (*make)(const QString&), const char* refusal,
                 int limitMs, bool unprivileged = false) {
    return {name, make, refusal, limitMs, unprivileged, nullptr};
}
BadInput Loads(const char* name, QString (*make)(const QString&), int limitMs,
               void (*expect)(const JsonValue&, std::string_view)) {
    return {name, make, nullptr, limitMs, false, expect};
}
BadInput LoadsWithoutADictionaryLine(const char* name, QString (*make)(const QString&),
                                     int limitMs) {
    return {name, make, nullptr, limitMs, false, ExpectFrameOnly, true};
}

const char* const kNotADictionary =
    "Not a data dictionary: no header, table, field or index line in the file.";

const char* const kTooLarge = "File too large: a dictionary may hold at most 1073741823 bytes.";

const BadInput kCases[] = {
    Refused(
        "missing file", [](const QString& d) { return Path(d, "missing.dd"); }, "File not found.",
        2000),
    Refused(
        "empty path", [](const QString&) { return QString(); }, "File not found.", 2000),
    Refused(
        "blank path", [](const QString&) { return QStringLiteral(" \t "); }, "File not found.",
        2000),
    Refused(
        "folder",
        [](const QString& d) {
            QDir(d).mkdir(QStringLiteral("folder.dd"));
            return Path(d, "folder.dd");
        },
        "File access denied.", 2000),
    Refused(
        "FIFO without a writer",
        [](const QString& d) {
            const QString p = Path(d, "fifo.dd");
            return ::mkfifo(QFile::encodeName(p).constData(), 0644) == 0 ? p : QString();
        },
        "File access denied.", 2000),
    Refused(
        "Unix socket", [](const QString& d) { return UnixSocket(Path(d, "socket.dd")); },
        "File access denied.", 2000),
    Refused(
        "/dev/zero", [](const QString&) { return QStringLiteral("/dev/zero"); },
        "File access denied.", 2000),
    Refused(
        "/dev/null", [](const QString&) { return QStringLiteral("/dev/null"); },
        "File access denied.", 2000),
    Refused(
        "dangling symlink",
        [](const QString& d) {
            const QString p = Path(d, "dangling.dd");
            return QFile::link(Path(d, "gone.dd"), p) ? p : QString();
        },
        "File not found.", 2000),
    Refused(
        "symlink loop",
        [](const QString& d) {
            const QString a = Path(d, "loop-a.dd"), b = Path(d, "loop-b.dd");
            return QFile::link(b, a) && QFile::link(a, b) ? a : QString();
        },
        "I/O error 40.", 2000),
    Refused(
        "name too long",
        [](const QString& d) {
            return d + QLatin1Char('/') + QString(300, QLatin1Char('n')) + QStringLiteral(".dd");
        },
        "Invalid filename.", 2000),
    Refused(
        "path through a regular file",
        [](const QString& d) {
            return Written(Path(d, "plain.dd"), "#") + QStringLiteral("/inner.dd");
        },
        "Invalid filename.", 2000),
    Refused(
        "no read permission",
        [](const QString& d) {
            const QString p = Written(Path(d, "unreadable.dd"), "D=DDV7120|x|\r\n");
            QFile::setPermissions(p, {});
            return p;
        },
        "File access denied.", 5000, true),
    Refused(
        "folder nobody may enter",
        [](const QString& d) {
            QDir(d).mkdir(QStringLiteral("private"));
            const QString p = Written(Path(d, "private/dict.dd"), "D=DDV7120|x|\r\n");
            QFile::setPermissions(Path(d, "private"), {});
            return p;
        },
        "File access denied.", 5000, true),
    // Opens as a regular file, but reading its first bytes fails.
    Refused(
        "file whose read fails", [](const QString&) { return QStringLiteral("/proc/self/mem"); },
        "I/O error 5.", 2000),
    Refused(
        "sparse file over 2 GiB",
        [](const QString& d) {
            return Sparse(Path(d, "huge.dd"), (std::uint64_t{2} << 30) + 4096);
        },
        kTooLarge, 1000),
    Refused(
        "sparse file one byte over the limit",
        [](const QString& d) {
            return Sparse(Path(d, "limit.dd"), orvalen::kMaxDictionaryBytes + 1);
        },
        kTooLarge, 1000),
    // Its size reads 0, yet it holds a line: read to its end all the same.
    LoadsWithoutADictionaryLine(
        "file that holds more than its size",
        [](const QString&) { return QStringLiteral("/proc/version"); }, 5000),
    LoadsWithoutADictionaryLine(
        "empty file", [](const QString& d) { return Written(Path(d, "empty.dd"), ""); }, 5000),
    Loads(
        "10 MB of random bytes",
        [](const QString& d) { return Written(Path(d, "garbage.dd"), Garbage(10u << 20, true)); },
        30000, ExpectFrame),
    Loads(
        "10 MB of random bytes without an end-of-file mark",
        [](const QString& d) {
            return Written(Path(d, "garbage-unmarked.dd"), Garbage(10u << 20, false));
        },
        30000, ExpectManyEntries),
    Loads(
        "50 MB single line",
        [](const QString& d) { return Written(Path(d, "longline.dd"), LongLine()); }, 30000,
        ExpectLongLine),
    LoadsWithoutADictionaryLine(
        "a million empty lines",
        [](const QString& d) {
            std::string lines;
            for (int i = 0; i < 1000000; ++i) lines += "\r\n";
            return Written(Path(d, "empty-lines.dd"), lines);
        },
        30000),
    Loads(
        "every byte value in names and descriptions",
        [](const QString& d) { return Written(Path(d, "all-bytes.dd"), AllBytesFile()); }, 5000,
        ExpectAllBytes),
};

const BadInput& CaseNamed(const QString& name) {
    for (const BadInput& c : kCases)
        if (name == QLatin1String(c.name)) return c;
    qFatal("no case %s", qPrintable(name));
}

// The dump's report for a refused load, as it must read.
QByteArray DumpReport(const char* refusal) {
    return QByteArray("orvalen-dump: ") + refusal + '\n';
}

QString Caption(const QString& path) {
    return QStringLiteral("Orvalen: ") + path;
}

}  // namespace

class BadInputTest : public QObject, private WindowFixture {
    Q_OBJECT

  private:
    std::unique_ptr<QTemporaryDir> dir_;
    std::map<QString, QString> paths_;  // case name -> its input

    void AddRows(bool refused) {
        QTest::addColumn<QString>("name");
        for (const BadInput& c : kCases)
            if ((c.refusal != nullptr) == refused)
                QTest::newRow(c.name) << QString::fromLatin1(c.name);
    }
    QString InputOf(const BadInput& c) { return paths_.at(QString::fromLatin1(c.name)); }

    // The window with the sample loaded and a field selected: what a refused load must keep.
    void PrepareWindow() {
        window->LoadDD(Native(kSample));
        const QModelIndex root = window->TreeModel()->index(0, 0);
        const QModelIndex catalogs = window->TreeModel()->index(1, 0, root);
        const QModelIndex table = window->TreeModel()->index(0, 0, catalogs);
        const QModelIndex field = window->TreeModel()->index(0, 0, table);
        QVERIFY(field.isValid());
        window->TreeView1->expand(table);
        window->TreeView1->setCurrentIndex(field);
        QVERIFY(!window->Panel1->StaticText2->text().isEmpty());
    }

    // How much more than it has the process may map in the tests of running short of memory.
    static constexpr std::int64_t kSpare = std::int64_t{400} << 20;
    // Larger than the spare memory, below the largest dictionary: its reading cannot start.
    QString LargeSparse() {
        return Sparse(dir_->path() + QStringLiteral("/large-sparse.dd"), std::uint64_t{900} << 20);
    }
    // Nothing but line breaks: the most lines a file of its size can hold.
    static constexpr std::size_t kManyLines = std::size_t{150} << 20;
    QString ManyLines() {
        const QString path = dir_->path() + QStringLiteral("/many-lines.dd");
        if (!QFile::exists(path) && !WriteFileBytes(path, std::string(kManyLines, '\n'))) return {};
        return path;
    }

    // 30 MB of fields: a few million nodes, whose JSON takes some 400 MB.
    QString ManyFields() {
        const QString path = dir_->path() + QStringLiteral("/many-fields.dd");
        std::string bytes = "D=DDV7120|x|\n";
        while (bytes.size() < (std::size_t{30} << 20)) bytes += "F=X|d|C|1|0\n";
        if (!QFile::exists(path) && !WriteFileBytes(path, bytes)) return {};
        return path;
    }

    // Loads path as the open command does; the time it took.
    qint64 WindowLoad(const QString& path) {
        QElapsedTimer clock;
        clock.start();
        RunGuarded(window.get(), [&] { window->LoadDD(Native(path)); });
        return clock.elapsed();
    }

  private slots:
    void initTestCase() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        // Open to all, so that only the cases' own permissions keep the unprivileged user out.
        QFile::setPermissions(dir_->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                QFile::ReadOther | QFile::ExeOther |
                                                QFile::ReadGroup | QFile::ExeGroup);
        for (const BadInput& c : kCases) {
            const QString path = c.make(dir_->path());
            const bool meantEmpty = QString::fromLatin1(c.name).endsWith(QLatin1String("path"));
            QVERIFY2(!path.isEmpty() || meantEmpty, c.name);
            paths_[QString::fromLatin1(c.name)] = path;
        }
    }
    void cleanupTestCase() {
        // Open again, so that the folder can be removed by a user that is not root.
        QFile::setPermissions(dir_->path() + QStringLiteral("/private"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        dir_.reset();
    }
    void init() { QVERIFY(OpenWindow({900, 600})); }
    void cleanup() { CloseWindow(); }

    void dumpRefuses_data() { AddRows(true); }
    void dumpRefuses() {
        QFETCH(QString, name);
        const BadInput& c = CaseNamed(name);
        const QString path = InputOf(c);
        if (c.unprivileged && RunningAsRoot() && !HaveSetpriv())
            QSKIP("running as root without setpriv: no unprivileged user to try the file with");
        const DumpRun run = c.unprivileged ? RunDumpUnprivileged({QStringLiteral("--"), path})
                                           : RunDump({QStringLiteral("--"), path}, 10000);
        QVERIFY(run.started);
        QVERIFY2(!run.timedOut, "orvalen-dump hung");
        QVERIFY2(!run.crashed, run.err.constData());
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.out, QByteArray());
        QCOMPARE(run.err, DumpReport(c.refusal));
        QVERIFY2(run.elapsedMs < c.limitMs, qPrintable(QString::number(run.elapsedMs)));
        if (c.unprivileged && RunningAsRoot())  // the refusal came from the permissions
            QCOMPARE(RunDump({QStringLiteral("--"), path}).exitCode, 0);
        qInfo("%s: exit 1, \"%s\" in %lld ms", c.name, run.err.trimmed().constData(),
              static_cast<long long>(run.elapsedMs));
    }

    void dumpLoads_data() { AddRows(false); }
    void dumpLoads() {
        QFETCH(QString, name);
        const BadInput& c = CaseNamed(name);
        const QString path = InputOf(c);
        const DumpRun run = RunDump({QStringLiteral("--json"), path}, 120000);
        QVERIFY(run.started);
        QVERIFY2(!run.timedOut, "orvalen-dump hung");
        QVERIFY2(!run.crashed, run.err.constData());
        if (c.noDictionaryLine) {
            // Read to its end, and said to be no dictionary, in every form.
            for (const DumpRun& r : {run, RunDump({path}, 120000)}) {
                QCOMPARE(r.exitCode, 1);
                QCOMPARE(r.out, QByteArray());
                QCOMPARE(r.err, DumpReport(kNotADictionary));
            }
            QVERIFY2(run.elapsedMs < c.limitMs, qPrintable(QString::number(run.elapsedMs)));
            return;
        }
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.err, QByteArray());
        QVERIFY2(run.elapsedMs < c.limitMs, qPrintable(QString::number(run.elapsedMs)));
        const std::string out = run.out.toStdString();
        const JsonCheck json = CheckJson(out);
        QVERIFY2(json.ok, json.error.c_str());
        QVERIFY2(!json.rawC1, "a control character left unescaped");
        QCOMPARE(out, CoreTreeJson(Native(path)));  // the whole tree came out
        const std::string bytes = ReadFileBytes(path);
        const std::string faults = TreeFaults(json.value, PaneShapeOf(bytes).positions);
        QVERIFY2(faults.empty(), faults.c_str());
        c.expect(json.value, bytes);
        if (QTest::currentTestFailed()) return;
        // The outline: one line a node.
        const DumpRun outline = RunDump({path}, 120000);
        QCOMPARE(outline.exitCode, 0);
        QVERIFY(outline.out.startsWith(QByteArray("Словарь данных\n  Системные\n")));
        qInfo("%s: exit 0, %lld bytes of JSON in %lld ms", c.name,
              static_cast<long long>(run.out.size()), static_cast<long long>(run.elapsedMs));
    }

    // Output that cannot be written is reported like a file that cannot be read.
    void dumpReportsUnwritableOutput() {
        QProcess dump;
        dump.setStandardOutputFile(QStringLiteral("/dev/full"));
        dump.start(QStringLiteral(ORVALEN_DUMP), {QStringLiteral("--json"), kSample});
        QVERIFY(dump.waitForFinished(10000));
        QCOMPARE(dump.exitStatus(), QProcess::NormalExit);
        QCOMPARE(dump.exitCode(), 1);
        QCOMPARE(dump.readAllStandardError(),
                 QByteArray("orvalen-dump: cannot write the output: No space left on device\n"));
    }

    // Memory runs out during a load: said plainly, and the window keeps what it had.
    void windowShortOfMemory_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("reading the file") << LargeSparse();
    }
    void windowShortOfMemory() {
        QFETCH(QString, path);
        if (kSanitized) QSKIP("built with AddressSanitizer, which maps more than any limit allows");
        QVERIFY(!path.isEmpty());
        PrepareWindow();
        const WindowState before = Snapshot(*window);
        {
            AddressSpaceLimit limit(kSpare);
            QVERIFY(limit.Active());
            WindowLoad(path);
        }
        QCOMPARE(errors.texts, QStringList{QStringLiteral("Out of memory.")});
        const WindowState after = Snapshot(*window);
        WindowState expected = before;
        expected.caption = Caption(path);
        QVERIFY2(after == expected, qPrintable(Differences(expected, after)));
    }

    // The pane's index of the lines, with all else the load keeps, fits in a quarter of the
    // file beside the file's own bytes, however many lines it has.
    void windowLoadsLineBreaksInBoundedMemory() {
        if (kSanitized) QSKIP("built with AddressSanitizer, which maps more than any limit allows");
        const QString path = ManyLines();
        QVERIFY(!path.isEmpty());
        PrepareWindow();
        {
            AddressSpaceLimit limit(static_cast<std::int64_t>(kManyLines + kManyLines / 4));
            QVERIFY(limit.Active());
            WindowLoad(path);
            window->memDDText->SetSelection(0, window->memDDText->TextLength(), true);
            window->memDDText->viewport()->repaint();
        }
        QCOMPARE(errors.texts, QStringList());
        QCOMPARE(window->memDDText->LineCount(), static_cast<int>(kManyLines) + 1);
        QCOMPARE(window->memDDText->TopLine(),
                 static_cast<int>(kManyLines) + 1 - window->memDDText->VisibleLines());
    }

    // Five million tables of one field each, a "t" and an "f" line: the root shows the tables,
    // and showing their fields too needs tens of megabytes.
    QString ManyTables() {
        const QString path = dir_->path() + QStringLiteral("/many-tables.dd");
        if (QFile::exists(path)) return path;
        std::string bytes;
        for (int i = 0; i < 5000000; ++i) bytes += "t\nf\n";
        return WriteFileBytes(path, bytes) ? path : QString();
    }

    // A realistic dictionary of about 100 MB: a million nodes, each line a little different.
    QString HundredMegabytes() {
        const QString path = dir_->path() + QStringLiteral("/hundred-mb.dd");
        if (QFile::exists(path)) return path;
        std::string bytes = Cp("D=DDV7120|Сто мегабайт|\r\n");
        for (int t = 0; bytes.size() < (std::size_t{100} << 20); ++t) {
            bytes +=
                Cp("T=SC" + std::to_string(t) + "     |Справочник Товары " + std::to_string(t) +
                   "        |A          |SC" + std::to_string(t) + "       |1\r\n");
            for (int f = 0; f < 9; ++f)
                bytes += Cp("F=SP" + std::to_string(t * 10 + f) + "    |(P)Цена закупочная " +
                            std::to_string(f) + "  |N   |12    |2        \r\n");
        }
        return WriteFileBytes(path, bytes) ? path : QString();
    }

    // The query window after a load short of memory, across limits at which the file loads
    // and the answer to the query may not: it shows what the dictionary now shown gives, or
    // nothing and why; none of its links names a node but by its own code.
    void windowQueryFollowsALoadShortOfMemory() {
        if (kSanitized) QSKIP("built with AddressSanitizer, which maps more than any limit allows");
        const QString path = HundredMegabytes();
        QVERIFY(!path.isEmpty());
        const QString query = QStringLiteral("select sp18, sp19 from sc14 where sp91 = 0");
        int failed = 0;
        for (std::int64_t spare = std::int64_t{250} << 20; spare <= (std::int64_t{500} << 20);
             spare += std::int64_t{50} << 20) {
            PrepareWindow();
            window->acQuery->trigger();
            TQueryWindow* q = window->QueryWindow();
            QVERIFY(q != nullptr);
            q->QueryEdit()->setPlainText(query);
            QVERIFY(!q->Controller().Links().empty());
            errors.texts.clear();
            {
                AddressSpaceLimit limit(spare);
                QVERIFY(limit.Active());
                WindowLoad(path);
            }
            const orvalen::DictTree& tree = window->TreeModel()->Tree();
            const QString result = q->ResultEdit()->Shown();
            for (const auto& link : q->Controller().Links()) {
                QVERIFY(link.node < tree.NodeCount());
                // A field's name is table.field; the link covers the field's code.
                const QString code =
                    result.mid(static_cast<int>(link.start), static_cast<int>(link.length))
                        .toLower();
                const QString name = QString::fromStdString(
                                         orvalen::Cp1251ToUtf8(orvalen::QueryName(tree, link.node)))
                                         .toLower();
                QVERIFY2(name == code || name.endsWith(QLatin1Char('.') + code),
                         qPrintable(code + QStringLiteral(" names ") + name));
            }
            if (q->Controller().Result().empty()) {
                ++failed;
                QCOMPARE(result, QString());
                QCOMPARE(q->MessageList()->count(), 1);
                QCOMPARE(q->MessageList()->item(0)->text(), QStringLiteral("Out of memory."));
                continue;
            }
            const orvalen::QueryDictionary now(tree);
            QCOMPARE(q->Controller().Result(),
                     orvalen::AnnotateQuery(now, query.toStdString()).text);
        }
        qInfo("the answer ran short of memory under %d of the limits", failed);
    }

    // The program started under a limit of its address space, as by ulimit -v, across limits
    // from one at which the file cannot even be read to one at which it loads: the load ends
    // loaded, or in the box "Out of memory." with the window empty and its memory back, so
    // that the sample loads after it; never in a signal or a hang. The boxes are real ones.
    void windowStartedShortOfMemory() {
        if (kSanitized) QSKIP("built with AddressSanitizer, which maps more than any limit allows");
        const QString path = HundredMegabytes();
        QVERIFY(!path.isEmpty());
        const QString driver = QStringLiteral(ORVALEN_WINDOW_DRIVER);
        const QStringList files = {QStringLiteral("--boxes"), QStringLiteral("--load-only"), path,
                                   kSample};
        const DumpRun free = RunProgram(driver, files, 180000);
        QVERIFY2(!free.crashed && !free.timedOut && free.exitCode == 0, free.err.constData());
        const QRegularExpressionMatch peak =
            QRegularExpression(QStringLiteral("VmPeak:\\s+(\\d+) kB"))
                .match(QString::fromUtf8(free.out));
        QVERIFY2(peak.hasMatch(), free.out.constData());
        const qint64 peakKb = peak.captured(1).toLongLong();
        const qint64 fileKb = QFileInfo(path).size() / 1024;
        int loaded = 0;
        int refused = 0;
        int emptied = 0;  // refused after the tree was emptied
        for (int step = 0; step <= 16; ++step) {
            const qint64 limitKb = peakKb - 2 * fileKb + step * fileKb * 5 / 32;
            const QString command =
                QStringLiteral("ulimit -v %1 && exec \"$0\" \"$@\"").arg(limitKb);
            const DumpRun run = RunWindowShortOfMemory(
                QStringLiteral("/bin/sh"),
                QStringList{QStringLiteral("-c"), command, driver} + files, 120000);
            const QString at = QStringLiteral("under %1 kB: ").arg(limitKb);
            QVERIFY2(!run.crashed, qPrintable(at + QString::fromUtf8(run.err)));
            QVERIFY2(!run.timedOut, qPrintable(at + QStringLiteral("hung")));
            QVERIFY2(run.exitCode == 0, qPrintable(at + QString::fromUtf8(run.err)));
            const QString out = QString::fromUtf8(run.out);
            const QStringList lines = out.split(QLatin1Char('\n'));
            QVERIFY2(lines.size() >= 3, qPrintable(at + out));
            QVERIFY2(out.contains(QStringLiteral("done: 2 files")), qPrintable(at + out));
            const QStringList boxes = QString::fromUtf8(run.err)
                                          .split(QLatin1Char('\n'))
                                          .filter(QStringLiteral("error box: "));
            for (const QString& box : boxes)
                QCOMPARE(box, QStringLiteral("error box: Out of memory."));
            const bool sampleLoaded =
                lines[1].contains(QStringLiteral(", 36 nodes, 81 lines in the pane"));
            if (!lines[0].contains(QStringLiteral(", 0 nodes,"))) {
                // Loaded (what the view does with it may still run short and say so), and the
                // window goes on to load the sample.
                QVERIFY2(sampleLoaded, qPrintable(at + out));
                ++loaded;
                continue;
            }
            QVERIFY2(!boxes.isEmpty(), qPrintable(at + out));
            ++refused;
            // Refused before the tree was emptied (the file could not even be read): the pane
            // keeps its first text. What memory there is may then not hold the sample either.
            if (lines[0].contains(QStringLiteral(", 0 nodes, 2 lines in the pane"))) continue;
            // Refused later: nothing of it kept, the tree and the pane empty, its memory back,
            // so that the sample loads.
            QVERIFY2(lines[0].contains(QStringLiteral(", 0 nodes, 1 lines in the pane")),
                     qPrintable(at + out));
            QVERIFY2(sampleLoaded, qPrintable(at + out));
            ++emptied;
        }
        qInfo(
            "peak %lld kB unlimited; %d limits loaded the file, %d ended in the box, %d of "
            "them after the tree was emptied",
            static_cast<long long>(peakKb), loaded, refused, emptied);
        QVERIFY(loaded > 0 && refused > 0);
    }

    // Memory runs out in the tree's commands, in a process limited as by ulimit -v: the error
    // box, never an abort, and the commands after it go on.
    void treeCommandsShortOfMemory_data() {
        QTest::addColumn<int>("spareMb");
        QTest::addColumn<bool>("enough");
        QTest::newRow("expanding all cannot show the rows") << 24 << false;
        QTest::newRow("memory enough") << 1024 << true;
    }
    void treeCommandsShortOfMemory() {
        QFETCH(int, spareMb);
        QFETCH(bool, enough);
        if (kSanitized) QSKIP("built with AddressSanitizer, which maps more than any limit allows");
        const QString path = ManyTables();
        QVERIFY(!path.isEmpty());
        const DumpRun run = RunWindowShortOfMemory(
            QStringLiteral(ORVALEN_WINDOW_DRIVER),
            {QStringLiteral("--spare"), QString::number(spareMb), path}, 180000);
        QVERIFY2(!run.crashed && !run.timedOut, run.err.constData());
        QCOMPARE(run.exitCode, 0);
        const QString out = QString::fromUtf8(run.out);
        QVERIFY2(out.contains(QStringLiteral("done: 1 files")), qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral(", 10000007 nodes,")), qPrintable(out));
        const auto rows = [&](const QString& after) {
            const QRegularExpression line(QStringLiteral("rows shown after %1: (\\d+)").arg(after));
            const QRegularExpressionMatch m = line.match(out);
            return m.hasMatch() ? m.captured(1).toLongLong() : -1;
        };
        QStringList boxes;
        for (const QString& line : QString::fromUtf8(run.err).split(QLatin1Char('\n')))
            if (line.startsWith(QStringLiteral("error box: "))) boxes << line.mid(11);
        QCOMPARE(rows(QStringLiteral("collapse all")), 1);
        if (enough) {
            QCOMPARE(boxes, QStringList());
            QCOMPARE(rows(QStringLiteral("expand all")), 10000007);
            return;
        }
        QVERIFY(!boxes.isEmpty());
        for (const QString& box : boxes) QCOMPARE(box, QStringLiteral("Out of memory."));
        // The root's groups and tables, as the load left them.
        QCOMPARE(rows(QStringLiteral("expand all")), 5000007);
    }

    void dumpShortOfMemory_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<qint64>("spare");
        QTest::newRow("reading the file") << LargeSparse() << qint64{kSpare};
    }
    void dumpShortOfMemory() {
        QFETCH(QString, path);
        QFETCH(qint64, spare);
        if (kSanitized) QSKIP("built with AddressSanitizer, which maps more than any limit allows");
        QVERIFY(!path.isEmpty());
        const QString limited =
            QStringLiteral("ulimit -v %1 && exec \"$0\" \"$@\"").arg(spare >> 10);
        const DumpRun run = RunProgram(QStringLiteral("/bin/sh"),
                                       {QStringLiteral("-c"), limited, QStringLiteral(ORVALEN_DUMP),
                                        QStringLiteral("--json"), path},
                                       60000);
        QVERIFY2(!run.crashed && !run.timedOut, run.err.constData());
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.out, QByteArray());
        QCOMPARE(run.err, DumpReport("Out of memory."));
    }

    // The output goes out as it is made: a JSON larger than the memory the tool may use is
    // written whole, since only the load has to fit.
    void dumpStreamsMoreThanItsMemory() {
        if (kSanitized) QSKIP("built with AddressSanitizer, which maps more than any limit allows");
        const QString path = ManyFields();
        QVERIFY(!path.isEmpty());
        const qint64 spare = qint64{300} << 20;
        // The byte count on standard output, the tool's exit status on standard error.
        const QString limited =
            QStringLiteral(
                "ulimit -v %1 && { \"$0\" --json \"$1\"; echo \"status $?\" >&2; } | wc -c")
                .arg(spare >> 10);
        const DumpRun run =
            RunProgram(QStringLiteral("/bin/sh"),
                       {QStringLiteral("-c"), limited, QStringLiteral(ORVALEN_DUMP), path}, 120000);
        QVERIFY2(!run.crashed && !run.timedOut, run.err.constData());
        QCOMPARE(run.err, QByteArray("status 0\n"));
        const qint64 written = run.out.trimmed().toLongLong();
        QVERIFY2(written > spare, run.out.constData());
        qInfo("%lld bytes of JSON written under a limit of %lld bytes", written, spare);
    }

    void windowRefuses_data() { AddRows(true); }
    void windowRefuses() {
        QFETCH(QString, name);
        const BadInput& c = CaseNamed(name);
        if (c.unprivileged && RunningAsRoot())
            QSKIP("running as root, which may read any file: the window cannot be refused here");
        const QString path = InputOf(c);
        PrepareWindow();
        const WindowState before = Snapshot(*window);
        Watchdog watchdog(c.name, std::chrono::seconds(30));
        const qint64 ms = WindowLoad(path);
        QCOMPARE(errors.titles, QStringList{QStringLiteral("Orvalen")});
        QCOMPARE(errors.texts, QStringList{QString::fromLatin1(c.refusal)});
        QVERIFY2(ms < c.limitMs, qPrintable(QString::number(ms)));
        WindowState expected = before;
        expected.caption = Caption(path);
        const WindowState after = Snapshot(*window);
        QVERIFY2(after == expected, qPrintable(Differences(expected, after)));
        qInfo("%s: error box \"%s\" in %lld ms, only the caption changed", c.name,
              qPrintable(errors.texts.value(0)), static_cast<long long>(ms));
    }

    void windowLoads_data() { AddRows(false); }
    void windowLoads() {
        QFETCH(QString, name);
        const BadInput& c = CaseNamed(name);
        const QString path = InputOf(c);
        PrepareWindow();
        Watchdog watchdog(c.name, std::chrono::seconds(120));
        const qint64 ms = WindowLoad(path);
        QCOMPARE(errors.texts, QStringList());
        QVERIFY2(ms < c.limitMs, qPrintable(QString::number(ms)));
        QCOMPARE(window->windowTitle(), Caption(path));
        const std::string tree = WindowTreeJson(*window);
        QCOMPARE(tree, CoreTreeJson(Native(path)));
        const std::string bytes = ReadFileBytes(path);
        const PaneShape shape = PaneShapeOf(bytes);
        QCOMPARE(window->memDDText->LineCount(), shape.lines);
        QCOMPARE(static_cast<std::int64_t>(window->memDDText->TextLength()), shape.positions);
        QVERIFY(window->TreeView1->isExpanded(window->TreeModel()->index(0, 0)));
        QVERIFY(!window->TreeView1->currentIndex().isValid());
        QVERIFY(PanelTexts(*window).join(QString()).isEmpty());
        const JsonCheck json = CheckJson(tree);
        QVERIFY2(json.ok, json.error.c_str());
        const std::string faults = TreeFaults(json.value, shape.positions);
        QVERIFY2(faults.empty(), faults.c_str());
        c.expect(json.value, bytes);
        if (QTest::currentTestFailed()) return;
        // Used as a user would: everything expanded, the last node selected, all painted.
        window->N1->trigger();
        QModelIndex last = window->TreeModel()->index(0, 0);
        while (window->TreeModel()->rowCount(last) > 0)
            last = window->TreeModel()->index(window->TreeModel()->rowCount(last) - 1, 0, last);
        window->TreeView1->setCurrentIndex(last);
        QTest::keyClick(window->memDDText, Qt::Key_End, Qt::ControlModifier);
        QVERIFY(!window->grab().isNull());
        QCOMPARE(errors.texts, QStringList());
        qInfo("%s: loaded in %lld ms, %d lines in the pane", c.name, static_cast<long long>(ms),
              window->memDDText->LineCount());
    }

    // The details panel and the pane show every byte as the character it stands for.
    void byteValuesShowWithoutHarm() {
        const QString path =
            paths_.at(QStringLiteral("every byte value in names and descriptions"));
        window->LoadDD(Native(path));
        window->N1->trigger();
        const QModelIndex root = window->TreeModel()->index(0, 0);
        const auto descrs = Chunks(InnerBytes(), kDescrChunk);
        const auto names = Chunks(InnerBytes(), kNameChunk);
        const auto select = [&](const QModelIndex& node) {
            window->TreeView1->setCurrentIndex(node);
            QVERIFY(!window->grab().isNull());  // painted with the characters in view
        };
        for (std::size_t t = 0; t < descrs.size(); ++t) {
            select(window->TreeModel()->index(static_cast<int>(6 + t), 0, root));
            QCOMPARE(window->Panel1->StaticText1->text(), QStringLiteral("Таблица"));
            QCOMPARE(window->Panel1->StaticText2->text(),
                     QString::fromStdString("tb" + std::to_string(t)));
            QCOMPARE(window->Panel1->StaticText3->text(), TextOf(Lowered(descrs[t])));
        }
        const QModelIndex tb0 = window->TreeModel()->index(6, 0, root);
        for (std::size_t f = 0; f < names.size(); ++f) {
            const QModelIndex field = window->TreeModel()->index(static_cast<int>(f), 0, tb0);
            QCOMPARE(field.data().toString(), TextOf(Lowered(names[f])));
            select(field);
            QCOMPARE(window->Panel1->StaticText1->text(), QStringLiteral("Поле"));
            QCOMPARE(window->Panel1->StaticText2->text(), TextOf(Lowered(names[f])));
            // The node's line is highlighted in the pane, byte for byte.
            const std::string line = "F=" + names[f] + "|d|C|1|0";
            QCOMPARE(window->memDDText->SelectedText(), TextOf(line));
        }
        // Past a line with a lone CR, a node still highlights its own line.
        const QModelIndex ctrl =
            window->TreeModel()->index(static_cast<int>(6 + descrs.size()), 0, root);
        select(window->TreeModel()->index(0, 0, ctrl));
        QCOMPARE(window->Panel1->StaticText2->text(), QStringLiteral("after"));
        // The reader drops a lone CR from its line, the pane breaks the line there: the
        // highlight of every later line falls two positions early per lone CR above it.
        QCOMPARE(window->memDDText->SelectedText(), QStringLiteral("\nF=AFTER|e|C|1"));
        // The pane holds each line's bytes exactly, one character a byte.
        const std::string file = AllBytesFile();
        const int lineOfTb1 = 2 + 1 + static_cast<int>(names.size());
        const std::string tb1 = "T=TB1|" + descrs[1] + "|A|SC1|1";
        QCOMPARE(std::string(window->memDDText->LineBytes(lineOfTb1)), tb1);
        QCOMPARE(window->memDDText->LineText(lineOfTb1), TextOf(tb1));
        QCOMPARE(errors.texts, QStringList());
    }

    // Another program rewrites, cuts and extends the file while it is loaded again and again:
    // each load gives the tree of the bytes it read, or a plain error.
    void fileChangingWhileLoadedThroughWindow() {
        const QString path = dir_->path() + QStringLiteral("/changing-window.dd");
        QVERIFY(WriteFileBytes(path, ReadFileBytes(kSample)));
        Rewriter rewriter(Native(path), ReadFileBytes(kSample));
        const QString copy = dir_->path() + QStringLiteral("/as-read.dd");
        int loads = 0, refused = 0;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 6000 || loads < 50) {
            errors.texts.clear();
            RunGuarded(window.get(), [&] { window->LoadDD(Native(path)); });
            ++loads;
            if (!errors.texts.isEmpty()) {
                ++refused;
                QVERIFY2(IsPlainReport(errors.texts.first()), qPrintable(errors.texts.first()));
                continue;
            }
            // The tree is the one the core builds from the same bytes; the pane holds them.
            const std::shared_ptr<const orvalen::DictionaryText>& text =
                window->TreeModel()->Tree().Text();
            QVERIFY(text != nullptr);
            const std::string_view bytes = text->FileBytes();
            QVERIFY(WriteFileBytes(copy, bytes));
            QCOMPARE(WindowTreeJson(*window), CoreTreeJson(Native(copy)));
            const PaneShape shape = PaneShapeOf(bytes);
            QCOMPARE(window->memDDText->LineCount(), shape.lines);
            QCOMPARE(static_cast<std::int64_t>(window->memDDText->TextLength()), shape.positions);
            if (loads % 10 == 0) window->N1->trigger();
        }
        qInfo("changing file, window: %d loads, %d refused, %d rewrites meanwhile", loads, refused,
              rewriter.Rounds());
        QVERIFY(rewriter.Rounds() > 10);
    }

    void fileChangingWhileLoadedThroughDump() {
        const QString path = dir_->path() + QStringLiteral("/changing-dump.dd");
        QVERIFY(WriteFileBytes(path, ReadFileBytes(kSample)));
        Rewriter rewriter(Native(path), ReadFileBytes(kSample));
        int runs = 0, refused = 0;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 6000 || runs < 30) {
            const DumpRun run = RunDump({QStringLiteral("--json"), path}, 20000);
            ++runs;
            QVERIFY2(!run.timedOut && !run.crashed, run.err.constData());
            if (run.exitCode == 1) {
                ++refused;
                QCOMPARE(run.out, QByteArray());
                QVERIFY(run.err.startsWith("orvalen-dump: "));
                QVERIFY2(IsPlainReport(QString::fromUtf8(run.err.mid(14).trimmed())),
                         run.err.constData());
                continue;
            }
            QCOMPARE(run.exitCode, 0);
            const JsonCheck json = CheckJson(run.out.toStdString());
            QVERIFY2(json.ok, json.error.c_str());
            const std::string faults = TreeFaults(json.value, INT32_MAX);
            QVERIFY2(faults.empty(), faults.c_str());
        }
        qInfo("changing file, dump: %d runs, %d refused, %d rewrites meanwhile", runs, refused,
              rewriter.Rounds());
        QVERIFY(rewriter.Rounds() > 10);
    }

  private:
    // An error report a user can read: a sentence, none of the catch-all texts.
    static bool IsPlainReport(const QString& text) {
        return !text.isEmpty() && text.endsWith(QLatin1Char('.')) &&
               text != QStringLiteral("Unknown error.") && !text.contains(QLatin1String("std::"));
    }

    // Keeps changing a file from another thread: whole rewrites in small writes, appends,
    // cuts, and a long version, so that a read finds it in every state.
    class Rewriter {
      public:
        Rewriter(std::string path, std::string content)
            : path_(std::move(path)), content_(std::move(content)), thread_([this] { Run(); }) {}
        ~Rewriter() {
            stop_ = true;
            thread_.join();
        }
        int Rounds() const { return rounds_; }

      private:
        void Run() {
            std::mt19937 random(7);
            std::string big;
            for (int i = 0; i < 200; ++i) big += content_;
            while (!stop_) {
                const int fd = ::open(path_.c_str(), O_WRONLY);
                if (fd < 0) continue;
                switch (random() % 4) {
                    case 0: {  // rewritten from the start in pieces
                        if (::ftruncate(fd, 0) != 0) break;
                        std::size_t at = 0;
                        while (at < content_.size() && !stop_) {
                            const std::size_t piece =
                                std::min<std::size_t>(1 + random() % 700, content_.size() - at);
                            if (::write(fd, content_.data() + at, piece) < 0) break;
                            at += piece;
                        }
                        break;
                    }
                    case 1: {  // appended to
                        ::lseek(fd, 0, SEEK_END);
                        const std::size_t from = random() % content_.size();
                        if (::write(fd, content_.data() + from, content_.size() - from) < 0) break;
                        break;
                    }
                    case 2: {  // cut short
                        struct stat info {};
                        if (::fstat(fd, &info) == 0 && info.st_size > 0)
                            if (::ftruncate(
                                    fd, static_cast<off_t>(
                                            random() % static_cast<unsigned>(info.st_size))) != 0)
                                break;
                        break;
                    }
                    case 3: {  // replaced by a long version, then by the short one
                        if (::ftruncate(fd, 0) != 0 || ::write(fd, big.data(), big.size()) < 0)
                            break;
                        if (::ftruncate(fd, static_cast<off_t>(content_.size())) != 0) break;
                        break;
                    }
                }
                ::close(fd);
                ++rounds_;
            }
        }

        std::string path_;
        std::string content_;
        std::atomic<bool> stop_{false};
        std::atomic<int> rounds_{0};
        std::thread thread_;
    };
};

QTEST_MAIN(BadInputTest)
#include "test_bad_inputs.moc"
