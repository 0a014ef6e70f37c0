#include "window_fixture.h"

#include <QFile>
#include <QTest>

#include "Dialogs.h"
#include "ErrorBox.h"

std::string Native(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

bool WindowFixture::OpenWindow(QSize size) {
    errors = {};
    g_errorBoxHook = [this](const QString& title, const QString& text) {
        errors.titles << title;
        errors.texts << text;
    };
    TOpenDialog::Hook = nullptr;
    TPrintDialog::Hook = nullptr;
    TLineDialog::Hook = nullptr;
    window = std::make_unique<TfrmOrvalen>();
    window->resize(size);
    window->show();
    return QTest::qWaitForWindowExposed(window.get());
}

void WindowFixture::CloseWindow() {
    window.reset();
    g_errorBoxHook = nullptr;
    TOpenDialog::Hook = nullptr;
    TPrintDialog::Hook = nullptr;
    TLineDialog::Hook = nullptr;
}
