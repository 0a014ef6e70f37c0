#include "Startup.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTimer>
#include <QTranslator>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "ErrorBox.h"
#include "Orvalen.h"
#include "abbox.h"
#ifdef _WIN32
#include "read/windows_file.h"
#endif

void InitApplication() {
    QApplication::setApplicationName(QStringLiteral("Orvalen"));
    QApplication::setApplicationVersion(QStringLiteral(ORVALEN_VERSION));
    QApplication::setOrganizationName(QStringLiteral("Orvalen"));
    QApplication::setDesktopFileName(QStringLiteral("orvalen"));
    // Qt's own dialogs and boxes speak the window's language; without the file they stay as
    // they are.
    auto translator = std::make_unique<QTranslator>(qApp);
    if (translator->load(QLocale(QLocale::Russian), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator.release());
}

int RunOrvalen(int argc, char** argv, const std::function<void(TfrmOrvalen&)>& started) {
    // Every parameter belongs to the path: Qt sees the program's name alone, so that none of
    // them (-reverse, -style, -platform...) is taken for one of its own options.
#ifdef _WIN32
    // From the UTF-16 command line: argv holds them in the ANSI code page.
    std::vector<std::string> arguments = orvalen::Utf8Arguments();
    if (!arguments.empty()) arguments.erase(arguments.begin());
#else
    const std::vector<std::string> arguments(argv + 1, argv + argc);
#endif
    int qtArgc = argc > 0 ? 1 : 0;
    std::array<char*, 2> qtArgv = {argc > 0 ? argv[0] : nullptr, nullptr};
    QApplication application(qtArgc, qtArgv.data());
    InitApplication();

    TfrmOrvalen window;
    RunGuarded(&window, [&] { window.FormCreate(arguments); });
    TAboutBox about(&window);
    AboutBox = &about;
    window.showMaximized();
    if (started) QTimer::singleShot(0, &window, [&] { started(window); });
    const int result = QApplication::exec();
    AboutBox = nullptr;
    return result;
}
