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

    QStringList args;
    for (qsizetype k = 3; k < given.size(); ++k) args << given[k];
    if (args.size() >= 2 && args[0] == QStringLiteral("--tree-width")) {
        const int width = args[1].toInt();
        window.Splitter1->setSizes({width, std::max(1, window.width() - width)});
        args.remove(0, 2);
    }
    QString query;
    if (args.size() >= 2 && args[0] == QStringLiteral("--find")) {
        query = args[1];
        args.remove(0, 2);
    }
    // The query window over the window, a query typed into it (the file's text, UTF-8).
    QString queryText;
    bool resolve = false;
    bool both = false;  // names to codes and back
    if (args.size() >= 2 && args[0] == QStringLiteral("--query")) {
        QFile file(args[1]);
        if (file.open(QIODevice::ReadOnly)) queryText = QString::fromUtf8(file.readAll());
        resolve = args.size() >= 3 && args[2] == QStringLiteral("--resolve");
        both = args.size() >= 3 && args[2] == QStringLiteral("--both");
        args.clear();
    }
    // The tree compared with another dictionary, as "Сравнить с…" chose it.
    QString other;
    if (args.size() >= 2 && args[0] == QStringLiteral("--compare")) {
        other = args[1];
        args.remove(0, 2);
    }
    // A configuration for the dictionary, as "Открыть конфигурацию…" chose it.
    QString configuration;
    if (args.size() >= 2 && args[0] == QStringLiteral("--md")) {
        configuration = args[1];
        args.remove(0, 2);
    }
    const bool showQuery = !queryText.isEmpty();
    const bool showAbout = !args.isEmpty() && args[0] == QStringLiteral("--about");
    const bool showOpen = !args.isEmpty() && args[0] == QStringLiteral("--open");
    QTimer::singleShot(500, [&] {
        if (showAbout) {
            about.show();
            return;
        }
        if (showOpen) {
            window.N9->trigger();  // the open dialog, until the picture is taken
            return;
        }
        if (showQuery) {
            window.acQuery->trigger();
            TQueryWindow* q = window.QueryWindow();
            q->move(window.x() + 300, window.y() + 160);
            if (resolve) q->ToCodes()->setChecked(true);
            if (both) q->ToNamesAgain()->setChecked(true);
            q->QueryEdit()->setPlainText(queryText);
            return;
        }
        if (!query.isEmpty()) {
            // The find bar in use: the query typed, the first match selected.
            window.ShowFindBar();
            window.FindBar->Edit()->setText(query);
            window.FindNext();
            return;
        }
        if (!other.isEmpty()) {
            TOpenDialog::Hook = [&](const QString&) { return std::optional<QString>(other); };
            QElapsedTimer timer;
            timer.start();
            RunGuarded(&window, [&] { window.acCompare->trigger(); });
            std::fprintf(stderr, "compared in %lld ms, %zu changes\n",
                         static_cast<long long>(timer.elapsed()), window.Marks().Changes().size());
            TOpenDialog::Hook = nullptr;
        }
        if (!configuration.isEmpty()) {
            TOpenDialog::Hook = [&](const QString& start) {
                std::fprintf(stderr, "the configuration's dialog starts on %s\n",
                             qPrintable(start));
                return std::optional<QString>(configuration);
            };
            RunGuarded(&window, [&] { window.acOpenConfiguration->trigger(); });
            TOpenDialog::Hook = nullptr;
        }
        // Follow the captions given as far as they lead, expanding on the way, and select the
        // last node reached.
        const QModelIndexList way = PathByCaptions(*window.TreeModel(), args);
        for (qsizetype i = 0; i + 1 < way.size(); ++i) window.TreeView1->expand(way[i]);
        if (!way.isEmpty()) {
            const QModelIndex at = way.back();
            window.TreeView1->setFocus();
            window.TreeView1->setCurrentIndex(at);
            window.TreeView1->scrollTo(at);
        }
    });
    QTimer::singleShot(1500, [&] {
        const QPixmap shot =
            showOpen || showQuery
                ? window.screen()->grabWindow(0)
                : window.screen()->grabWindow(showAbout ? about.winId() : window.winId());
        const bool saved = shot.save(out);
        std::fprintf(stderr, "%s %s\n", saved ? "saved" : "could not save", qPrintable(out));
        QApplication::exit(saved ? 0 : 1);
    });
    return QApplication::exec();
}
