#include "ErrorBox.h"

#include <QMessageBox>
#include <new>

#include "read/dd_reader.h"

std::function<void(const QString& title, const QString& text)> g_errorBoxHook;

QString ErrorText(const std::exception& error) {
    // what() of a failed allocation names the exception's type, which says nothing to a user.
    if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr)
        return QStringLiteral("Out of memory.");
    return QString::fromStdString(orvalen::ErrorReportText(error.what()));
}

void ShowErrorBox(QWidget* parent, const QString& text) {
    const QString title = QStringLiteral("Orvalen");
    if (g_errorBoxHook) {
        g_errorBoxHook(title, text);
        return;
    }
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok, parent);
    box.exec();
}
