/*
 * Draws a dictionary's tree as rows of equal height and lets the user open, close, search and move
 * through it. The expansion state maps row numbers to nodes and back; painting, hit tests, cursor
 * moves and scrolling all go through that map. The vertical scroll bar counts rows, the horizontal
 * one pixels. Opening and closing nodes runs through ChangeRows, which keeps the tally of row
 * widths in step with the rows, and updateGeometries turns row count and widest width into scroll
 * ranges. A new tree, filter or font makes that tally stale, and updateGeometries then measures
 * everything again.
 */
#include "TreeView.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <climits>

#include "Cp1251Qt.h"
#include "DictTreeModel.h"
#include "ErrorBox.h"

using orvalen::kNoNode;
using orvalen::NodeId;

namespace {

// Pixels per tree level. Row widths, item positions, the hit test of the boxes and the painted
// lines all use it, so they shift together when it changes.
constexpr int kIndentation = 19;

// Half of int's range, not all of it, so that a caller may still add a height or an offset to the
// result without overflow.
int ClampToInt(std::int64_t value) {
    return static_cast<int>(std::clamp<std::int64_t>(value, INT_MIN / 2, INT_MAX / 2));
}

// The depth of nodes asked for in tree order: the rows of one parent lie together, so the
// parent's depth is found once for all its children (a row's depth is asked for a million
// times when all is expanded).
class DepthsInOrder {
  public:
    explicit DepthsInOrder(const DictTreeModel& model) : model_(model) {}
    // A top node's parent is kNoNode: the loop does not run, -1 stays and the depth is 0. For a
    // parent one level below the top the loop runs twice, giving 1, and the node's depth is 2.
    // Nodes asked for in another order still get the right depth, only with more walks.
    int operator()(NodeId node) {
        const NodeId parent = model_.ParentOf(node);
        if (!known_ || parent != parent_) {
            parent_ = parent;
            parentDepth_ = -1;
            for (NodeId n = parent; n != kNoNode; n = model_.ParentOf(n)) ++parentDepth_;
            known_ = true;
        }
        return parentDepth_ + 1;
    }

  private:
    const DictTreeModel& model_;  // its tree, with the ghosts of a comparison
    bool known_ = false;
    NodeId parent_ = kNoNode;
    int parentDepth_ = -1;
};

}  // namespace

TTreeView::TTreeView(QWidget* parent) : QAbstractItemView(parent) {
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    SetSelectionShownWithoutFocus(false);
}

// The base class takes any model, but the rows come from a DictTreeModel alone: with another kind
// model_ is null and the tree stays without rows.
void TTreeView::setModel(QAbstractItemModel* model) {
    model_ = qobject_cast<DictTreeModel*>(model);
    QAbstractItemView::setModel(model);
    // A rebuild starts with the model's reset: the rows of the old tree are gone with it.
    if (model_ != nullptr)
        connect(model_, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
            expansion_.Clear();
            widths_.Clear();
        });
}

void TTreeView::SetSelectionShownWithoutFocus(bool shown) {
    // Normally the selection is not shown while the tree lacks the focus.
    selectionShownWithoutFocus_ = shown;
    // Both colours are read from the Active group, which is never written here, so switching back
    // and forth loses nothing. Hidden means that the inactive highlight takes the plain background
    // and text colours.
    QPalette p = palette();
    p.setColor(QPalette::Inactive, QPalette::Highlight,
               p.color(QPalette::Active, shown ? QPalette::Highlight : QPalette::Base));
    p.setColor(QPalette::Inactive, QPalette::HighlightedText,
               p.color(QPalette::Active, shown ? QPalette::HighlightedText : QPalette::Text));
    setPalette(p);
}

void TTreeView::reset() {
    expansion_.Clear();
    widths_.Clear();
    QAbstractItemView::reset();
    // While the model is still rebuilding, the view is left without rows; a later call of Rebuild
    // lays them out.
    if (model_ != nullptr && !model_->Rebuilding()) RunGuarded(this, [this] { Rebuild(); });
}

