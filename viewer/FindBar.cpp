/*
 * Turns typing, Enter, the arrow buttons and Escape into signals; it does no searching itself. The
 * receiver of QueryChanged looks for matches and hands the figures back through ShowCount, so the
 * label is only as fresh as that last call. The bar starts hidden until Open, and both ways of
 * closing hide it before emitting Closed, so a receiver already finds it not visible.
 */
#include "FindBar.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The width of a line edit that shows text of textWidth pixels whole beside its clear button.
int LineEditWidthFor(const QLineEdit& edit, int textWidth) {
    const QStyle& style = *edit.style();
    const int sideButton = style.pixelMetric(QStyle::PM_LineEditIconSize, nullptr, &edit) + 6 +
                           style.pixelMetric(QStyle::PM_LineEditIconMargin, nullptr, &edit);
    QStyleOptionFrame option;
    option.initFrom(&edit);
    option.lineWidth = style.pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &edit);
    // The edit keeps 2 pixels a side between its frame and the text, and one for the cursor.
    const QSize contents(textWidth + 2 * 2 + 1 + sideButton, edit.fontMetrics().height());
    // The style adds its own frame and padding to the contents, so the width follows the
    // platform's look.
    return style.sizeFromContents(QStyle::CT_LineEdit, &option, contents, &edit).width();
}

}  // namespace

TFindBar::TFindBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("FindBar"));
    // The box on a row of its own, as wide as the tree, so that its hint shows whole; the
    // count and the buttons under it.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(1);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    edit_ = new QLineEdit(this);
    edit_->setObjectName(QStringLiteral("FindEdit"));
    edit_->setPlaceholderText(QStringLiteral("Найти: имя или описание"));
    edit_->setClearButtonEnabled(true);
    // Measured once, with the font the edit has now: a parent's font has to be set before the bar
    // is built.
    edit_->setMinimumWidth(
        LineEditWidthFor(*edit_, edit_->fontMetrics().horizontalAdvance(edit_->placeholderText())));
    count_ = new QLabel(this);
    count_->setObjectName(QStringLiteral("FindCount"));
    count_->setMinimumWidth(60);
    const auto button = [this](const QString& text) {
        auto* b = new QToolButton(this);
        b->setText(text);
        b->setAutoRaise(true);
        // A click leaves the caret in the edit, so typing and Enter go on working.
        b->setFocusPolicy(Qt::NoFocus);
        return b;
    };
    previous_ = button(QStringLiteral("▲"));
    next_ = button(QStringLiteral("▼"));
    close_ = button(QStringLiteral("✕"));
    layout->addWidget(edit_);
    layout->addLayout(row);
    row->addWidget(count_, 1);
    row->addWidget(previous_);
    row->addWidget(next_);
    row->addWidget(close_);

    edit_->installEventFilter(this);
    connect(edit_, &QLineEdit::textChanged, this, &TFindBar::QueryChanged);
    connect(edit_, &QLineEdit::returnPressed, this, &TFindBar::NextRequested);
    connect(next_, &QToolButton::clicked, this, &TFindBar::NextRequested);
    connect(previous_, &QToolButton::clicked, this, &TFindBar::PreviousRequested);
    connect(close_, &QToolButton::clicked, this, [this] {
        hide();
        emit Closed();
    });
    hide();
}

QString TFindBar::Query() const {
    return edit_->text();
}

// The blank query is tested first, so that it shows nothing rather than "Не найдено". With 12
// matches, current 3 gives "3 из 12" and current 0 gives "Найдено: 12".
void TFindBar::ShowCount(int matches, int current) {
    if (edit_->text().trimmed().isEmpty())
        count_->clear();
    else if (matches == 0)
        count_->setText(QStringLiteral("Не найдено"));
    else if (current > 0)
        count_->setText(QStringLiteral("%1 из %2").arg(current).arg(matches));
    else
        count_->setText(QStringLiteral("Найдено: %1").arg(matches));
}

QString TFindBar::CountText() const {
    return count_->text();
}

void TFindBar::Open() {
    show();
    edit_->setFocus(Qt::ShortcutFocusReason);
    // Typing at once replaces the previous query.
    edit_->selectAll();
}

bool TFindBar::eventFilter(QObject* watched, QEvent* event) {
    // Qt sends ShortcutOverride before it tries shortcuts, and a widget that accepts it gets the
    // key as ordinary input. Returning true keeps the edit from seeing the event and accepting it.
    if (watched == edit_ && event->type() == QEvent::ShortcutOverride &&
        static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy) && !edit_->hasSelectedText()) {
        event->ignore();  // not the box's: the window's command takes the key
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TFindBar::keyPressEvent(QKeyEvent* event) {
    // The line edit leaves Escape unhandled, so the key travels up to the bar.
    if (event->key() == Qt::Key_Escape) {
        hide();
        emit Closed();
        return;
    }
    QWidget::keyPressEvent(event);
}
