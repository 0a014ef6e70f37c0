#include "DDTextPane.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "Cp1251Qt.h"
#include "base/cp1251.h"
#include "model/dd_entry.h"

namespace {

constexpr int kAutoScrollMs = 40;
constexpr int kCaretWidth = 2;

QChar DisplayChar(unsigned char byte) {
    if (byte == '\t') return QLatin1Char(' ');
    if (byte < 0x20 || byte == 0x7F) return QChar(0x00B7);  // middle dot
    // The soft hyphen is drawn with no width, which would leave its cell empty.
    if (byte == 0xAD) return QLatin1Char('-');
    return QChar(orvalen::Cp1251ToUnicode(byte));
}

// Whether one colour shows on another: some channel apart by at least this much.
bool Shows(const QColor& colour, const QColor& on) {
    constexpr int kApart = 32;
    return std::abs(colour.red() - on.red()) >= kApart ||
           std::abs(colour.green() - on.green()) >= kApart ||
           std::abs(colour.blue() - on.blue()) >= kApart;
}

bool IsNavigationKey(int key) {
    switch (key) {
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            return true;
        default:
            return false;
    }
}

}  // namespace

DDTextPane::DDTextPane(QWidget* parent) : QAbstractScrollArea(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    verticalScrollBar()->setSingleStep(1);
    horizontalScrollBar()->setSingleStep(1);
    UpdateMetrics();

    contextMenu_ = new QMenu(this);
    // The pane takes Ctrl+C and Ctrl+A itself (see event()); the menu only shows them.
    copy_ = contextMenu_->addAction(QStringLiteral("Копировать"), this, &DDTextPane::Copy);
    copy_->setShortcut(QKeySequence::Copy);
    selectAll_ =
        contextMenu_->addAction(QStringLiteral("Выделить все"), this, &DDTextPane::SelectAll);
    selectAll_->setShortcut(QKeySequence::SelectAll);
    contextMenu_->addSeparator();
    showInTree_ = contextMenu_->addAction(QStringLiteral("Показать в дереве"), this,
                                          &DDTextPane::ShowInTreeRequested);
    // Shown beside the item only: the window's own action of the command takes the key, and a
    // second live one would make the key ambiguous, so that neither ran.
    showInTree_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));

    Load(nullptr);
}

DDTextPane::~DDTextPane() = default;

void DDTextPane::SetText(std::shared_ptr<const orvalen::DictionaryText> text) {
    Load(std::move(text));
}

void DDTextPane::SetText(std::shared_ptr<const orvalen::DictionaryText> text,
                         orvalen::TextPositions positions) {
    Load(std::move(text), std::move(positions));
}

void DDTextPane::SetPlainText(std::string bytes) {
    auto copy = std::make_unique<char[]>(bytes.size());
    std::memcpy(copy.get(), bytes.data(), bytes.size());
    Load(std::make_shared<const orvalen::DictionaryText>(std::move(copy), bytes.size()));
}

void DDTextPane::Clear() {
    Load(nullptr);
}

void DDTextPane::Load(std::shared_ptr<const orvalen::DictionaryText> text,
                      std::optional<orvalen::TextPositions> positions) {
    positions_ = orvalen::TextPositions();
    text_ = std::move(text);
    if (text_ && positions) {
        positions_ = std::move(*positions);
    } else if (text_) {
        try {
            positions_ = orvalen::TextPositions(text_->FileBytes());
        } catch (...) {
            Load(nullptr);  // empty rather than half indexed
            throw;
        }
    }
    anchor_ = caret_ = 0;
    desiredColumn_ = -1;
    dragging_ = false;
    autoScrollTimer_.stop();
    UpdateScrollBars();
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    RestartBlink();
    viewport()->update();
    emit TextChanged();
    emit SelectionChanged();
}

QString DDTextPane::LineText(int line, int from, int count) const {
    const std::string_view bytes = LineBytes(line);
    const auto begin = static_cast<std::size_t>(std::max(from, 0));
    if (begin >= bytes.size()) return {};
    return FromCp1251(count < 0 ? bytes.substr(begin)
                                : bytes.substr(begin, static_cast<std::size_t>(count)));
}

