#include "ErrorBox.h"

#include <QMessageBox>

#include "dd_reader.h"

std::function<void(const QString& title, const QString& text)> g_errorBoxHook;

QString ErrorText(const std::exception& error) {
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
