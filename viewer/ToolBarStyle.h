#pragma once
// The tool bar's geometry as the window lays it out: 24 pixels high, its buttons from its left
// edge with no margin or spacing of the style's own, separators 8 pixels wide, and a border
// line along its top edge.

#include <QProxyStyle>

class TToolBarStyle : public QProxyStyle {
    Q_OBJECT
  public:
    TToolBarStyle();

    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
};