QString DDTextPane::DisplayText(std::string_view bytes) {
    QString out(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
    QChar* chars = out.data();
    for (std::size_t i = 0; i < bytes.size(); ++i)
        chars[i] = DisplayChar(static_cast<unsigned char>(bytes[i]));
    return out;
}

QString DDTextPane::DisplayCharacters() {
    std::string bytes(256, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i);
    return DisplayText(bytes);
}

QString DDTextPane::SelectedText() const {
    const int from = Normalized(SelStart());
    const int to = Normalized(SelStart() + SelLength());
    if (from >= to) return {};
    const int firstLine = LineFromPosition(from);
    const int lastLine = LineFromPosition(to);
    QString out;
    out.reserve(to - from);
    for (int line = firstLine; line <= lastLine; ++line) {
        const int start = LineStartPosition(line);
        const int begin = line == firstLine ? from - start : 0;
        const int end = line == lastLine ? to - start : LineLength(line);
        out += LineText(line, begin, end - begin);
        if (line != lastLine) out += QLatin1Char('\n');
    }
    return out;
}

void DDTextPane::Select(int anchor, int caret) {
    anchor = std::clamp(anchor, 0, TextLength());
    caret = std::clamp(caret, 0, TextLength());
    if (anchor == anchor_ && caret == caret_) return;
    anchor_ = anchor;
    caret_ = caret;
    RestartBlink();
    viewport()->update();
    emit SelectionChanged();
}

void DDTextPane::SetSelStart(int pos) {
    desiredColumn_ = -1;
    Select(pos, pos);
}

void DDTextPane::SetSelLength(int length) {
    desiredColumn_ = -1;
    Select(anchor_, static_cast<int>(
                        std::clamp<std::int64_t>(std::int64_t{anchor_} + length, 0, TextLength())));
    EnsureCaretVisible();
}

void DDTextPane::SetSelection(int anchor, int caret, bool scrollToCaret) {
    desiredColumn_ = -1;
    Select(anchor, caret);
    if (scrollToCaret) EnsureCaretVisible();
}

void DDTextPane::SelectAll() {
    desiredColumn_ = -1;
    Select(0, TextLength());
}

void DDTextPane::Copy() const {
    if (SelLength() > 0) QGuiApplication::clipboard()->setText(SelectedText());
}

// ---- geometry --------------------------------------------------------------------------------

void DDTextPane::UpdateMetrics() {
    static const QString characters = DisplayCharacters();
    cells_ = TextCells(font(), viewport(), characters);
    const QFontMetrics metrics(font());
    lineHeight_ = std::max(1, metrics.lineSpacing());
    ascent_ = metrics.ascent();
}

void DDTextPane::ShowLineNearTop(int line) {
    verticalScrollBar()->setValue(std::max(0, line - 1));
    horizontalScrollBar()->setValue(0);
}

int DDTextPane::TopLine() const {
    return verticalScrollBar()->value();
}
int DDTextPane::LeftColumn() const {
    return horizontalScrollBar()->value();
}

int DDTextPane::VisibleLines() const {
    return std::max(1, viewport()->height() / lineHeight_);
}

int DDTextPane::VisibleColumns() const {
    return std::max(
        1, static_cast<int>(std::floor((viewport()->width() - kLeftMargin) / CellWidth())));
}

std::int64_t DDTextPane::CellLeft(std::int64_t columns) const {
    return kLeftMargin + std::llround(static_cast<double>(columns) * CellWidth());
}

void DDTextPane::UpdateScrollBars() {
    const int lines = VisibleLines();
    const int columns = VisibleColumns();
    QScrollBar* vertical = verticalScrollBar();
    vertical->setPageStep(lines);
    vertical->setRange(0, std::max(0, LineCount() - lines));
    QScrollBar* horizontal = horizontalScrollBar();
    horizontal->setPageStep(columns);
    // One column beyond the longest line, for the caret at its end.
    horizontal->setRange(0, static_cast<int>(std::max<std::int64_t>(
                                0, std::int64_t{LongestLineLength()} + 1 - columns)));
}

int DDTextPane::PositionAt(QPoint point) const {
    const int row = point.y() < 0 ? -1 : point.y() / lineHeight_;
    const int line = std::clamp(TopLine() + row, 0, LineCount() - 1);
    // The nearest boundary between two cells.
    const int x = point.x() - kLeftMargin;
    const double cells = x <= 0 ? 0 : std::floor(x / CellWidth() + 0.5);
    const int column =
        static_cast<int>(std::clamp<double>(LeftColumn() + cells, 0, LineLength(line)));
    return LineStartPosition(line) + column;
}

QRect DDTextPane::CaretRect() const {
    // In 64 bits, then held just outside the viewport: a caret millions of lines or columns
    // away from the view would overflow the pixel sums, and is not drawn anyway.
    const std::int64_t line = LineFromPosition(caret_);
    const std::int64_t column = ColumnFromPosition(caret_);
    const std::int64_t x = CellLeft(column - LeftColumn()) - 1;
    const std::int64_t y = (line - TopLine()) * lineHeight_;
    const QSize view = viewport()->size();
    return {static_cast<int>(std::clamp<std::int64_t>(x, -kCaretWidth, view.width())),
            static_cast<int>(std::clamp<std::int64_t>(y, -lineHeight_, view.height())), kCaretWidth,
            lineHeight_};
}

void DDTextPane::EnsureCaretVisible() {
    const int line = LineFromPosition(caret_);
    const int column = ColumnFromPosition(caret_);
    const int lines = VisibleLines();
    const int columns = VisibleColumns();
    QScrollBar* vertical = verticalScrollBar();
    if (line < vertical->value())
        vertical->setValue(line);
    else if (line >= vertical->value() + lines)
        vertical->setValue(line - lines + 1);
    QScrollBar* horizontal = horizontalScrollBar();
    // Going left, show the line from its start when the caret fits on the first screen.
    if (column < horizontal->value())
        horizontal->setValue(column < columns ? 0 : column);
    else if (column >= horizontal->value() + columns)
        horizontal->setValue(column - columns + 1);
}

// ---- painting --------------------------------------------------------------------------------

void DDTextPane::paintEvent(QPaintEvent* e) {
    QPainter painter(viewport());
    const QPalette::ColorGroup group = hasFocus() ? QPalette::Active : QPalette::Inactive;
    const QPalette& colors = palette();
    const QColor text = colors.color(group, QPalette::ButtonText);
    const QColor face = colors.color(group, QPalette::Button);
    QColor highlight = colors.color(group, QPalette::Highlight);
    QColor highlightedText = colors.color(group, QPalette::HighlightedText);
    // Without the focus the selection stays shown: where a theme's inactive colours do not show
    // on the pane's face, the active ones are taken (Qt's Windows theme gives the inactive
    // highlight the window's colour, the face's own).
    if (!Shows(highlight, face) || !Shows(highlightedText, highlight)) {
        highlight = colors.color(QPalette::Active, QPalette::Highlight);
        highlightedText = colors.color(QPalette::Active, QPalette::HighlightedText);
    }
    painter.fillRect(e->rect(), face);
    painter.setFont(font());

    const int top = TopLine();
    const int left = LeftColumn();
    const int columns = VisibleColumns() + 2;  // the partly visible cell at the right edge too
    const int firstRow = std::max(0, e->rect().top() / lineHeight_);
    const int lastRow = e->rect().bottom() / lineHeight_;
    const int selFrom = Normalized(SelStart());
    const int selTo = Normalized(SelStart() + SelLength());

    for (int row = firstRow; row <= lastRow && top + row < LineCount(); ++row) {
        const int line = top + row;
        const int start = LineStartPosition(line);
        const int length = LineLength(line);
        const int y = row * lineHeight_;
        const std::string_view bytes = LineBytes(line);
        const auto visibleFrom = static_cast<std::size_t>(std::min(left, length));
        const QString shown =
            DisplayText(bytes.substr(visibleFrom, static_cast<std::size_t>(columns)));
        // Columns from the first one shown: those in view and the partly visible one.
        const auto xOf = [&](int column) { return static_cast<int>(CellLeft(column - left)); };

        // Selected columns of this line; a selected line break shows as one cell past the end.
        int selBegin = 0;
        int selEnd = 0;
        if (selFrom < selTo && selFrom <= start + length && selTo >= start) {
            selBegin = std::max(selFrom - start, 0);
            selEnd = selTo > start + length ? length + 1 : selTo - start;
        }
        const int shownEnd = left + static_cast<int>(shown.size());
        const auto drawPart = [&](int from, int to, const QColor& color) {
            from = std::max(from, left);
            to = std::min(to, shownEnd);
            if (from >= to) return;
            painter.setPen(color);
            // At the exact x, not the rounded one: the glyphs of a run follow from there.
            cells_.Draw(painter, QPointF(kLeftMargin + (from - left) * CellWidth(), y + ascent_),
                        QStringView(shown).sliced(from - left, to - from));
        };
        if (selBegin < selEnd && selEnd > left) {
            // Only the columns in view: the ends of a long selection lie far outside it.
            const int from = std::max(selBegin, left);
            const int to = std::min(selEnd, left + columns);
            if (from < to)
                painter.fillRect(QRect(xOf(from), y, xOf(to) - xOf(from), lineHeight_), highlight);
            drawPart(left, selBegin, text);
            drawPart(selBegin, selEnd, highlightedText);
            drawPart(selEnd, shownEnd, text);
        } else {
            drawPart(left, shownEnd, text);
        }
    }

    if (hasFocus() && caretOn_) {
        const QRect caret = CaretRect();
        if (caret.intersects(e->rect())) painter.fillRect(caret, text);
    }
}

void DDTextPane::RestartBlink() {
    caretOn_ = true;
    const int flash = QApplication::cursorFlashTime();
    if (hasFocus() && flash > 0)
        blinkTimer_.start(flash / 2, this);
    else
        blinkTimer_.stop();
}

void DDTextPane::timerEvent(QTimerEvent* e) {
    if (e->timerId() == blinkTimer_.timerId()) {
        caretOn_ = !caretOn_;
        viewport()->update(CaretRect());
    } else if (e->timerId() == autoScrollTimer_.timerId()) {
        AutoScrollStep();
    } else {
        QAbstractScrollArea::timerEvent(e);
    }
}

bool DDTextPane::event(QEvent* e) {
    switch (e->type()) {
        case QEvent::FontChange:
            UpdateMetrics();
            UpdateScrollBars();
            viewport()->update();
            break;
        case QEvent::ShortcutOverride: {
            // The pane's own keys win over the window's shortcuts while it has the focus.
            auto* key = static_cast<QKeyEvent*>(e);
            if (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::SelectAll) ||
                IsNavigationKey(key->key())) {
                e->accept();
                return true;
            }
            break;
        }
        default:
            break;
    }
    return QAbstractScrollArea::event(e);
}