// The expansion state must have its new tree before updateGeometries, which counts the rows and
// measures them.
void TTreeView::Rebuild() {
    expansion_.Clear();
    widths_.Clear();
    if (model_ != nullptr && !model_->Rebuilding()) expansion_.Reset(model_->Tree());
    measured_ = false;  // the rows counted afresh
    updateGeometries();
    viewport()->update();
}

// ---- expansion ----

NodeId TTreeView::NodeOf(const QModelIndex& index) const {
    return model_ != nullptr ? model_->NodeOf(index) : kNoNode;
}

// A row past the end gives an empty index rather than an error; indexAt relies on this for the
// blank space under the last row.
QModelIndex TTreeView::IndexOfRow(std::size_t row) const {
    if (model_ == nullptr || row >= expansion_.RowCount()) return {};
    return model_->IndexOf(expansion_.NodeAt(row));
}

bool TTreeView::isExpanded(const QModelIndex& index) const {
    const NodeId node = NodeOf(index);
    return node != kNoNode && expansion_.IsExpanded(node);
}

// Runs a change of expansion at node and keeps widths_ matching the rows shown: the widths beneath
// the node are taken out before the change and put back after it. Returns whether change reported
// a difference; only then are the scroll ranges and the picture renewed.
template <typename Change>
bool TTreeView::ChangeRows(NodeId node, Change&& change) {
    // Only the rows beneath the node come and go: theirs are the widths to count again. When
    // they are most of the rows shown (collapsing all), counting afresh the rows that are left
    // costs less than taking theirs away one by one.
    const std::int64_t row = expansion_.RowOf(node);
    // A node in row 4 with rows 5 to 9 beneath it gives first 5 and end 10. A node that is not
    // shown has row -1; then counted is false and first is not used.
    const auto first = static_cast<std::size_t>(row + 1);
    const bool counted = row >= 0 && measured_;
    bool afresh = false;
    if (counted) {
        const std::size_t end = expansion_.RowsBelowEnd(first - 1);
        // Of 12 rows, 5 beneath the node are taken away singly (5 is not above 6), while 7 make
        // the tally start afresh.
        afresh = end - first > expansion_.RowCount() / 2;
        if (!afresh) CountRows(first, end, false);
    }
    // The end is asked for again here, since the change has moved it. The node's own row stays
    // where it was, so first still holds.
    const auto countAfter = [&] {
        if (!counted) return;
        if (afresh) {
            widths_.Clear();
            CountRows(0, expansion_.RowCount(), true);
        } else {
            CountRows(first, expansion_.RowsBelowEnd(first - 1), true);
        }
    };
    bool changed = false;
    try {
        // Should the change throw, the rows then shown are still put back into the tally before
        // the exception goes on; otherwise the widths taken out above would be missing from it.
        changed = change();
    } catch (...) {
        countAfter();
        throw;
    }
    countAfter();
    if (!changed) return false;
    updateGeometries();
    viewport()->update();
    return true;
}

// Adds up the advances of single bytes instead of measuring the caption as text, which keeps
// counting very many rows cheap. At depth 2 the caption's sum is increased by 19 * 3 = 57 and the
// delegate's extra.
int TTreeView::RowWidth(NodeId node, int depth) const {
    int width = kIndentation * (depth + 1) + itemExtra_;
    model_->ForEachCaptionPiece(node, [&](std::string_view bytes, bool lowered) {
        const std::array<int, 256>& advances = lowered ? loweredAdvances_ : advances_;
        // The cast matters where char is signed: a byte of 128 or more would otherwise be a
        // negative subscript.
        for (const char c : bytes) width += advances[static_cast<unsigned char>(c)];
    });
    return width;
}

// Removing must meet the same widths that were added, so the font tables and itemExtra_ may change
// only together with a cleared tally, as in MeasureRows.
void TTreeView::CountRows(std::size_t first, std::size_t end, bool add) {
    DepthsInOrder depthOf(*model_);
    expansion_.ForEachNodeOfRows(first, end, [&](NodeId node) {
        const int width = RowWidth(node, depthOf(node));
        add ? widths_.Add(width) : widths_.Remove(width);
    });
}

