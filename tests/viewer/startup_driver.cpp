// startup_driver ARGUMENT...: the program's start-up as it runs, with these parameters; once the
// window is shown it prints the caption, writes to standard error what Qt made of its own
// options (layout direction, style, platform) and exits through the window's Exit command.

#include <QApplication>
#include <QStyle>
#include <cstdio>

#include "Orvalen.h"

int main(int argc, char** argv) {
    return RunOrvalen(argc, argv, [](TfrmOrvalen& window) {
        std::printf("%s\n", window.windowTitle().toUtf8().constData());
        std::fflush(stdout);
        std::fprintf(stderr, "qt: direction=%s style=%s platform=%s\n",
                     QApplication::layoutDirection() == Qt::RightToLeft ? "rtl" : "ltr",
                     QApplication::style()->name().toUtf8().constData(),
                     QApplication::platformName().toUtf8().constData());
        window.N13->trigger();
    });
}
