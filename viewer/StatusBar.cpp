/*
 * Keeps a list of panels and paints them from left to right, each with its text and, if asked for,
 * a sunken border. PanelRect is the one place where positions are worked out, and both painting
 * and partial updates go through it. Resizing the bar changes only the last panel's rectangle.
 */
#include "StatusBar.h"

#include <QPainter>
#include <QStyleOption>

#include "Bevel.h"

TStatusBar::TStatusBar(QWidget* parent) : QWidget(parent) {
    setFixedHeight(19);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);
}

void TStatusBar::AddPanel(int width, Bevel bevel) {
    panels_.push_back({width, bevel, {}});
    update();
}

void TStatusBar::SetPanelWidth(int i, int width) {
    panels_[static_cast<std::size_t>(i)].width = width;
    update();
}

void TStatusBar::SetPanelText(int i, const QString& text) {
    auto& panel = panels_[static_cast<std::size_t>(i)];
    // The same text again costs no repaint.
    if (panel.text == text) return;
    panel.text = text;
    update(PanelRect(i));
}

// With widths 100, 50 and 80 in a bar 400 wide, panel 1 gets left 100 and width 50, while panel 2
// starts at 150 and gets the remaining 250. Negative widths count as 0.
QRect TStatusBar::PanelRect(int i) const {
    int left = 0;
    for (int k = 0; k < i; ++k) left += std::max(0, panels_[static_cast<std::size_t>(k)].width);
    const bool last = i + 1 == PanelCount();
    const int width = last ? std::max(0, this->width() - left)
                           : std::max(0, panels_[static_cast<std::size_t>(i)].width);
    return {left, 2, width, height() - 2};
}

void TStatusBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QPalette& p = palette();
    for (int i = 0; i < PanelCount(); ++i) {
        // Leaves a gap of two pixels after the panel.
        const QRect r = PanelRect(i).adjusted(0, 0, -2, 0);
        if (r.width() <= 0) continue;
        const Panel& panel = panels_[static_cast<std::size_t>(i)];
        if (panel.bevel == Bevel::Lowered) DrawBevel(painter, p, r, BevelKind::Lowered);
        painter.setPen(p.color(QPalette::ButtonText));
        painter.drawText(r.adjusted(3, 0, -2, 0),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, panel.text);
    }
}

void TStatusBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    emit Resized();
}