void TTreeView::MeasureRows() {
    widths_.Clear();
    // Stays false when there is no row to measure by, so ChangeRows leaves the tally alone and a
    // later updateGeometries tries again.
    measured_ = false;
    if (model_ == nullptr || expansion_.RowCount() == 0) return;
    const QModelIndex sample = IndexOfRow(0);
    if (!sample.isValid()) return;
    // Each byte's advance, and what the delegate adds to a caption (picture, margins).
    const QFontMetrics metrics(font());
    for (int byte = 0; byte < 256; ++byte)
        advances_[static_cast<std::size_t>(byte)] =
            metrics.horizontalAdvance(FromCp1251(std::string(1, static_cast<char>(byte))));
    // Filled from the finished first table, so a lowered piece of a caption is measured by the
    // letters it is shown with, without lowering it for each row.
    for (int byte = 0; byte < 256; ++byte)
        loweredAdvances_[static_cast<std::size_t>(byte)] =
            advances_[static_cast<unsigned char>(orvalen::LowerAscii(static_cast<char>(byte)))];
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    // Taken from the first row and used for all: its full hint less its caption's advance leaves
    // what the delegate adds around the text.
    itemExtra_ = itemDelegateForIndex(sample)->sizeHint(option, sample).width() -
                 metrics.horizontalAdvance(sample.data().toString());
    // Remembered so that updateGeometries notices another font and measures again.
    measuredFont_ = font();
    measured_ = true;
    CountRows(0, expansion_.RowCount(), true);
}

void TTreeView::expand(const QModelIndex& index) {
    const NodeId node = NodeOf(index);
    if (node != kNoNode && ChangeRows(node, [&] { return expansion_.Expand(node); }))
        emit ExpansionChanged(index, false);
}

// The current node may have been among the rows just hidden, so it is moved to the collapsed node
// before the signal goes out; listeners then find a current node that is shown.
void TTreeView::collapse(const QModelIndex& index) {
    const NodeId node = NodeOf(index);
    if (node == kNoNode) return;
    const bool changed = ChangeRows(node, [&] { return expansion_.Collapse(node); });
    KeepCurrentShown(index);
    if (changed) emit ExpansionChanged(index, false);
}

// The signal's second argument tells a change of the whole subtree (true) from one of this node
// alone (false).
void TTreeView::expandRecursively(const QModelIndex& index) {
    const NodeId node = NodeOf(index);
    if (node != kNoNode && ChangeRows(node, [&] { return expansion_.ExpandSubtree(node); }))
        emit ExpansionChanged(index, true);
}

void TTreeView::collapseRecursively(const QModelIndex& index) {
    const NodeId node = NodeOf(index);
    if (node == kNoNode) return;
    const bool changed = ChangeRows(node, [&] { return expansion_.CollapseSubtree(node); });
    KeepCurrentShown(index);
    if (changed) emit ExpansionChanged(index, true);
}

// Goes through the top nodes one by one, so ExpansionChanged is sent once for each of them that
// changed, not once for the whole tree.
void TTreeView::expandAll() {
    if (model_ == nullptr) return;
    for (int row = 0; row < model_->rowCount(); ++row) expandRecursively(model_->index(row, 0));
}

void TTreeView::collapseAll() {
    if (model_ == nullptr) return;
    for (int row = 0; row < model_->rowCount(); ++row) collapseRecursively(model_->index(row, 0));
}

void TTreeView::SetKept(const std::vector<std::uint8_t>& keptByNode) {
    // The rows are laid out again before the current index is touched, since setting it may scroll
    // to it and that needs the new ranges.
    expansion_.SetKept(keptByNode);
    Relayout();
    // The current node filtered out: the selection goes to the first row.
    const QModelIndex current = currentIndex();
    if (current.isValid() && expansion_.RowOf(NodeOf(current)) < 0)
        setCurrentIndex(expansion_.RowCount() > 0 ? IndexOfRow(0) : QModelIndex());
}

