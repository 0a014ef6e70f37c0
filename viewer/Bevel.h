#pragma once
// A one-pixel bevel along a rectangle's edges, as the classic panels draw it.

#include <QPainter>
#include <QPalette>
#include <QRect>

enum class BevelKind { Raised, Lowered };

inline void DrawBevel(QPainter& painter, const QPalette& palette, const QRect& r, BevelKind kind) {
    const QColor light = palette.color(QPalette::Light);
    const QColor dark = palette.color(QPalette::Dark);
    painter.setPen(kind == BevelKind::Raised ? light : dark);
    painter.drawLine(r.topLeft(), r.topRight());
    painter.drawLine(r.topLeft(), r.bottomLeft());
    painter.setPen(kind == BevelKind::Raised ? dark : light);
    painter.drawLine(r.bottomLeft(), r.bottomRight());
    painter.drawLine(r.topRight(), r.bottomRight());
}
