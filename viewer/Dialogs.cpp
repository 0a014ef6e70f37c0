/*
 * Runs the program's modal dialogs and turns a chosen path back into the bytes the file system
 * uses. Each Execute asks its Hook first and builds a Qt dialog only when none is set, so both
 * ways give the caller the same kind of answer. The open dialog keeps its result in FileName, from
 * which FileNameBytes makes the path for opening the file.
 */
#include "Dialogs.h"

#ifndef _WIN32
#include <dirent.h>
#endif

#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QPrintDialog>
#include <QPrinter>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

// The hooks are static: one that is set answers for all objects of its class until it is emptied.
std::function<std::optional<QString>(const QString&)> TOpenDialog::Hook;
std::function<bool(QPrinter&)> TPrintDialog::Hook;
std::function<std::optional<QString>(int, int)> TLineDialog::Hook;

bool TOpenDialog::Execute(QWidget* parent) {
    std::optional<QString> chosen;
    if (Hook) {
        chosen = Hook(FileName);
    } else {
        QFileDialog dialog(parent);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::AnyFile);  // a name that does not exist is accepted
        dialog.setNameFilters(Filter);
        dialog.setOption(QFileDialog::HideNameFilterDetails, true);
        dialog.setOption(QFileDialog::ReadOnly, false);
        // After the options: hiding the patterns fills the list of filters again.
        dialog.selectNameFilter(Filter.value(FilterIndex));
        if (!FileName.isEmpty()) {
            dialog.setDirectory(QFileInfo(FileName).absolutePath());
            dialog.selectFile(FileName);
        }
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            chosen = dialog.selectedFiles().constFirst();
    }
    // Cancelling leaves FileName as it was, so the next Execute starts on the same name.
    if (!chosen) return false;
    FileName = *chosen;
    return true;
}

std::string TOpenDialog::FileNameBytes() const {
    return NativePathBytes(FileName);
}

std::string NativePathBytes(const QString& path) {
#ifdef _WIN32
    // Windows names are UTF-16, which UTF-8 holds whole; the program opens them by their UTF-16,
    // which takes "/" as well as "\\".
    return path.toStdString();
#else
    std::string bytes;
    // An absolute path starts with an empty part: "/a/b" splits into "", "a" and "b", and the
    // separators put back below restore the leading slash.
    const QStringList parts = path.split(QLatin1Char('/'));
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i > 0) bytes += '/';
        const QString& part = parts[i];
        std::string name = QFile::encodeName(part).toStdString();
        if (part.contains(QChar::ReplacementCharacter)) {
            // bytes holds the parts already resolved, with their real spelling, so a damaged
            // folder name is mended before the next part is looked up in it. For a relative path's
            // first part it is still empty, hence the current folder.
            const std::string folder = bytes.empty() ? std::string(".") : bytes;
            const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
            for (const dirent* entry = dir ? ::readdir(dir.get()) : nullptr; entry != nullptr;
                 entry = ::readdir(dir.get())) {
                // If the folder cannot be opened or no name matches, the plainly encoded name
                // stays.
                if (QFile::decodeName(entry->d_name) == part) {
                    name = entry->d_name;
                    break;
                }
            }
        }
        bytes += name;
    }
    return bytes;
#endif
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

std::optional<QString> TLineDialog::Execute(QWidget* parent, int lineCount, int current) {
    if (Hook) return Hook(lineCount, current);
    // Keeps the range valid for an empty text: 0 lines give last = 0, and 10 lines give 9. The
    // clamp below needs last to be no less than 0.
    const int last = std::max(1, lineCount) - 1;
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("Переход к строке"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* label = new QLabel(QStringLiteral("Номер строки (0–%1):").arg(last), &dialog);
    auto* number = new QSpinBox(&dialog);
    number->setRange(0, last);
    number->setValue(std::clamp(current, 0, last));
    // Typing a number then replaces the offered one.
    number->selectAll();
    label->setBuddy(number);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(label);
    layout->addWidget(number);
    layout->addWidget(buttons);
    // Wide enough for its title beside the frame's buttons, in the frame's font, which is
    // larger than the window's: a box sized to its short label cuts the title.
    const int title = dialog.fontMetrics().horizontalAdvance(dialog.windowTitle());
    // A title 150 pixels wide gives 2 * 150 + 120 = 420; up to 100 pixels the minimum of 320
    // holds.
    dialog.setMinimumWidth(std::max(320, 2 * title + 120));
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return QString::number(number->value());
}
