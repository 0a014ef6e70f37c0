#include "StatusBar.h"

#include <QPainter>
#include <QStyleOption>
#include <algorithm>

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

QRect TStatusBar::PanelRect(int i) const {
    // Each panel begins where the one before it ends, as the native bar places its parts by
    // their right edges: after a panel of negative width the next ones begin left of the bar's
    // start, partly or wholly out of sight.
    int left = 0;
    for (int k = 0; k < i; ++k) left += panels_[static_cast<std::size_t>(k)].width;
    const bool last = i + 1 == PanelCount();
    const int width = last ? this->width() - left : panels_[static_cast<std::size_t>(i)].width;
    // A QRect cannot have a negative width (it would read as one reaching leftwards), so such
    // a panel is an empty one at its left edge; its width keeps the negative value it was given.
    return {left, 2, std::max(0, width), height() - 2};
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
