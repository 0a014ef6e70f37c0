#include "TextPrinter.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPrinter>
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "DDTextPane.h"
#include "text_positions.h"

void PrintText(const DDTextPane& pane, QPrinter& printer) {
    printer.setFullPage(false);
    QPainter painter;
    if (!painter.begin(&printer))
        throw std::runtime_error("Printing failed: the printer cannot be opened");
    // The pane's point size measured at the printer's resolution.
    const QFont font(pane.font(), &printer);
    painter.setFont(font);
    const QFontMetricsF metrics(font, &printer);
    const QRect area = printer.pageLayout().paintRectPixels(printer.resolution());
    const qreal cell = std::max<qreal>(1, metrics.horizontalAdvance(QLatin1Char('W')));
    const qreal lineHeight = std::max<qreal>(1, metrics.lineSpacing());
    const auto columns = static_cast<std::size_t>(std::max(1.0, std::floor(area.width() / cell)));
    const int rowsPerPage = std::max(1, static_cast<int>(std::floor(area.height() / lineHeight)));

    // Empty lines at the end would only add blank pages.
    const orvalen::TextPositions& text = pane.Positions();
    int lastLine = text.LineCount() - 1;
    while (lastLine > 0 && text.LineLength(lastLine) == 0) --lastLine;

    int row = 0;
    for (int line = 0; line <= lastLine; ++line) {
        const std::string_view bytes = text.LineBytes(line);
        std::size_t done = 0;
        do {
            if (row == rowsPerPage) {
                if (!printer.newPage()) throw std::runtime_error("Printing failed: no new page");
                row = 0;
            }
            const std::string_view part = bytes.substr(done, columns);
            painter.drawText(QPointF(0, row * lineHeight + metrics.ascent()),
                             DDTextPane::DisplayText(part));
            ++row;
            done += part.size();
        } while (done < bytes.size());
    }
    if (!painter.end()) throw std::runtime_error("Printing failed");
}
