#include "QueryWindow.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QTextBlock>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "ErrorBox.h"
#include "Fonts.h"
#include "Wire.h"

namespace {

QWidget* Titled(const QString& title, QWidget* content, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    auto* label = new QLabel(title, box);
    label->setBuddy(content);
    layout->addWidget(label);
    content->setParent(box);
    layout->addWidget(content, 1);
    return box;
}

}  // namespace

TQueryWindow::TQueryWindow(orvalen::LoadedDictionary& dictionary, QWidget* parent)
    : QWidget(parent, Qt::Window), dictionary_(dictionary) {
    setObjectName(QStringLiteral("frmQuery"));
    setWindowTitle(QStringLiteral("Запрос"));
    resize(720, 440);

    toNames_ = new QRadioButton(QStringLiteral("Коды → &названия"), this);
    toNames_->setObjectName(QStringLiteral("rbToNames"));
    toNames_->setChecked(true);
    toCodes_ = new QRadioButton(QStringLiteral("Названия → &коды"), this);
    toCodes_->setObjectName(QStringLiteral("rbToCodes"));
    toNamesAgain_ = new QRadioButton(QStringLiteral("Названия → коды → на&звания"), this);
    toNamesAgain_->setObjectName(QStringLiteral("rbToNamesAgain"));
    copy_ = new QPushButton(QStringLiteral("Копировать"), this);
    copy_->setObjectName(QStringLiteral("btCopy"));
    summary_ = new QLabel(this);
    summary_->setObjectName(QStringLiteral("lbSummary"));

    query_ = new QPlainTextEdit;
    query_->setObjectName(QStringLiteral("edQuery"));
    result_ = new TQueryResultEdit;
    result_->setObjectName(QStringLiteral("edResult"));
    result_->setReadOnly(true);
    result_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    for (QPlainTextEdit* edit : {query_, static_cast<QPlainTextEdit*>(result_)}) {
        edit->setFont(PaneFont());
        edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    }
    messages_ = new QListWidget;
    messages_->setObjectName(QStringLiteral("lvMessages"));
    messages_->setWordWrap(true);
    messages_->setIconSize(QSize(16, 16));

    auto* split = new QSplitter(Qt::Vertical, this);
    split->setChildrenCollapsible(false);
    split->addWidget(Titled(QStringLiteral("&Запрос:"), query_, split));
    auto* lower = new QSplitter(Qt::Horizontal, split);
    lower->setChildrenCollapsible(false);
    lower->addWidget(Titled(QStringLiteral("&Результат:"), result_, lower));
    lower->addWidget(Titled(QStringLiteral("&Сообщения:"), messages_, lower));
    lower->setStretchFactor(0, 3);
    lower->setStretchFactor(1, 2);
    split->addWidget(lower);

    auto* bar = new QHBoxLayout;
    bar->addWidget(toNames_);
    bar->addWidget(toCodes_);
    bar->addWidget(toNamesAgain_);
    bar->addStretch(1);
    bar->addWidget(summary_);
    bar->addWidget(copy_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addLayout(bar);
    layout->addWidget(split, 1);

    // Clicks on the result are told as positions.
    result_->viewport()->installEventFilter(this);
    // Its own controls' handlers, guarded as every handler is; what names a node is the main
    // window's to wire.
    pending_ = new QTimer(this);
    pending_->setSingleShot(true);
    Wire(this, pending_, &QTimer::timeout, &TQueryWindow::Refresh);
    Wire(this, query_, &QPlainTextEdit::textChanged, &TQueryWindow::Edited);
    // The direction chosen answers anew; the one left says nothing more.
    for (QRadioButton* direction : {toNames_, toCodes_, toNamesAgain_})
        Wire(this, direction, &QRadioButton::toggled, [this](bool chosen) {
            if (chosen) Refresh();
        });
    Wire(this, copy_, &QPushButton::clicked, &TQueryWindow::CopyResult);
    Wire(this, messages_, &QListWidget::itemClicked,
         [this](QListWidgetItem* item) { MessageClicked(messages_->row(item)); });
    Wire(this, messages_, &QListWidget::itemActivated,
         [this](QListWidgetItem* item) { MessageClicked(messages_->row(item)); });
    Wire(this, this, &TQueryWindow::ResultClickedAt, &TQueryWindow::ResultClicked);
}

void TQueryResultEdit::Show(const QString& text) {
    folds_.clear();
    QString shown;
    int lineStart = 0;
    for (int at = 0; at < text.size();) {
        const auto lineEnd = static_cast<int>(text.indexOf(QLatin1Char('\n'), at));
        const int end = lineEnd < 0 ? static_cast<int>(text.size()) : lineEnd;
        while (end - at > kFoldChars) {
            // After a blank or a comma near the bound where there is one, so that a code stays
            // whole; never inside a surrogate pair.
            int cut = at + kFoldChars;
            for (int k = cut; k > at + kFoldChars * 3 / 4; --k)
                if (text.at(k - 1) == QLatin1Char(' ') || text.at(k - 1) == QLatin1Char(',')) {
                    cut = k;
                    break;
                }
            if (text.at(cut - 1).isHighSurrogate()) --cut;
            if (folds_.empty()) shown.reserve(text.size() + text.size() / kFoldChars * 2);
            shown.append(QStringView(text).mid(lineStart, cut - lineStart));
            folds_.push_back(static_cast<int>(shown.size()));
            shown.append(QLatin1Char('\n'));
            lineStart = at = cut;
        }
        at = end + 1;
    }
    if (folds_.empty()) {
        setPlainText(text);
        return;
    }
    shown.append(QStringView(text).mid(lineStart));
    setPlainText(shown);
}

int TQueryResultEdit::ResultPosition(int widgetPosition) const {
    const auto before = std::lower_bound(folds_.begin(), folds_.end(), widgetPosition);
    return widgetPosition - static_cast<int>(before - folds_.begin());
}

int TQueryResultEdit::WidgetPosition(int resultPosition) const {
    // The fold k stands at the result's position folds_[k] - k, which grows with k.
    std::size_t low = 0;
    std::size_t high = folds_.size();
    while (low < high) {
        const std::size_t middle = (low + high) / 2;
        if (folds_[middle] - static_cast<int>(middle) < resultPosition)
            low = middle + 1;
        else
            high = middle;
    }
    return resultPosition + static_cast<int>(low);
}

QString TQueryResultEdit::Unfolded(int from, int to) const {
    const QString all = document()->toPlainText();
    QString text;
    text.reserve(to - from);
    auto fold = std::lower_bound(folds_.begin(), folds_.end(), from);
    for (int at = from; at < to;) {
        const int next = fold != folds_.end() ? std::min(*fold, to) : to;
        text.append(QStringView(all).mid(at, next - at));
        at = next + 1;
        if (fold != folds_.end()) ++fold;
    }
    return text;
}

QString TQueryResultEdit::Shown() const {
    return Unfolded(0, static_cast<int>(document()->characterCount()) - 1);
}

QMimeData* TQueryResultEdit::createMimeDataFromSelection() const {
    const QTextCursor cursor = textCursor();
    auto* mime = new QMimeData;
    mime->setText(Unfolded(cursor.selectionStart(), cursor.selectionEnd()));
    return mime;
}

// An answer this quick keeps up with typing.
constexpr qint64 kAtOnceMs = 30;

void TQueryWindow::Edited() {
    if (lastAnswerMs_ <= kAtOnceMs) {
        Refresh();
        return;
    }
    pending_->start(static_cast<int>(std::min<qint64>(lastAnswerMs_, 500)));
}

bool TQueryWindow::AnswerPending() const {
    return pending_->isActive();
}

void TQueryWindow::Refresh() noexcept {
    pending_->stop();
    QElapsedTimer clock;
    clock.start();
    // However it ends, it took so long.
    struct Timed {
        QElapsedTimer& clock;
        qint64& ms;
        ~Timed() { ms = clock.elapsed(); }
    } const timed{clock, lastAnswerMs_};
    try {
        using Direction = orvalen::QueryController::Direction;
        controller_.SetDirection(toNames_->isChecked()   ? Direction::kToNames
                                 : toCodes_->isChecked() ? Direction::kToCodes
                                                         : Direction::kToNamesAgain);
        controller_.Update(dictionary_.Queries(), query_->toPlainText().toUtf8().toStdString(),
                           pairing_);
        Show();
    } catch (const std::exception& error) {
        ShowFailure(&error);
    } catch (...) {
        ShowFailure(nullptr);
    }
}

void TQueryWindow::ShowFailure(const std::exception* error) noexcept {
    controller_.Clear();
    copy_->setEnabled(false);
    try {
        result_->clear();
        messages_->clear();
        const QString why = error != nullptr ? ErrorText(*error) : QStringLiteral("Unknown error.");
        auto* item = new QListWidgetItem(style()->standardIcon(QStyle::SP_MessageBoxCritical), why,
                                         messages_);
        item->setToolTip(why);
        summary_->setText(QStringLiteral("Ошибок: 1, предупреждений: 0"));
    } catch (...) {
        // Without the memory to say so, the result is as empty as the widget could make it;
        // nothing of it names a node.
    }
}

void TQueryWindow::Show() {
    // The result keeps its place while the query is edited.
    const int scroll = result_->verticalScrollBar()->value();
    const int across = result_->horizontalScrollBar()->value();
    result_->Show(QString::fromStdString(controller_.Result()));
    result_->verticalScrollBar()->setValue(scroll);
    result_->horizontalScrollBar()->setValue(across);

    messages_->clear();
    int errors = 0;
    for (const auto& m : controller_.Messages()) {
        errors += m.error ? 1 : 0;
        auto* item =
            new QListWidgetItem(style()->standardIcon(m.error ? QStyle::SP_MessageBoxCritical
                                                              : QStyle::SP_MessageBoxWarning),
                                QString::fromStdString(m.text), messages_);
        item->setToolTip(item->text());
    }
    const int warnings = static_cast<int>(controller_.Messages().size()) - errors;
    summary_->setText(
        errors > 0 ? QStringLiteral("Ошибок: %1, предупреждений: %2").arg(errors).arg(warnings)
        : warnings > 0 ? QStringLiteral("Предупреждений: %1").arg(warnings)
                       : QString());
    copy_->setEnabled(controller_.CopyText().has_value() && !controller_.Result().empty());
}

void TQueryWindow::CopyResult() {
    const std::optional<std::string> text = controller_.CopyText();
    if (text) QApplication::clipboard()->setText(QString::fromStdString(*text));
}

void TQueryWindow::ResultClicked(int position) {
    if (position < 0) return;
    const orvalen::NodeId node = controller_.NodeAt(static_cast<std::uint32_t>(position));
    if (node != orvalen::kNoNode) emit NodeRequested(node);
}

void TQueryWindow::MessageClicked(int row) {
    const auto& all = controller_.Messages();
    if (row < 0 || static_cast<std::size_t>(row) >= all.size()) return;
    const auto& m = all[static_cast<std::size_t>(row)];
    // The caret to the place in the query, the column counted in characters.
    const QTextBlock block = query_->document()->findBlockByNumber(static_cast<int>(m.line) - 1);
    if (block.isValid()) {
        const QString text = block.text();
        int at = 0;
        for (std::uint32_t c = 1; c < m.column && at < text.size(); ++c)
            at += text.at(at).isHighSurrogate() && at + 1 < text.size() ? 2 : 1;
        QTextCursor cursor(block);
        cursor.setPosition(block.position() + at);
        query_->setTextCursor(cursor);
    }
    if (m.node != orvalen::kNoNode) emit NodeRequested(m.node);
}

bool TQueryWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == result_->viewport() && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && !result_->textCursor().hasSelection())
            emit ResultClickedAt(result_->ResultPosition(
                result_->cursorForPosition(mouse->position().toPoint()).position()));
    }
    return QWidget::eventFilter(watched, event);
}

void TQueryWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    emit Hidden();
}

void TQueryWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}
