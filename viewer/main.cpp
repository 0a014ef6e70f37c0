// Start-up: the application, the main window (which loads a file named on the command line
// before it is first shown), the About box, then the message loop.

#include <QApplication>
#include <string>
#include <vector>

#include "ErrorBox.h"
#include "Orvalen.h"
#include "abbox.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    InitApplication();

    // Qt has taken its own options out of argv; what is left names the file.
    std::vector<std::string> arguments(argv + 1, argv + argc);

    TfrmOrvalen window;
    RunGuarded(&window, [&] { window.FormCreate(arguments); });
    TAboutBox about(&window);
    AboutBox = &about;
    window.showMaximized();
    const int result = QApplication::exec();
    AboutBox = nullptr;
    return result;
}
