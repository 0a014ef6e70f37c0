// Developer tool: opens the real window on a dictionary, selects a node, and saves a picture
// of the screen. scripts/screenshot runs it under Xvfb.
//   orvalen-screenshot OUT.png DICTIONARY [--about | --find QUERY | CAPTION-PREFIX ...]

#include <QApplication>
#include <QLineEdit>
#include <QScreen>
#include <QTimer>
#include <QTreeView>
#include <cstdio>

#include "DictTreeModel.h"
#include "ErrorBox.h"
#include "FindBar.h"
#include "Orvalen.h"
#include "TreeView.h"
#include "abbox.h"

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
        // Follow the captions given, expanding on the way, and select the last one.
        DictTreeModel* model = window.TreeModel();
        QModelIndex at;
        for (int k = first; k < argc; ++k) {
            const QString prefix = QString::fromLocal8Bit(argv[k]);
            QModelIndex found;
            for (int row = 0; row < model->rowCount(at) && !found.isValid(); ++row)
                if (model->index(row, 0, at).data().toString().startsWith(prefix))
                    found = model->index(row, 0, at);
            if (!found.isValid()) break;
            if (at.isValid()) window.TreeView1->expand(at);
            at = found;
        }
        if (at.isValid()) {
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
