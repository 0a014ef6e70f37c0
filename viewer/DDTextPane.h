#pragma once
// The read-only text pane of the main window. It paints a dictionary's bytes straight from the
// loaded file: the core's small index of lines is the only thing built, and only the visible
// lines and columns are ever decoded, so a 100 MB file shows at once.
//
// Positions are those of orvalen::TextPositions: every line break counts as two. A position
// inside a break is kept as it was set, but the caret stands, moves and selects from the line's
// end there.

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QPoint>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "TextCells.h"
#include "read/text_positions.h"

namespace orvalen {
class DictionaryText;
}

class QAction;
class QMenu;

class DDTextPane : public QAbstractScrollArea {
    Q_OBJECT

  public:
    // Space left of the first column, in pixels.
    static constexpr int kLeftMargin = 3;

    explicit DDTextPane(QWidget* parent = nullptr);
    ~DDTextPane() override;

    // Each of these replaces the whole text, puts caret and anchor at 0, scrolls to the top-left
    // corner and emits TextChanged, then SelectionChanged. A text whose positions would pass
    // INT_MAX throws std::length_error and leaves the pane empty.
    void SetText(std::shared_ptr<const orvalen::DictionaryText> text);
    // The same with the text's lines indexed already, by TextPositions(text->FileBytes()).
    void SetText(std::shared_ptr<const orvalen::DictionaryText> text,
                 orvalen::TextPositions positions);
    void SetPlainText(std::string bytes);  // Windows-1251
    void Clear();

    int Anchor() const { return anchor_; }
    int Caret() const { return caret_; }
    int SelStart() const { return anchor_ < caret_ ? anchor_ : caret_; }
    int SelLength() const { return anchor_ < caret_ ? caret_ - anchor_ : anchor_ - caret_; }
    // An empty selection at pos; no scrolling.
    void SetSelStart(int pos);
    // Keeps the anchor, puts the caret at anchor + length and scrolls the caret into view.
    void SetSelLength(int length);
    void SetSelection(int anchor, int caret, bool scrollToCaret);
    // Line breaks come out as "\n".
    QString SelectedText() const;

    // The text shown (nothing when empty), shared with whoever needs it to outlive a load.
    std::shared_ptr<const orvalen::DictionaryText> Text() const { return text_; }

    // The text's lines and positions.
    const orvalen::TextPositions& Positions() const { return positions_; }
    int TextLength() const { return positions_.TextLength(); }
    int LineCount() const { return positions_.LineCount(); }
    int LineFromPosition(int pos) const { return positions_.LineFromPosition(pos); }
    int LineStartPosition(int line) const { return positions_.LineStartPosition(line); }
    int LineLength(int line) const { return positions_.LineLength(line); }
    int ColumnFromPosition(int pos) const { return positions_.ColumnFromPosition(pos); }
    // The line's characters [from, from + count), clipped to the line, decoded.
    QString LineText(int line, int from = 0, int count = -1) const;

    // The first line and column shown.
    int TopLine() const;
    int LeftColumn() const;
    // Whole lines and whole columns that fit in the viewport (at least 1).
    int VisibleLines() const;
    int VisibleColumns() const;
    // A character's cell, as wide as the font advances (a fraction of a pixel included).
    qreal CellWidth() const { return cells_.Width(); }
    int LineHeight() const { return lineHeight_; }
    int LongestLineLength() const { return positions_.LongestLineLength(); }
    // The text position nearest to a viewport point.
    int PositionAt(QPoint viewportPoint) const;

    // Scrolls so that line shows near the top, one line above it, from its first column.
    void ShowLineNearTop(int line);
    // Scrolls as little as needed to show the caret's cell; going left, to the first column
    // when the caret fits on the first screen.
    void EnsureCaretVisible();
    void SelectAll();
    void Copy() const;

    // The context menu, shown on a right click or the menu key: "Копировать", "Выделить все"
    // and "Показать в дереве", which the pane only asks for (ShowInTreeRequested); its key is
    // shown there but belongs to the window's command.
    QMenu* ContextMenu() const { return contextMenu_; }
    QAction* ShowInTreeAction() const { return showInTree_; }

    // The line's raw bytes (Windows-1251), without its break.
    std::string_view LineBytes(int line) const { return positions_.LineBytes(line); }
    // Bytes as painted: one character a byte, control characters as a one-cell placeholder, the
    // soft hyphen (which text layout draws with no width) as a hyphen.
    static QString DisplayText(std::string_view bytes);
    // Every character DisplayText gives, each once.
    static QString DisplayCharacters();

  signals:
    void KeyDown();
    void KeyPress();  // the key event carries text (Enter, Esc and Ctrl+letter included)
    void KeyUp();
    void MouseDown();
    void MouseUp();
    void TextChanged();
    void SelectionChanged();
    void ShowInTreeRequested();
    // A double click, after it has selected the word under the mouse.
    void DoubleClicked();

  protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void timerEvent(QTimerEvent* e) override;

  private:
    void Load(std::shared_ptr<const orvalen::DictionaryText> text,
              std::optional<orvalen::TextPositions> positions = std::nullopt);
    void UpdateMetrics();
    void UpdateScrollBars();
    // Moves anchor and caret; emits SelectionChanged when either changed.
    void Select(int anchor, int caret);
    void MoveCaret(int pos, bool extend, bool keepColumn = false);
    // Left or right, by a character or with control by a word; up or down, by a line or a page,
    // or with control the text scrolled by a line.
    void MoveAlongLine(bool right, bool control, bool extend);
    void MoveAcrossLines(int key, bool control, bool extend);
    int Normalized(int pos) const { return positions_.Normalized(pos); }
    int WordStart(int pos) const;
    int WordEnd(int pos) const;
    bool IsWordChar(int line, int column) const;
    void RestartBlink();
    void AutoScrollStep();
    QRect CaretRect() const;
    // The viewport's x of the left edge of the cell columns to the right of the first one shown
    // (left of it when negative), to the nearest pixel; wide, since a caret may stand far away.
    std::int64_t CellLeft(std::int64_t columns) const;

    std::shared_ptr<const orvalen::DictionaryText> text_;
    orvalen::TextPositions positions_;

    int anchor_ = 0;
    int caret_ = 0;
    int desiredColumn_ = -1;

    TextCells cells_;
    int lineHeight_ = 16;
    int ascent_ = 12;

    bool caretOn_ = true;
    bool dragging_ = false;
    QPoint dragPoint_;
    int wheelRemainder_ = 0;
    QBasicTimer blinkTimer_;
    QBasicTimer autoScrollTimer_;
    QMenu* contextMenu_;
    QAction* copy_;
    QAction* selectAll_;
    QAction* showInTree_;
};