void TTreeView::SetExtraNodes(const orvalen::ExtraNodes* extra) {
    // The current node's index holds its row, which the extra nodes change.
    const QModelIndex current = currentIndex();
    // Node and selection are noted before the change, and the index is made anew from the node
    // afterwards. A node that was current without being selected becomes so again, through
    // NoUpdate.
    const NodeId node = NodeOf(current);
    const bool selected = selectionModel() != nullptr && selectionModel()->isSelected(current);
    expansion_.SetExtra(extra);
    Relayout();
    if (node == kNoNode || selectionModel() == nullptr) return;
    selectionModel()->setCurrentIndex(
        model_->IndexOf(node), selected
                                   ? QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows
                                   : QItemSelectionModel::NoUpdate);
}

// Does nothing unless extra nodes are laid in. Otherwise the whole expansion state goes with them,
// and no layout or repaint is started from here; the cleared measured_ has the rows counted again
// once there are some.
void TTreeView::ForgetExtraNodes() noexcept {
    if (expansion_.Extra() == nullptr) return;
    expansion_.Clear();
    widths_.Clear();
    measured_ = false;
}

void TTreeView::Relayout() {
    // Other rows, or rows of other widths: counted afresh.
    measured_ = false;
    updateGeometries();
    viewport()->update();
}

void TTreeView::KeepCurrentShown(const QModelIndex& collapsed) {
    const QModelIndex current = currentIndex();
    if (current.isValid() && expansion_.RowOf(NodeOf(current)) < 0) setCurrentIndex(collapsed);
}

// ---- geometry ----

int TTreeView::Depth(NodeId node) const {
    int depth = 0;
    for (NodeId n = model_->ParentOf(node); n != kNoNode; n = model_->ParentOf(n)) ++depth;
    return depth;
}

// The left edge in content pixels, before scrolling. Even a top node leaves one column for its box
// and lines: depth 0 starts at 19, depth 2 at 57.
int TTreeView::ItemLeft(NodeId node) const {
    return kIndentation * (Depth(node) + 1);
}

// Counts whole rows only, and at least one, so that paging moves on even in a view lower than a
// row.
int TTreeView::RowsPerPage() const {
    return std::max(1, viewport()->height() / rowHeight_);
}

std::size_t TTreeView::TopRow() const {
    return static_cast<std::size_t>(std::max(0, verticalScrollBar()->value()));
}

int TTreeView::horizontalOffset() const {
    return horizontalScrollBar()->value();
}

// The scroll bar's value is a row, so it is multiplied into pixels here, in 64 bits because a long
// tree could overflow an int.
int TTreeView::verticalOffset() const {
    return ClampToInt(static_cast<std::int64_t>(TopRow()) * rowHeight_);
}

QModelIndex TTreeView::indexAt(const QPoint& point) const {
    // The sign is tested first because integer division rounds towards zero: y = -5 would
    // otherwise hit the top row. The x is not looked at, so a point anywhere along a row finds its
    // node. With top row 10 and height 18, y = 40 gives row 12.
    if (point.y() < 0 || !expansion_.Ready()) return {};
    return IndexOfRow(TopRow() + static_cast<std::size_t>(point.y() / rowHeight_));
}

// Covers the item from its picture or caption on, without the branch column, in viewport
// coordinates. It is empty for a node that has no row, and may lie outside the viewport for one
// scrolled away.
QRect TTreeView::visualRect(const QModelIndex& index) const {
    const NodeId node = NodeOf(index);
    const std::int64_t row = node == kNoNode ? -1 : expansion_.RowOf(node);
    if (row < 0) return {};
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const int width = itemDelegateForIndex(index)->sizeHint(option, index).width();
    const int y =
        ClampToInt((row - static_cast<std::int64_t>(TopRow())) * std::int64_t{rowHeight_});
    return QRect(ItemLeft(node) - horizontalOffset(), y, width, rowHeight_);
}

bool TTreeView::isIndexHidden(const QModelIndex& index) const {
    const NodeId node = NodeOf(index);
    return node == kNoNode || expansion_.RowOf(node) < 0;
}

