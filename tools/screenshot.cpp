// Developer tool: opens the real window on a dictionary, selects a node, and saves a picture
// of the screen. scripts/screenshot runs it under Xvfb.
//   orvalen-screenshot OUT.png DICTIONARY [--tree-width PIXELS]
//                      [--about | --open | --find QUERY | --query FILE [--resolve] |
//                       [--compare OTHER] CAPTION-PREFIX ...]

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScreen>
#include <QSplitter>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <optional>

#include "Dialogs.h"
#include "DictTreeModel.h"
#include "ErrorBox.h"
#include "FindBar.h"
#include "Orvalen.h"
#include "QueryWindow.h"
#include "TreeView.h"
#include "abbox.h"
#include "tree_path.h"

namespace {

// What the picture is to show, from the arguments after DICTIONARY.
struct Shot {
    int treeWidth = -1;
    QString query;      // typed into the find bar
    QString queryText;  // typed into the query window (the file's text, UTF-8)
    bool resolve = false;
    bool both = false;      // names to codes and back
    QString other;          // the dictionary compared with, as "Сравнить с…" chose it
    QString configuration;  // as "Открыть конфигурацию…" chose it
    bool about = false;
    bool open = false;
    QStringList captions;  // the way to the node selected
};

Shot ParseShot(QStringList args) {
    Shot shot;
    // Each option with its value, in this order, the first word of the rest when it is one.
    const auto take = [&](const char* option, QString& value) {
        if (args.size() < 2 || args[0] != QLatin1String(option)) return false;
        value = args[1];
        args.remove(0, 2);
        return true;
    };
    QString value;
    if (take("--tree-width", value)) shot.treeWidth = value.toInt();
    take("--find", shot.query);
    if (take("--query", value)) {
        QFile file(value);
        if (file.open(QIODevice::ReadOnly)) shot.queryText = QString::fromUtf8(file.readAll());
        shot.resolve = !args.isEmpty() && args[0] == QStringLiteral("--resolve");
        shot.both = !args.isEmpty() && args[0] == QStringLiteral("--both");
        args.clear();
    }
    take("--compare", shot.other);
    take("--md", shot.configuration);
    shot.about = !args.isEmpty() && args[0] == QStringLiteral("--about");
    shot.open = !args.isEmpty() && args[0] == QStringLiteral("--open");
    shot.captions = args;
    return shot;
}

// The query window over the window, the query typed into it.
void ShowQuery(TfrmOrvalen& window, const Shot& shot) {
    window.acQuery->trigger();
    TQueryWindow* q = window.QueryWindow();
    q->move(window.x() + 300, window.y() + 160);
    if (shot.resolve) q->ToCodes()->setChecked(true);
    if (shot.both) q->ToNamesAgain()->setChecked(true);
    q->QueryEdit()->setPlainText(shot.queryText);
}

// The other dictionary compared and the configuration opened, each as its dialog chose it.
void CompareAndConfigure(TfrmOrvalen& window, const Shot& shot) {
    if (!shot.other.isEmpty()) {
        TOpenDialog::Hook = [&](const QString&) { return std::optional<QString>(shot.other); };
        QElapsedTimer timer;
        timer.start();
        RunGuarded(&window, [&] { window.acCompare->trigger(); });
        std::fprintf(stderr, "compared in %lld ms, %zu changes\n",
                     static_cast<long long>(timer.elapsed()), window.Marks().Changes().size());
        TOpenDialog::Hook = nullptr;
    }
    if (!shot.configuration.isEmpty()) {
        TOpenDialog::Hook = [&](const QString& start) {
            std::fprintf(stderr, "the configuration's dialog starts on %s\n", qPrintable(start));
            return std::optional<QString>(shot.configuration);
        };
        RunGuarded(&window, [&] { window.acOpenConfiguration->trigger(); });
        TOpenDialog::Hook = nullptr;
    }
}

// The window made to show what the picture is of.
void Stage(TfrmOrvalen& window, TAboutBox& about, const Shot& shot) {
    if (shot.about) {
        about.show();
        return;
    }
    if (shot.open) {
        window.N9->trigger();  // the open dialog, until the picture is taken
        return;
    }
    if (!shot.queryText.isEmpty()) {
        ShowQuery(window, shot);
        return;
    }
    if (!shot.query.isEmpty()) {
        // The find bar in use: the query typed, the first match selected.
        window.ShowFindBar();
        window.FindBar->Edit()->setText(shot.query);
        window.FindNext();
        return;
    }
    CompareAndConfigure(window, shot);
    // Follow the captions given as far as they lead, expanding on the way, and select the
    // last node reached.
    const QModelIndexList way = PathByCaptions(*window.TreeModel(), shot.captions);
    for (qsizetype i = 0; i + 1 < way.size(); ++i) window.TreeView1->expand(way[i]);
    if (!way.isEmpty()) {
        const QModelIndex at = way.back();
        window.TreeView1->setFocus();
        window.TreeView1->setCurrentIndex(at);
        window.TreeView1->scrollTo(at);
    }
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    InitApplication();
    if (QCoreApplication::arguments().size() < 3) {
        std::fputs(
            "usage: orvalen-screenshot OUT.png DICTIONARY [--tree-width PIXELS]\n"
            "                          [--about | --find QUERY | --query FILE [--resolve | --both] "
            "|\n"
            "                           [--compare OTHER] [--md CONFIGURATION] CAPTION-PREFIX "
            "...]\n",
            stderr);
        return 2;
    }
    // As Qt has them: on Windows from the UTF-16 command line, where argv loses Cyrillic.
    const QStringList given = QCoreApplication::arguments();
    const QString out = given[1];
    TfrmOrvalen window;
    RunGuarded(&window, [&] { window.FormCreate({given[2].toStdString()}); });
    TAboutBox about(&window);
    AboutBox = &about;
    window.showMaximized();

    const Shot shot = ParseShot(given.mid(3));
    if (shot.treeWidth >= 0)
        window.Splitter1->setSizes({shot.treeWidth, std::max(1, window.width() - shot.treeWidth)});
    QTimer::singleShot(500, [&] { Stage(window, about, shot); });
    QTimer::singleShot(1500, [&] {
        const QPixmap picture =
            shot.open || !shot.queryText.isEmpty()
                ? window.screen()->grabWindow(0)
                : window.screen()->grabWindow(shot.about ? about.winId() : window.winId());
        const bool saved = picture.save(out);
        std::fprintf(stderr, "%s %s\n", saved ? "saved" : "could not save", qPrintable(out));
        QApplication::exit(saved ? 0 : 1);
    });
    return QApplication::exec();
}
