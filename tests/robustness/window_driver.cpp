// robust_window_driver [--load-only | --spare MB] FILE...: starts the application as the program
// does, loads each file into the window, uses it a little (expand all, a few selections, all the
// text selected and copied) unless --load-only, and quits through the window's Exit command.
// Prints one line a file with what the window then holds and the time the load took, and what
// error boxes said. With --spare, the tree's commands (expand all, the selections, collapse all)
// run with only MB more address space than the loaded window has, as under ulimit -v, and the
// rows they leave shown are printed.

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <cstdio>
#include <optional>
#include <string>

#include "DDTextPane.h"
#include "DictTreeModel.h"
#include "ErrorBox.h"
#include "Orvalen.h"
#include "TreeView.h"
#include "abbox.h"
#include "robust_support.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    InitApplication();

    int errors = 0;
    g_errorBoxHook = [&](const QString&, const QString& text) {
        ++errors;
        std::fprintf(stderr, "error box: %s\n", qPrintable(text));
    };

    TfrmOrvalen window;
    TAboutBox about(&window);
    AboutBox = &about;
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) return 2;

    int first = 1;
    const bool loadOnly = argc > 1 && std::string(argv[1]) == "--load-only";
    if (loadOnly) ++first;
    long long spare = 0;
    if (argc > 2 && std::string(argv[1]) == "--spare") {
        spare = std::stoll(argv[2]) << 20;
        first += 2;
    }
    for (int i = first; i < argc; ++i) {
        const std::string path = argv[i];
        QElapsedTimer clock;
        clock.start();
        RunGuarded(&window, [&] { window.LoadDD(path); });
        const qint64 ms = clock.elapsed();
        std::printf("%s: %s, %zu nodes, %d lines in the pane, %lld ms\n", argv[i],
                    qPrintable(window.windowTitle()), window.TreeModel()->Tree().NodeCount(),
                    window.memDDText->LineCount(), static_cast<long long>(ms));
        if (loadOnly) continue;
        {
            // Painted once before: the threads that painting starts exist when memory is short.
            // They must not expire meanwhile either (after 30 s idle, on a loaded machine), or
            // the painting under the limit would have to start them again and could not.
            QThreadPool::globalInstance()->setExpiryTimeout(-1);
            window.repaint();
            std::optional<robust::AddressSpaceLimit> limit;
            if (spare > 0) limit.emplace(spare);
            window.N1->trigger();
            if (spare > 0) {
                std::printf("rows shown after expand all: %zu\n",
                            window.TreeView1->VisibleRowCount());
                window.N2->trigger();
                std::printf("rows shown after collapse all: %zu\n",
                            window.TreeView1->VisibleRowCount());
                window.N1->trigger();
            }
            DictTreeModel* model = window.TreeModel();
            // Down the first branch to a leaf, selecting each node on the way.
            QModelIndex node = model->index(0, 0);
            while (node.isValid()) {
                window.TreeView1->setCurrentIndex(node);
                node = model->index(model->rowCount(node) - 1, 0, node);
            }
            QApplication::processEvents();
        }
        window.memDDText->setFocus();
        QTest::keyClick(window.memDDText, Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier);
        QTest::keyClick(window.memDDText, Qt::Key_C, Qt::ControlModifier);  // copy
        window.N2->trigger();
        QApplication::processEvents();
    }

    QTimer::singleShot(0, &window, [&] { window.N13->trigger(); });  // File, Exit
    const int result = QApplication::exec();
    AboutBox = nullptr;
    std::printf("done: %d files, %d error boxes\n", argc - first, errors);
    return result;
}