void DDTextPane::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    UpdateScrollBars();
}

void DDTextPane::scrollContentsBy(int, int) {
    viewport()->update();
}

void DDTextPane::focusInEvent(QFocusEvent* e) {
    QAbstractScrollArea::focusInEvent(e);
    RestartBlink();
    viewport()->update();
}

void DDTextPane::focusOutEvent(QFocusEvent* e) {
    QAbstractScrollArea::focusOutEvent(e);
    blinkTimer_.stop();
    viewport()->update();
}

// ---- keyboard --------------------------------------------------------------------------------

int DDTextPane::WordStart(int pos) const {
    const int line = LineFromPosition(pos);
    int column = ColumnFromPosition(pos);
    while (column > 0 && IsWordChar(line, column - 1)) --column;
    return LineStartPosition(line) + column;
}

int DDTextPane::WordEnd(int pos) const {
    const int line = LineFromPosition(pos);
    const int length = LineLength(line);
    int column = ColumnFromPosition(pos);
    while (column < length && IsWordChar(line, column)) ++column;
    return LineStartPosition(line) + column;
}

bool DDTextPane::IsWordChar(int line, int column) const {
    const std::string_view bytes = LineBytes(line);
    if (column < 0 || static_cast<std::size_t>(column) >= bytes.size()) return false;
    const QChar c(orvalen::Cp1251ToUnicode(
        static_cast<unsigned char>(bytes[static_cast<std::size_t>(column)])));
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

void DDTextPane::MoveCaret(int pos, bool extend, bool keepColumn) {
    if (!keepColumn) desiredColumn_ = -1;
    Select(extend ? anchor_ : pos, pos);
    EnsureCaretVisible();
    RestartBlink();
    viewport()->update(CaretRect());
}

void DDTextPane::keyPressEvent(QKeyEvent* e) {
    emit KeyDown();
    if (!e->text().isEmpty()) emit KeyPress();
    if (e->matches(QKeySequence::Copy)) {
        Copy();
        return;
    }
    if (e->matches(QKeySequence::SelectAll)) {
        SelectAll();
        return;
    }
    const bool extend = e->modifiers() & Qt::ShiftModifier;
    const bool control = e->modifiers() & Qt::ControlModifier;
    const int line = LineFromPosition(Normalized(caret_));
    switch (e->key()) {
        case Qt::Key_Left:
        case Qt::Key_Right:
            MoveAlongLine(e->key() == Qt::Key_Right, control, extend);
            break;
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            MoveAcrossLines(e->key(), control, extend);
            break;
        case Qt::Key_Home:
            MoveCaret(control ? 0 : LineStartPosition(line), extend);
            break;
        case Qt::Key_End:
            MoveCaret(control ? TextLength() : LineStartPosition(line) + LineLength(line), extend);
            break;
        default:
            e->ignore();
            break;
    }
}

void DDTextPane::MoveAlongLine(bool right, bool control, bool extend) {
    const int caret = Normalized(caret_);
    const int line = LineFromPosition(caret);
    const int start = LineStartPosition(line);
    const int length = LineLength(line);
    const int column = caret - start;
    if (!right) {
        if (control && column > 0) {
            // Back over the gap, then over the word. At a line's start Ctrl changes nothing:
            // to the previous line's end.
            int c = column;
            while (c > 0 && !IsWordChar(line, c - 1)) --c;
            while (c > 0 && IsWordChar(line, c - 1)) --c;
            MoveCaret(start + c, extend);
        } else {
            MoveCaret(Normalized(caret - 1), extend);
        }
    } else if (column == length) {
        MoveCaret(line < LineCount() - 1 ? LineStartPosition(line + 1) : caret, extend);
    } else if (control) {
        int c = column;
        while (c < length && IsWordChar(line, c)) ++c;
        while (c < length && !IsWordChar(line, c)) ++c;
        MoveCaret(start + c, extend);
    } else {
        MoveCaret(caret + 1, extend);
    }
}

void DDTextPane::MoveAcrossLines(int key, bool control, bool extend) {
    const int caret = Normalized(caret_);
    const int line = LineFromPosition(caret);
    const int start = LineStartPosition(line);
    const int length = LineLength(line);
    const int column = caret - start;
    const auto toLine = [&](int target) {
        target = std::clamp(target, 0, LineCount() - 1);
        if (desiredColumn_ < 0) desiredColumn_ = column;
        return LineStartPosition(target) + std::min(desiredColumn_, LineLength(target));
    };
    const int lastLine = LineCount() - 1;
    if (key == Qt::Key_PageUp || key == Qt::Key_PageDown) {
        const int page = key == Qt::Key_PageUp ? -VisibleLines() : VisibleLines();
        const int target = toLine(line + page);
        verticalScrollBar()->setValue(TopLine() + page);
        MoveCaret(target, extend, true);
    } else if (control) {
        verticalScrollBar()->setValue(TopLine() + (key == Qt::Key_Up ? -1 : 1));
    } else if (key == Qt::Key_Up) {
        MoveCaret(line > 0 ? toLine(line - 1) : start, extend, line > 0);
    } else {
        MoveCaret(line < lastLine ? toLine(line + 1) : start + length, extend, line < lastLine);
    }
}

void DDTextPane::keyReleaseEvent(QKeyEvent* e) {
    emit KeyUp();
    e->ignore();
}

// ---- mouse -----------------------------------------------------------------------------------

void DDTextPane::mousePressEvent(QMouseEvent* e) {
    emit MouseDown();
    if (e->button() != Qt::LeftButton) return;
    setFocus(Qt::MouseFocusReason);
    const int pos = PositionAt(e->position().toPoint());
    desiredColumn_ = -1;
    Select(e->modifiers() & Qt::ShiftModifier ? anchor_ : pos, pos);
    dragging_ = true;
    RestartBlink();
}

void DDTextPane::mouseMoveEvent(QMouseEvent* e) {
    if (!dragging_ || !(e->buttons() & Qt::LeftButton)) return;
    dragPoint_ = e->position().toPoint();
    if (viewport()->rect().contains(dragPoint_)) {
        autoScrollTimer_.stop();
        Select(anchor_, PositionAt(dragPoint_));
    } else {
        if (!autoScrollTimer_.isActive()) autoScrollTimer_.start(kAutoScrollMs, this);
        AutoScrollStep();
    }
}

void DDTextPane::AutoScrollStep() {
    const QRect area = viewport()->rect();
    if (dragPoint_.y() < area.top())
        verticalScrollBar()->setValue(TopLine() - 1);
    else if (dragPoint_.y() > area.bottom())
        verticalScrollBar()->setValue(TopLine() + 1);
    if (dragPoint_.x() < area.left())
        horizontalScrollBar()->setValue(LeftColumn() - 1);
    else if (dragPoint_.x() > area.right())
        horizontalScrollBar()->setValue(LeftColumn() + 1);
    // The caret follows along the edge the mouse went past.
    const int lastRowTop = (VisibleLines() - 1) * lineHeight_;
    const QPoint inside(std::clamp(dragPoint_.x(), area.left(), area.right()),
                        std::clamp(dragPoint_.y(), area.top(), std::max(area.top(), lastRowTop)));
    Select(anchor_, PositionAt(inside));
}

void DDTextPane::mouseReleaseEvent(QMouseEvent* e) {
    emit MouseUp();
    if (e->button() == Qt::LeftButton) {
        dragging_ = false;
        autoScrollTimer_.stop();
    }
}

void DDTextPane::mouseDoubleClickEvent(QMouseEvent* e) {
    emit MouseDown();
    if (e->button() != Qt::LeftButton) return;
    const int pos = PositionAt(e->position().toPoint());
    desiredColumn_ = -1;
    Select(WordStart(pos), WordEnd(pos));
    dragging_ = false;
    emit DoubleClicked();
}

void DDTextPane::contextMenuEvent(QContextMenuEvent* e) {
    copy_->setEnabled(SelLength() > 0);
    // From the keyboard, at the caret; not exec(): the menu must not hold up the caller.
    const QPoint at = e->reason() == QContextMenuEvent::Keyboard
                          ? viewport()->mapToGlobal(CaretRect().center())
                          : e->globalPos();
    contextMenu_->popup(at);
    e->accept();
}

void DDTextPane::wheelEvent(QWheelEvent* e) {
    const QPoint angle = e->angleDelta();
    const bool sideways = std::abs(angle.x()) > std::abs(angle.y());
    const bool horizontal = sideways || (e->modifiers() & Qt::ShiftModifier);
    // Wide arithmetic: a device may report any delta, and the sums must not overflow.
    const std::int64_t total = std::int64_t{wheelRemainder_} + (sideways ? angle.x() : angle.y());
    const std::int64_t notches = total / 120;
    wheelRemainder_ = static_cast<int>(total - notches * 120);
    QScrollBar* bar = horizontal ? horizontalScrollBar() : verticalScrollBar();
    const std::int64_t target = bar->value() - notches * QApplication::wheelScrollLines();
    bar->setValue(
        static_cast<int>(std::clamp<std::int64_t>(target, bar->minimum(), bar->maximum())));
    e->accept();
}
