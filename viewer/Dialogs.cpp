#include "Dialogs.h"

#include <QFileDialog>
#include <QPrintDialog>
#include <QPrinter>

std::function<std::optional<QString>(const QString&)> TOpenDialog::Hook;
std::function<bool(QPrinter&)> TPrintDialog::Hook;

bool TOpenDialog::Execute(QWidget* parent) {
    std::optional<QString> chosen;
    if (Hook) {
        chosen = Hook(FileName);
    } else {
        QFileDialog dialog(parent);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::AnyFile);  // a name that does not exist is accepted
        dialog.setNameFilters(Filter);
        dialog.setOption(QFileDialog::ReadOnly, false);
        if (!FileName.isEmpty()) dialog.selectFile(FileName);
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            chosen = dialog.selectedFiles().constFirst();
    }
    if (!chosen) return false;
    FileName = *chosen;
    return true;
}

bool TPrintDialog::Execute(QWidget* parent, QPrinter& printer) {
    if (Hook) return Hook(printer);
    QPrintDialog dialog(&printer, parent);
    // No page range, no selection, no print to file.
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
    dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
    dialog.setOption(QAbstractPrintDialog::PrintToFile, false);
    dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
    return dialog.exec() == QDialog::Accepted;
}
