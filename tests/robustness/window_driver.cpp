// robust_window_driver [--boxes] [--load-only | --spare MB] FILE...: starts the application as the
// program
// does, loads each file into the window, uses it a little (expand all, a few selections, all the
// text selected and copied) unless --load-only, and quits through the window's Exit command.
// Prints one line a file with what the window then holds and the time the load took, and what
// error boxes said. With --spare, the tree's commands (expand all, the selections, collapse all)
// run with only MB more address space than the loaded window has, as under ulimit -v, and the
// rows they leave shown are printed. With --boxes, the error boxes are the real message boxes,
// shown and answered as a user would (so that their making is tried under the same memory),
// not the tests' hook.

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QSemaphore>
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
    int first = 1;
    const bool realBoxes = argc > 1 && std::string(argv[1]) == "--boxes";
    QTimer answer;
    if (realBoxes) {
        ++first;
        // Painting spreads its work over the global thread pool. Qt waits for ever for a thread
        // that cannot be made once memory is short, so the pool's threads are all made now
        // and kept, as a long-running window has them.
        QThreadPool* pool = QThreadPool::globalInstance();
        pool->setExpiryTimeout(-1);
        QSemaphore started;
        QSemaphore go;
        const int threads = pool->maxThreadCount();
        for (int k = 0; k < threads; ++k)
            pool->start([&] {
                started.release();
                go.acquire();
            });
        started.acquire(threads);
        go.release(threads);
        pool->waitForDone();
        // Each box shown is read and closed with its OK button, as the user would.
        QObject::connect(&answer, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                ++errors;
                std::fprintf(stderr, "error box: %s\n", qPrintable(box->text()));
                box->accept();
            }
        });
        answer.start(20);
    } else {
        g_errorBoxHook = [&](const QString&, const QString& text) {
            ++errors;
            std::fprintf(stderr, "error box: %s\n", qPrintable(text));
        };
    }

    TfrmOrvalen window;
    TAboutBox about(&window);
    AboutBox = &about;
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) return 2;

    const bool loadOnly = argc > first && std::string(argv[first]) == "--load-only";
    if (loadOnly) ++first;
    long long spare = 0;
    if (argc > first + 1 && std::string(argv[first]) == "--spare") {
        spare = std::stoll(argv[first + 1]) << 20;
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
    // The most address space the run took, as a limit like ulimit -v counts it.
    if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, status) != nullptr)
            if (std::string(line).starts_with("VmPeak:")) std::printf("%s", line);
        std::fclose(status);
    }
    return result;
}
