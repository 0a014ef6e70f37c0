// Loading writes nothing: every dictionary at hand keeps its bytes and times through
// orvalen-dump and through the window, and a run of either leaves nothing in a fresh home
// folder but the platform's own caches.

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "DDTextPane.h"
#include "DictTreeModel.h"
#include "ErrorBox.h"
#include "Orvalen.h"
#include "TreeView.h"
#include "robust_support.h"

using namespace robust;

namespace {

// Both paths come from macros that the build must define as string literals; the second is joined
// to "/realdd" while compiling.
const QString kSample = QStringLiteral(ORVALEN_SAMPLE);
const QString kRealDD = QStringLiteral(ORVALEN_SHARED "/realdd");

// Every whole dictionary the tests have: the sample, and the real ones when the shared folder
// holds them.
QStringList Dictionaries() {
    QStringList files;
    files << kSample;
    // A missing folder gives an empty list, so the sample is then the one file returned. Sorting
    // by name keeps the order of rows and runs the same from one machine to another.
    for (const QFileInfo& f :
         QDir(kRealDD).entryInfoList({QStringLiteral("*.dd")}, QDir::Files, QDir::Name))
        files << f.absoluteFilePath();
    return files;
}

// The environment of a run in a fresh home: every place a program may write to lies in home.
QProcessEnvironment FreshHome(const QString& home) {
    // The tester's own environment is the base, so that PATH and library paths still work in the
    // child. The display and session bus variables go, which keeps the run away from the desktop
    // session.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name :
         {"DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "DBUS_SESSION_BUS_ADDRESS"})
        env.remove(QString::fromLatin1(name));
    // HOME alone would not do: an XDG variable inherited from the tester takes precedence over it,
    // and files would land outside home, where the listing never looks.
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/.local/state"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/runtime"));
    env.insert(QStringLiteral("TMPDIR"), home + QStringLiteral("/tmp"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

// What the platform keeps for itself: font and shader caches, and the runtime folder.
bool PlatformOwn(const QString& relative) {
    // Anchored at both ends, so the whole relative path must fit. "tmp/" passes but "tmp/a" does
    // not, which makes a leftover temporary file count; ".cache/fontconfig/x" passes, while
    // ".cache/other/x" and anything under ".config" do not.
    static const QRegularExpression allowed(
        QStringLiteral("^(runtime/.*|tmp/|\\.cache/|\\.cache/(fontconfig|qtshadercache[^/"
                       "]*|mesa_shader_cache[^/]*)/.*)$"));
    return allowed.match(relative).hasMatch();
}

}  // namespace

// One test watches the dictionaries while the dump tool and an in-process window read them; the
// other runs three programs one after another in a single home and looks for new files there after
// each.
class NothingWrittenTest : public QObject {
    Q_OBJECT

  private:
    // Texts of the error boxes raised since init(); the hook appends to it.
    QStringList errors;

    // Makes a fresh home: empty but for the runtime and temporary folders the run is given.
    static bool MakeHome(const QString& home) {
        // mkpath creates home itself as the parent of runtime. The runtime folder is narrowed to
        // its owner because Qt complains about one that others can enter.
        return QDir().mkpath(home + QStringLiteral("/runtime")) &&
               QFile::setPermissions(home + QStringLiteral("/runtime"),
                                     QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner) &&
               QDir().mkpath(home + QStringLiteral("/tmp"));
    }
    // What appeared in home that is not the platform's own.
    static QStringList Foreign(const QString& home, QStringList* all = nullptr) {
        QStringList foreign;
        const QStringList found = ListTree(home);
        for (const QString& path : found)
            if (!PlatformOwn(path)) foreign << path;
        // The full listing, platform entries included, goes to the caller for the log, even when
        // nothing foreign was found.
        if (all != nullptr) *all = found;
        return foreign;
    }

  private slots:
    void initTestCase() {
        // Without the shared folder the tests still run on the sample, so this is a note and not a
        // skip.
        if (!QDir(kRealDD).exists())
            qInfo("the shared real dictionaries are not present: not loaded");
        QVERIFY(Dictionaries().size() >= 1);
    }
    void init() {
        errors.clear();
        g_errorBoxHook = [this](const QString&, const QString& text) { errors << text; };
    }
    // Runs after a failed check too, so the hook, which holds this object, does not outlive the
    // test.
    void cleanup() { g_errorBoxHook = nullptr; }

    void filesUnchangedByDumpAndWindow_data() {
        QTest::addColumn<QString>("path");
        for (const QString& path : Dictionaries())
            QTest::newRow(qPrintable(QFileInfo(path).fileName())) << path;
    }
    void filesUnchangedByDumpAndWindow() {
        QFETCH(QString, path);
        // Taken before either program has opened the file; both later comparisons go back to this
        // state.
        const FileState before = StateOf(path);
        QVERIFY(before.exists);
        for (const QStringList& arguments :
             {QStringList{path}, QStringList{QStringLiteral("--json"), path}}) {
            const DumpRun run = RunDump(arguments);
            QVERIFY2(run.exitCode == 0 && !run.crashed, run.err.constData());
            QVERIFY(!run.out.isEmpty());
        }
        // Checked before the window opens, so that a failure tells which of the two programs
        // touched the file.
        QVERIFY2(StateOf(path) == before, "orvalen-dump changed the file");

        auto window = std::make_unique<TfrmOrvalen>();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // The second round loads over a window that is already filled.
        for (int round = 0; round < 2; ++round) {
            RunGuarded(window.get(), [&] { window->LoadDD(Native(path)); });
            QCOMPARE(errors, QStringList());
            window->N1->trigger();
            DictTreeModel* model = window->TreeModel();
            // Walks from the first top node to the last child at each level. At a leaf rowCount is
            // 0, so row -1 is asked for, the index is invalid and the loop ends.
            for (QModelIndex node = model->index(0, 0); node.isValid();
                 node = model->index(model->rowCount(node) - 1, 0, node))
                window->TreeView1->setCurrentIndex(node);
            // Selects from the caret to the end of the text, which the next key press copies.
            QTest::keyClick(window->memDDText, Qt::Key_End,
                            Qt::ControlModifier | Qt::ShiftModifier);
            QTest::keyClick(window->memDDText, Qt::Key_C, Qt::ControlModifier);
        }
        // Destroyed before the last comparison, so that anything written on closing would show as
        // well.
        window.reset();
        QVERIFY2(StateOf(path) == before, "the window changed the file");
    }

    void freshHomeKeepsOnlyPlatformCaches() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // A subfolder, so that the path of the missing file lies outside the tree being listed.
        const QString home = dir.path() + QStringLiteral("/home");
        QVERIFY(MakeHome(home));
        const QProcessEnvironment env = FreshHome(home);
        const QStringList files = Dictionaries();
        const QString missing = dir.path() + QStringLiteral("/missing.dd");
        // Kept in the order of files: the loop at the end pairs the two by index.
        std::vector<FileState> before;
        for (const QString& path : files) before.push_back(StateOf(path));

        QStringList all;
        for (const QString& path : files + QStringList{missing}) {
            const DumpRun run = RunProgram(QStringLiteral(ORVALEN_DUMP),
                                           {QStringLiteral("--json"), path}, 60000, env);
            QVERIFY2(!run.crashed && !run.timedOut, run.err.constData());
            QCOMPARE(run.exitCode, path == missing ? 1 : 0);
        }
        // Home is not emptied between the three stages; checking after each one shows which
        // program left a file.
        QCOMPARE(Foreign(home, &all), QStringList());
        qInfo("after orvalen-dump: %s", qPrintable(all.join(QLatin1Char(' '))));

        // The window, started as the program starts, used on every file, quit through Exit.
        const DumpRun driven = RunProgram(QStringLiteral(ORVALEN_WINDOW_DRIVER),
                                          files + QStringList{missing}, 120000, env);
        QVERIFY2(!driven.crashed && !driven.timedOut, driven.err.constData());
        QCOMPARE(driven.exitCode, 0);
        // The missing file counts among the files and causes the one error box: with the sample
        // alone the line reads "done: 2 files, 1 error boxes".
        QVERIFY2(
            driven.out.contains(
                QStringLiteral("done: %1 files, 1 error boxes").arg(files.size() + 1).toUtf8()),
            driven.out.constData());
        QVERIFY2(driven.err.contains("error box: File not found."), driven.err.constData());
        QCOMPARE(Foreign(home, &all), QStringList());
        qInfo("after the window: %s", qPrintable(all.join(QLatin1Char(' '))));

        // The program itself with a file on its command line, for two seconds.
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(ORVALEN_BINARY), {kSample});
        QVERIFY(program.waitForStarted(10000));
        QTest::qWait(2000);
        // A program that had already quit would leave home clean without having proved anything.
        QVERIFY2(program.state() == QProcess::Running, program.readAllStandardError().constData());
        // Killed, not closed, so this stage covers what is written during start and use. Waiting
        // for the end comes before the listing, so that no write can still be under way.
        program.kill();
        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(Foreign(home, &all), QStringList());
        qInfo("after orvalen for 2 s: %s", qPrintable(all.join(QLatin1Char(' '))));
        for (qsizetype i = 0; i < files.size(); ++i)
            QVERIFY2(StateOf(files[i]) == before[static_cast<std::size_t>(i)],
                     qPrintable(files[i]));
    }
};

QTEST_MAIN(NothingWrittenTest)
#include "test_nothing_written.moc"
