#include "FindBar.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

TFindBar::TFindBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("FindBar"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    edit_ = new QLineEdit(this);
    edit_->setObjectName(QStringLiteral("FindEdit"));
    edit_->setPlaceholderText(QStringLiteral("Найти: имя или описание"));
    edit_->setClearButtonEnabled(true);
    count_ = new QLabel(this);
    count_->setObjectName(QStringLiteral("FindCount"));
    count_->setMinimumWidth(60);
    const auto button = [this](const QString& text) {
        auto* b = new QToolButton(this);
        b->setText(text);
        b->setAutoRaise(true);
        b->setFocusPolicy(Qt::NoFocus);
        return b;
    };
    previous_ = button(QStringLiteral("▲"));
    next_ = button(QStringLiteral("▼"));
    close_ = button(QStringLiteral("✕"));
    layout->addWidget(edit_, 1);
    layout->addWidget(count_);
    layout->addWidget(previous_);
    layout->addWidget(next_);
    layout->addWidget(close_);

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
    edit_->selectAll();
}

void TFindBar::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        hide();
        emit Closed();
        return;
    }
    QWidget::keyPressEvent(event);
}
