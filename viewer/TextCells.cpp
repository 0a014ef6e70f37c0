#include "TextCells.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {

// Advances are whole 64ths of a pixel; anything closer than this is the same advance.
constexpr qreal kSameAdvance = 1.0 / 128;

}  // namespace

TextCells::TextCells(const QFont& font, QPaintDevice* device, QStringView characters) {
    const QFontMetricsF metrics =
        device != nullptr ? QFontMetricsF(font, device) : QFontMetricsF(font);
    width_ = std::max<qreal>(1, metrics.horizontalAdvance(QLatin1Char('W')));
    // Each measured as text is laid out, not as a lone glyph: shaping draws some characters (a
    // soft hyphen, say) with no width although their glyph has one.
    for (const QChar c : characters)
        if (std::abs(metrics.horizontalAdvance(QString(c)) - width_) > kSameAdvance)
            alone_.push_back(c.unicode());
    std::sort(alone_.begin(), alone_.end());
    alone_.erase(std::unique(alone_.begin(), alone_.end()), alone_.end());
}

void TextCells::Draw(QPainter& painter, QPointF origin, QStringView text) const {
    const auto draw = [&](qsizetype from, qsizetype to) {
        if (from < to)
            painter.drawText(QPointF(origin.x() + static_cast<qreal>(from) * width_, origin.y()),
                             text.sliced(from, to - from).toString());
    };
    qsizetype run = 0;
    if (!alone_.empty())
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (!std::binary_search(alone_.begin(), alone_.end(), text[i].unicode())) continue;
            draw(run, i);
            draw(i, i + 1);
            run = i + 1;
        }
    draw(run, text.size());
}