void TTreeView::scrollTo(const QModelIndex& index, ScrollHint hint) {
    const NodeId node = NodeOf(index);
    if (node == kNoNode) return;
    // A node has a row only when its ancestors are open, so they are opened first. It may still
    // have none, when filtered out, and then nothing scrolls.
    RunGuarded(this, [&] {
        for (QModelIndex p = index.parent(); p.isValid(); p = p.parent())
            if (!isExpanded(p)) expand(p);
    });
    const std::int64_t row = expansion_.RowOf(node);
    if (row < 0) return;
    const std::int64_t page = RowsPerPage();
    const auto top = static_cast<std::int64_t>(TopRow());
    std::int64_t newTop = top;
    switch (hint) {
        case PositionAtTop:
            newTop = row;
            break;
        case PositionAtBottom:
            newTop = row - page + 1;
            break;
        case PositionAtCenter:
            // With 20 rows to a page, row 50 puts row 40 at the top.
            newTop = row - page / 2;
            break;
        case EnsureVisible:
            if (row < top) newTop = row;
            // With top 10 and a page of 20, row 35 lies below the view; the new top is 16, which
            // makes 35 the last whole row. A row already in view keeps the top.
            if (row >= top + page) newTop = row - page + 1;
            break;
    }
    // Values past the end are held back by the scroll bar's own range.
    verticalScrollBar()->setValue(ClampToInt(std::max<std::int64_t>(0, newTop)));
    // Horizontally only an item whose start is out of view scrolls, and then its start comes
    // into view with as much of it as fits. One whose start shows stays: captions end in the
    // blanks of their descriptions, and the tree jumping sideways under a click to show them
    // would hide the lines and boxes on the left.
    const QRect rect = visualRect(index);
    QScrollBar* bar = horizontalScrollBar();
    if (rect.left() < 0 || rect.left() >= viewport()->width()) {
        // The bar's value turns viewport positions into content positions. In a view 300 wide,
        // unscrolled, an item from 350 to 449 gives the value 150 and ends at the right edge; one
        // wider than the view has its end cut to start + 299, so its start lands on the left edge.
        const int start = rect.left() + bar->value();
        const int end = std::min(rect.right() + bar->value(), start + viewport()->width() - 1);
        bar->setValue(rect.left() < 0 ? start : end - viewport()->width() + 1);
    }
}

void TTreeView::updateGeometries() {
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QModelIndex first = IndexOfRow(0);
    // Must come before RowsPerPage, which divides by it. The first row stands for all, and the
    // picture with a pixel above and below sets the least height.
    rowHeight_ =
        std::max(first.isValid() ? itemDelegateForIndex(first)->sizeHint(option, first).height()
                                 : fontMetrics().height() + 2,
                 option.decorationSize.height() + 2);
    const std::size_t count = expansion_.RowCount();
    const int page = RowsPerPage();
    QScrollBar* vertical = verticalScrollBar();
    // The last value puts the last row at the bottom of the page: 100 rows at 30 a page give 0 to
    // 70.
    vertical->setRange(
        0, ClampToInt(std::max<std::int64_t>(0, static_cast<std::int64_t>(count) - page)));
    vertical->setPageStep(page);
    vertical->setSingleStep(1);
    // The widest row shown, wherever it is: the range does not change on a vertical scroll.
    if (expansion_.Ready() && (!measured_ || font() != measuredFont_)) MeasureRows();
    contentWidth_ = widths_.Widest();
    QScrollBar* horizontal = horizontalScrollBar();
    horizontal->setRange(0, std::max(0, contentWidth_ - viewport()->width()));
    horizontal->setPageStep(viewport()->width());
    horizontal->setSingleStep(rowHeight_);
    QAbstractItemView::updateGeometries();
}

// The distances are not used: vertically they count rows, not pixels, so the viewport is painted
// anew instead of being shifted.
void TTreeView::scrollContentsBy(int, int) {
    viewport()->update();
}

// ---- selection ----

