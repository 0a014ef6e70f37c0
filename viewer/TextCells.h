#pragma once
// Text laid out in cells of one width, as the text pane and its printout show a monospaced font.
// The width is the advance the font draws its characters with, fractional as it is (Liberation
// Mono, which stands in for "Courier New" on Linux, advances 7.19 pixels at 9 points, not 7), so
// that column n begins n widths from the first both where the glyphs are drawn and where a
// click, a highlight or a scroll takes it to be.

#include <QPointF>
#include <QString>
#include <QStringView>
#include <vector>

class QFont;
class QPaintDevice;
class QPainter;

class TextCells {
  public:
    TextCells() = default;
    // Measured for font on device (the screen when null) over the characters that will be
    // drawn. Those whose own advance is not the cell's (a glyph the font lacks, drawn from
    // another font; one drawn with no width at all) are drawn each alone at its cell, so that
    // the columns after them stay in place.
    TextCells(const QFont& font, QPaintDevice* device, QStringView characters);

    qreal Width() const { return width_; }
    // Draws text from origin, the left edge of its first cell on the baseline, a character a
    // cell.
    void Draw(QPainter& painter, QPointF origin, QStringView text) const;

  private:
    qreal width_ = 8;
    std::vector<char16_t> alone_;  // sorted
};
