// startup_driver ARGUMENT...: the program's start-up as it runs, with these parameters; once the
// window is shown it prints the caption and exits through the window's Exit command.

#include <cstdio>

#include "Orvalen.h"

int main(int argc, char** argv) {
    return RunOrvalen(argc, argv, [](TfrmOrvalen& window) {
        std::printf("%s\n", window.windowTitle().toUtf8().constData());
        std::fflush(stdout);
        window.N13->trigger();
    });
}
