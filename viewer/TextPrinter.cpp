#include "TextPrinter.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPrinter>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "DDTextPane.h"
#include "Fonts.h"
#include "PrintJobFile.h"
#include "TextCells.h"
#include "model/dd_entry.h"
#include "read/text_positions.h"

namespace {

// Rows a line takes on the page, columns wide.
std::int64_t RowsOf(std::size_t length, std::size_t columns) {
    return length == 0 ? 1 : static_cast<std::int64_t>((length + columns - 1) / columns);
}

}  // namespace

bool PrintText(const std::shared_ptr<const orvalen::DictionaryText>& text, QPrinter& printer,
               const PageProgress& progress) {
    const orvalen::TextPositions lines(text ? text->FileBytes() : std::string_view());
    // The margins the printer cannot print on, and none of our own.
    printer.setFullPage(false);
    printer.setPageMargins(printer.pageLayout().minimumMargins(), printer.pageLayout().units());
    QPainter painter;
    const PrintJobFile jobFile;  // what the job writes before it is handed to the spooler
    if (!painter.begin(&printer))
        throw std::runtime_error("Printing failed: the printer cannot be opened");
    jobFile.FindOpened();
    // The pane's own point size, not a zoomed one, measured at the printer's resolution.
    const QFont font(PaneFont(), &printer);
    painter.setFont(font);
    const QFontMetricsF metrics(font, &printer);
    const QRect area = printer.pageLayout().paintRectPixels(printer.resolution());
    // The pane's cells at the printer's resolution: a row holds as many as fit its width.
    const TextCells cells(font, &printer, DDTextPane::DisplayCharacters());
    const qreal cell = cells.Width();
    const qreal lineHeight = std::max<qreal>(1, metrics.lineSpacing());
    const auto columns = static_cast<std::size_t>(std::max(1.0, std::floor(area.width() / cell)));
    const int rowsPerPage = std::max(1, static_cast<int>(std::floor(area.height() / lineHeight)));

    // Empty lines at the end would only add blank pages.
    int lastLine = lines.LineCount() - 1;
    while (lastLine > 0 && lines.LineLength(lastLine) == 0) --lastLine;

    // The rows first, so that the progress can tell how many pages there are.
    std::int64_t rows = 0;
    for (int line = 0; line <= lastLine; ++line)
        rows += RowsOf(static_cast<std::size_t>(lines.LineLength(line)), columns);
    const int pages = static_cast<int>(
        std::clamp<std::int64_t>((rows + rowsPerPage - 1) / rowsPerPage, 1, INT_MAX));
    int page = 1;
    const auto cancelled = [&] {
        if (!progress || progress(page, pages)) return false;
        // Ending the painter hands what was drawn so far to the spooler, unless the engine
        // could abort; where it cannot, its file goes first, and the spooler gets nothing.
        if (!printer.abort() && printer.outputFileName().isEmpty()) jobFile.Discard();
        painter.end();
        return true;
    };
    if (cancelled()) return false;

    int row = 0;
    for (int line = 0; line <= lastLine; ++line) {
        const std::string_view bytes = lines.LineBytes(line);
        std::size_t done = 0;
        do {
            if (row == rowsPerPage) {
                ++page;
                if (cancelled()) return false;
                if (!printer.newPage()) throw std::runtime_error("Printing failed: no new page");
                row = 0;
            }
            const std::string_view part = bytes.substr(done, columns);
            cells.Draw(painter, QPointF(0, row * lineHeight + metrics.ascent()),
                       DDTextPane::DisplayText(part));
            ++row;
            done += part.size();
        } while (done < bytes.size());
    }
    if (!painter.end()) throw std::runtime_error("Printing failed");
    return true;
}
