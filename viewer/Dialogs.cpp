#include "Dialogs.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QPageRanges>
#include <QPrintDialog>
#include <QPrintEngine>
#include <QPrinter>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

#include "NativePaths.h"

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
        if (!Title.isEmpty()) dialog.setWindowTitle(Title);
        if (!FileName.isEmpty()) {
            dialog.setDirectory(QFileInfo(FileName).absolutePath());
            dialog.selectFile(FileName);
        } else if (!InitialDir.isEmpty()) {
            dialog.setDirectory(InitialDir);
        }
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            chosen = dialog.selectedFiles().constFirst();
    }
    if (!chosen) return false;
    FileName = *chosen;
    return true;
}

std::string TOpenDialog::FileNameBytes() const {
    return NativePathBytes(FileName);
}

namespace {

// Where Qt's print engine for CUPS keeps the options it hands over with the job, as name, value,
// name, value...: a key of Qt's own, which its public headers do not name.
constexpr auto kCupsOptions = QPrintEngine::PrintEnginePropertyKey(0xfe00);

// With PrintPageRange off, Qt's dialog on Linux still offers "Страницы с … по …" and
// "Страницы" under "Параметры >>", for CUPS to pick the pages out of the job, and beside them
// a set of odd or even pages; no option hides them. So the whole group goes, set to all pages,
// each time the dialog is shown (showing it sets the group up again).
class WholeJobPrintDialog final : public QPrintDialog {
  public:
    using QPrintDialog::QPrintDialog;

    void setVisible(bool visible) override {
        QPrintDialog::setVisible(visible);
        if (!visible) return;
        if (auto* all = findChild<QRadioButton*>(QStringLiteral("printAll"))) all->setChecked(true);
        if (auto* pageSet = findChild<QComboBox*>(QStringLiteral("pageSetCombo")))
            pageSet->setCurrentIndex(0);  // all pages
        if (auto* range = findChild<QGroupBox*>(QStringLiteral("gbPrintRange"))) range->hide();
    }
};

// Whatever range the printer was left with (by a dialog, or set before it), the job covers
// the whole text: none for Qt, none for CUPS.
void CoverWholeJob(QPrinter& printer) {
    printer.setPrintRange(QPrinter::AllPages);
    printer.setPageRanges(QPageRanges());
    QPrintEngine* engine = printer.printEngine();
    if (engine == nullptr) return;
    const QVariant options = engine->property(kCupsOptions);
    if (!options.isValid()) return;  // not CUPS
    const QStringList pairs = options.toStringList();
    QStringList kept;
    for (qsizetype i = 0; i + 1 < pairs.size(); i += 2) {
        if (pairs[i] == QLatin1String("page-ranges") || pairs[i] == QLatin1String("page-set"))
            continue;
        kept << pairs[i] << pairs[i + 1];
    }
    if (kept.size() != pairs.size()) engine->setProperty(kCupsOptions, kept);
}

}  // namespace

bool TPrintDialog::Execute(QWidget* parent, QPrinter& printer) {
    bool accepted = false;
    if (Hook) {
        accepted = Hook(printer);
    } else {
        WholeJobPrintDialog dialog(&printer, parent);
        // No page range, no selection, no print to file.
        dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
        dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
        dialog.setOption(QAbstractPrintDialog::PrintToFile, false);
        dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
        accepted = dialog.exec() == QDialog::Accepted;
    }
    if (accepted) CoverWholeJob(printer);
    return accepted;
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
