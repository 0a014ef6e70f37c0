#include "PrintJob.h"

#include <QCoreApplication>
#include <QPrinter>
#include <QProgressDialog>

#include "TextPrinter.h"

void TPrintJob::Run(QWidget* parent, const std::shared_ptr<const orvalen::DictionaryText>& text,
                    QPrinter& printer) {
    running_ = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{running_};
    printer.setDocName(QStringLiteral("DD File"));
    QProgressDialog progress(parent);
    progress.setObjectName(QStringLiteral("PrintProgress"));
    progress.setWindowTitle(QStringLiteral("Orvalen"));
    progress.setCancelButtonText(QStringLiteral("Отмена"));
    progress.setWindowModality(Qt::NonModal);
    progress.setMinimumDuration(0);
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    // The job holds the text it prints: a file opened meanwhile replaces only the pane's.
    PrintText(text, printer, [&](int page, int pages) {
        progress.setMaximum(pages);
        progress.setValue(page - 1);
        progress.setLabelText(QStringLiteral("Печать: страница %1 из %2").arg(page).arg(pages));
        QCoreApplication::processEvents();
        return !progress.wasCanceled();
    });
}