QModelIndex TTreeView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers) {
    const std::size_t count = expansion_.RowCount();
    if (count == 0) return {};
    const QModelIndex current = currentIndex();
    const std::int64_t row = current.isValid() ? expansion_.RowOf(NodeOf(current)) : -1;
    // Without a current row the keys start from the first row in view, or from the last row if the
    // scroll bar still points past it.
    if (row < 0) return IndexOfRow(std::min(TopRow(), count - 1));
    const auto last = static_cast<std::int64_t>(count) - 1;
    // Steps beyond either end stop at the first or last row.
    const auto at = [&](std::int64_t r) {
        return IndexOfRow(static_cast<std::size_t>(std::clamp<std::int64_t>(r, 0, last)));
    };
    switch (cursorAction) {
        case MoveUp:
        case MovePrevious:
            return at(row - 1);
        case MoveDown:
        case MoveNext:
            return at(row + 1);
        case MovePageUp:
            return at(row - RowsPerPage());
        case MovePageDown:
            return at(row + RowsPerPage());
        case MoveHome:
            return at(0);
        case MoveEnd:
            return at(last);
        case MoveLeft:
            // An expanded node collapses; otherwise the parent is next.
            if (isExpanded(current)) {
                RunGuarded(this, [&] { collapse(current); });
                return current;
            }
            return current.parent().isValid() ? current.parent() : current;
        case MoveRight:
            // A collapsed node expands; an expanded one leads to its first child.
            if (model_->rowCount(current) == 0) return current;
            if (!isExpanded(current)) {
                RunGuarded(this, [&] { expand(current); });
                return current;
            }
            // Children follow their parent directly in row order, so the first one shown is the
            // next row.
            return at(row + 1);
    }
    return current;
}

QItemSelectionModel::SelectionFlags TTreeView::selectionCommand(const QModelIndex& index,
                                                                const QEvent* event) const {
    // The node the user goes to is selected; nothing ever leaves the tree without one.
    if (!index.isValid()) return QItemSelectionModel::NoUpdate;
    if (event != nullptr &&
        (event->type() == QEvent::MouseMove || event->type() == QEvent::MouseButtonRelease))
        return QItemSelectionModel::NoUpdate;
    return QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
}

void TTreeView::keyboardSearch(const QString& search) {
    const std::size_t count = expansion_.RowCount();
    if (count == 0 || search.isEmpty() || model_ == nullptr) return;
    // Letters typed in quick succession make one text; after a pause a new one begins.
    const bool continues =
        typedAt_.isValid() && typedAt_.elapsed() < QApplication::keyboardInputInterval();
    typed_ = continues ? typed_ + search : search;
    typedAt_.start();
    const QModelIndex current = currentIndex();
    const std::int64_t at = current.isValid() ? expansion_.RowOf(NodeOf(current)) : -1;
    // A text grown by a letter may still fit the current row; a new text, or one letter typed
    // again and again, goes on to the next row so begun.
    QString text = typed_;
    const bool repeated = text.size() > 1 && text.count(text.front()) == text.size();
    if (repeated) text = text.left(1);
    // With row 7 current, a new "a" looks from row 8; "ab" typed on looks from 7, so a fitting row
    // stays; "aa" is searched as "a" from 8 again.
    const std::size_t start =
        at < 0 ? 0 : static_cast<std::size_t>(at) + (continues && !repeated ? 0 : 1);
    // Wraps round past the last row and tries each row once; for a new text the current row comes
    // last. When nothing fits, the current node stays.
    for (std::size_t i = 0; i < count; ++i) {
        const QModelIndex index = IndexOfRow((start + i) % count);
        if (index.data().toString().startsWith(text, Qt::CaseInsensitive)) {
            setCurrentIndex(index);
            return;
        }
    }
}

// Only the row under the rectangle's top left corner counts, which suits a tree with a single
// selected row.
void TTreeView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) {
    const QModelIndex index = indexAt(rect.topLeft());
    if (index.isValid() && selectionModel() != nullptr) selectionModel()->select(index, command);
}

QRegion TTreeView::visualRegionForSelection(const QItemSelection& selection) const {
    QRegion region;
    for (const QModelIndex& index : selection.indexes()) {
        const QRect rect = visualRect(index);
        // The whole row: the highlight's old place may have been wider.
        if (rect.isValid()) region += QRect(0, rect.top(), viewport()->width(), rect.height());
    }
    return region;
}

