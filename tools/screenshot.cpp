// Developer tool: opens the real window on a dictionary, selects a node, and saves a picture
// of the screen. scripts/screenshot runs it under Xvfb.
//   orvalen-screenshot OUT.png DICTIONARY [--about | --find QUERY | CAPTION-PREFIX ...]

#include <QApplication>
#include <QLineEdit>
#include <QScreen>
#include <QTimer>
#include <cstdio>

#include "DictTreeModel.h"
#include "ErrorBox.h"
#include "FindBar.h"
#include "Orvalen.h"
#include "TreeView.h"
#include "abbox.h"
#include "tree_path.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    InitApplication();
    if (argc < 3) {
        std::fputs(
            "usage: orvalen-screenshot OUT.png DICTIONARY [--find QUERY] [CAPTION-PREFIX ...]\n",
            stderr);
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    TfrmOrvalen window;
    RunGuarded(&window, [&] { window.FormCreate({argv[2]}); });
    TAboutBox about(&window);
    AboutBox = &about;
    window.showMaximized();

    int first = 3;
    QString query;
    if (argc > 4 && QString::fromLocal8Bit(argv[3]) == QStringLiteral("--find")) {
        query = QString::fromLocal8Bit(argv[4]);
        first = 5;
    }
    const bool showAbout = argc > 3 && QString::fromLocal8Bit(argv[3]) == QStringLiteral("--about");
    QTimer::singleShot(500, [&] {
        if (showAbout) {
            about.show();
            return;
        }
        if (!query.isEmpty()) {
            // The find bar in use: the query typed, the first match selected.
            window.ShowFindBar();
            window.FindBar->Edit()->setText(query);
            window.FindNext();
            return;
        }
        // Follow the captions given as far as they lead, expanding on the way, and select the
        // last node reached.
        QStringList captions;
        for (int k = first; k < argc; ++k) captions << QString::fromLocal8Bit(argv[k]);
        const QModelIndexList way = PathByCaptions(*window.TreeModel(), captions);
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
            window.screen()->grabWindow(showAbout ? about.winId() : window.winId());
        const bool saved = shot.save(out);
        std::fprintf(stderr, "%s %s\n", saved ? "saved" : "could not save", qPrintable(out));
        QApplication::exit(saved ? 0 : 1);
    });
    return QApplication::exec();
}
