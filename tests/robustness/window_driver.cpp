// robust_window_driver FILE...: starts the application as the program does, loads each file
// into the window, uses it a little (expand all, a few selections, keys in the pane), and quits
// through the window's Exit command. Prints one line a file and what error boxes said.

#include <QAction>
#include <QApplication>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <string>

#include "DDTextPane.h"
#include "DictTreeModel.h"
#include "ErrorBox.h"
#include "Orvalen.h"
#include "TreeView.h"
#include "abbox.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvalen"));
    QApplication::setApplicationVersion(QStringLiteral(ORVALEN_VERSION));
    QApplication::setOrganizationName(QStringLiteral("Orvalen"));
    QApplication::setDesktopFileName(QStringLiteral("orvalen"));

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

    for (int i = 1; i < argc; ++i) {
        const std::string path = argv[i];
        RunGuarded(&window, [&] { window.LoadDD(path); });
        window.N1->trigger();
        DictTreeModel* model = window.TreeModel();
        // Down the first branch to a leaf, selecting each node on the way.
        QModelIndex node = model->index(0, 0);
        while (node.isValid()) {
            window.TreeView1->setCurrentIndex(node);
            node = model->index(model->rowCount(node) - 1, 0, node);
        }
        window.memDDText->setFocus();
        QTest::keyClick(window.memDDText, Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier);
        QTest::keyClick(window.memDDText, Qt::Key_C, Qt::ControlModifier);  // copy
        window.N2->trigger();
        QApplication::processEvents();
        std::printf("%s: %s\n", argv[i], qPrintable(window.windowTitle()));
    }

    QTimer::singleShot(0, &window, [&] { window.N13->trigger(); });  // File, Exit
    const int result = QApplication::exec();
    AboutBox = nullptr;
    std::printf("done: %d files, %d error boxes\n", argc - 1, errors);
    return result;
}