void TTreeView::focusInEvent(QFocusEvent* event) {
    // With no current index the base class takes one from moveCursor and sets it without selecting
    // it, so currentIndex is read after this call.
    QAbstractItemView::focusInEvent(event);
    // Given the focus without a selection, the tree makes its first visible node current; the
    // node it shows as current is the selected one.
    const QModelIndex current = currentIndex();
    if (current.isValid() && selectionModel() != nullptr && !selectionModel()->isSelected(current))
        selectionModel()->select(current, selectionCommand(current, nullptr));
}

// ---- input ----

bool TTreeView::OnExpandBox(const QPoint& point, QModelIndex* index) const {
    const QModelIndex at = indexAt(point);
    if (!at.isValid() || model_->rowCount(at) == 0) return false;
    const int left = ItemLeft(NodeOf(at)) - horizontalOffset();
    // The box answers over its whole column and the full height of the row, not just the drawn
    // square: for an unscrolled item at depth 1, x from 19 to 37. The index is written only on a
    // hit.
    if (point.x() < left - kIndentation || point.x() >= left) return false;
    *index = at;
    return true;
}

void TTreeView::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        emit CopyRequested();
        event->accept();
        return;
    }
    const QModelIndex current = currentIndex();
    switch (event->key()) {
        case Qt::Key_Plus:
            RunGuarded(this, [&] { expand(current); });
            break;
        case Qt::Key_Minus:
            RunGuarded(this, [&] { collapse(current); });
            break;
        case Qt::Key_Asterisk:
            RunGuarded(this, [&] { expandRecursively(current); });
            break;
        case Qt::Key_Backspace:
            // To the parent, open or not, as a tree control goes.
            if (current.parent().isValid()) setCurrentIndex(current.parent());
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // As a double click: the node opens, or closes when open.
            RunGuarded(this, [&] { isExpanded(current) ? collapse(current) : expand(current); });
            break;
        default:
            // Arrow and page keys come back from here through moveCursor, typed letters through
            // keyboardSearch.
            QAbstractItemView::keyPressEvent(event);
            return;
    }
    event->accept();
}

void TTreeView::mousePressEvent(QMouseEvent* event) {
    // A right press does not reach the base class, so asking for the menu leaves the selection as
    // it is.
    if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    const QPoint point = event->position().toPoint();
    QModelIndex box;
    if (event->button() == Qt::LeftButton && OnExpandBox(point, &box)) {
        // Returning before the base class keeps the current node in place when a box is clicked,
        // unless the collapse hides it.
        RunGuarded(this, [&] { isExpanded(box) ? collapse(box) : expand(box); });
        event->accept();
        return;
    }
    if (!indexAt(point).isValid()) {
        // Blank space takes the focus and keeps the selection.
        setFocus(Qt::MouseFocusReason);
        event->accept();
        return;
    }
    QAbstractItemView::mousePressEvent(event);
}

void TTreeView::mouseMoveEvent(QMouseEvent* event) {
    // Dragging with a button down neither selects nor moves the current node.
    if (event->buttons() != Qt::NoButton) {
        event->accept();
        return;
    }
    QAbstractItemView::mouseMoveEvent(event);
}

void TTreeView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    QAbstractItemView::mouseReleaseEvent(event);
}

void TTreeView::mouseDoubleClickEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    QModelIndex index;
    if (event->button() != Qt::LeftButton || OnExpandBox(point, &index) ||
        !indexAt(point).isValid()) {
        // The second of two quick clicks arrives as a double click, not as a press. Handing it on
        // lets every quick click on a box open or close it in turn.
        mousePressEvent(event);
        return;
    }
    QAbstractItemView::mouseDoubleClickEvent(event);
    // OnExpandBox left index empty, and whoever handled the base class's signal may have changed
    // the rows, so the node is looked up now.
    index = indexAt(point);
    if (index.isValid() && model_->rowCount(index) > 0)
        RunGuarded(this, [&] { isExpanded(index) ? collapse(index) : expand(index); });
}

void TTreeView::contextMenuEvent(QContextMenuEvent* event) {
    emit ContextMenuRequested(event->globalPos());
    event->accept();
}

