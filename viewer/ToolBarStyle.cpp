#include "ToolBarStyle.h"

#include <QApplication>
#include <QPainter>
#include <QStyleOption>

// Based on the application's style, which the proxy does not own.
TToolBarStyle::TToolBarStyle() : QProxyStyle(QApplication::style()->name()) {}

int TToolBarStyle::pixelMetric(PixelMetric metric, const QStyleOption* option,
                               const QWidget* widget) const {
    switch (metric) {
        case PM_ToolBarFrameWidth:
        case PM_ToolBarItemMargin:
        case PM_ToolBarItemSpacing:
        case PM_ToolBarHandleExtent:
            return 0;
        case PM_ToolBarSeparatorExtent:
            return 8;
        default:
            return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

void TToolBarStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                  QPainter* painter, const QWidget* widget) const {
    if (element != PE_PanelToolBar) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    // The face, and an etched line along the top edge: a dark line over a light one.
    const QRect r = option->rect;
    painter->fillRect(r, option->palette.button());
    painter->setPen(option->palette.color(QPalette::Mid));
    painter->drawLine(r.left(), r.top(), r.right(), r.top());
    painter->setPen(option->palette.color(QPalette::Light));
    painter->drawLine(r.left(), r.top() + 1, r.right(), r.top() + 1);
}