// ---- painting ----

void TTreeView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    if (model_ == nullptr || model_->Rebuilding() || !expansion_.Ready()) return;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QStyle::State base = option.state;
    const QModelIndex current = currentIndex();
    const std::size_t count = expansion_.RowCount();
    const std::size_t top = TopRow();
    // One row beyond the whole ones fills the strip at the bottom: 250 pixels at 20 a row hold 12
    // whole rows and half of a thirteenth.
    const std::size_t end = std::min(count, top + static_cast<std::size_t>(RowsPerPage()) + 1);
    const int x0 = -horizontalOffset();
    // Without the focus a selected row is painted as any other: the highlight's colours alone
    // would leave its picture tinted as selected.
    const bool focused = hasFocus() && isActiveWindow();
    const bool selectionShown = focused || selectionShownWithoutFocus_;
    for (std::size_t row = top; row < end; ++row) {
        const NodeId node = expansion_.NodeAt(row);
        const QModelIndex index = model_->IndexOf(node);
        const int y = static_cast<int>(row - top) * rowHeight_;
        const int left = x0 + ItemLeft(node);
        drawBranches(&painter, QRect(x0, y, left - x0, rowHeight_), index);
        // The one option serves all rows, so the state starts from the base each time; otherwise a
        // selected row's flags would pass to the rows after it.
        option.state = base;
        if (selectionShown && selectionModel()->isSelected(index))
            option.state |= QStyle::State_Selected;
        if (index == current && focused) option.state |= QStyle::State_HasFocus;
        QAbstractItemDelegate* delegate = itemDelegateForIndex(index);
        option.rect = QRect(left, y, delegate->sizeHint(option, index).width(), rowHeight_);
        delegate->paint(&painter, option, index);
    }
}

// The rectangle runs from the content's left edge to the item, one column for each level and one
// more. At depth 1, unscrolled, it covers 0 to 37: the item's own line stands at x = 28, its
// parent's at x = 9.
void TTreeView::drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const {
    const int step = kIndentation;
    const int midY = rect.top() + rect.height() / 2;
    QPen dotted(palette().color(QPalette::Dark));
    dotted.setStyle(Qt::DotLine);
    // The delegate paints the row with the same painter next, so the pen is put back at the end.
    painter->save();
    painter->setPen(dotted);

    // From the item's own column leftwards: its connector, then each ancestor's line.
    const int ownLeft = rect.right() + 1 - step;
    const int ownX = ownLeft + step / 2;
    const bool hasNext = index.sibling(index.row() + 1, 0).isValid();
    const bool isFirstTop = !index.parent().isValid() && index.row() == 0;
    // The line starts at the middle for the very first top node, which has nothing above to join,
    // and ends at the middle for a last sibling, which has nothing below.
    painter->drawLine(ownX, isFirstTop ? midY : rect.top(), ownX, hasNext ? rect.bottom() : midY);
    painter->drawLine(ownX, midY, ownLeft + step - 2, midY);
    int x = ownX - step;
    for (QModelIndex a = index.parent(); a.isValid() && x > rect.left();
         a = a.parent(), x -= step) {
        // An ancestor's line passes through this row only if a later sibling of that ancestor
        // waits further down.
        if (a.sibling(a.row() + 1, 0).isValid()) painter->drawLine(x, rect.top(), x, rect.bottom());
    }

    if (model()->hasChildren(index)) {
        const QRect box(ownX - 4, midY - 4, 8, 8);
        painter->setPen(palette().color(QPalette::Dark));
        // Drawn after the lines and filled, so that the dotted lines do not show through the box.
        painter->fillRect(box, palette().color(QPalette::Base));
        painter->drawRect(box);
        painter->setPen(palette().color(QPalette::Text));
        painter->drawLine(box.left() + 2, midY, box.right() - 2, midY);
        // The stroke across is there for every node with children; this upright one turns the
        // minus into a plus while the node is closed.
        if (!isExpanded(index)) painter->drawLine(ownX, box.top() + 2, ownX, box.bottom() - 2);
    }
    painter->restore();
}
