#pragma once
// The dictionary tree: dotted lines and expand boxes; a right click opens the context menu
// without moving the selection. The rows shown are kept by the core's TreeExpansion, not a Qt
// item per row, so that a whole dictionary of a million nodes expands and collapses at once
// and running short of memory meanwhile is reported. The node shown as selected is always the
// current one, and the tree never drops its selection for a click on blank space.

#include <QAbstractItemView>
#include <QElapsedTimer>
#include <QFont>
#include <array>

#include "view/dd_expansion.h"
#include "view/width_counts.h"

class DictTreeModel;

class TTreeView : public QAbstractItemView {
    Q_OBJECT
  public:
    explicit TTreeView(QWidget* parent = nullptr);

    void setModel(QAbstractItemModel* model) override;  // a DictTreeModel
    // The find bar shows its match in the tree while the bar has the focus.
    void SetSelectionShownWithoutFocus(bool shown);

    // Takes the model's tree after a rebuild, every node collapsed. Throws std::bad_alloc.
    void Rebuild();
    // While a reload reads its file: the tree order let go, what is expanded and shown kept;
    // nothing may be painted or asked until RestoreOrder(), which throws std::bad_alloc.
    void ReleaseOrder() noexcept { expansion_.ReleaseOrder(); }
    void RestoreOrder() { expansion_.RestoreOrder(); }

    // Expansion. Those that change the rows may throw std::bad_alloc, leaving them as they were.
    bool isExpanded(const QModelIndex& index) const;
    void expand(const QModelIndex& index);
    void collapse(const QModelIndex& index);
    void expandRecursively(const QModelIndex& index);    // the node and all beneath it
    void collapseRecursively(const QModelIndex& index);  // the node and all beneath it
    void expandAll();
    void collapseAll();
    std::size_t VisibleRowCount() const { return expansion_.RowCount(); }
    // Only the nodes kept (by node, not 0) shown; empty shows them all again. Throws
    // std::bad_alloc, leaving the rows as they were.
    void SetKept(const std::vector<std::uint8_t>& keptByNode);
    bool Filtered() const { return expansion_.Filtered(); }
    // The nodes the model shows beyond its tree's (DictTreeModel::Extra()) among the rows, each
    // collapsed, or none again (the current node then one of the tree's); what is expanded,
    // kept and current stays. Throws std::bad_alloc, leaving the rows as they were.
    void SetExtraNodes(const orvalen::ExtraNodes* extra);
    // No rows until the model's next reset, the extra nodes forgotten with them.
    void ForgetExtraNodes() noexcept;
    // The rows counted, measured and painted again: the rows shown or what the model gives
    // for them changed.
    void Relayout();
    int RowHeight() const { return rowHeight_; }

    QModelIndex indexAt(const QPoint& point) const override;
    QRect visualRect(const QModelIndex& index) const override;
    // Expands the collapsed ancestors first, as a tree shows a node it is asked to.
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    void reset() override;
    // The next row shown whose caption begins with what was typed, as a tree control goes.
    void keyboardSearch(const QString& search) override;

  signals:
    void ContextMenuRequested(const QPoint& globalPos);
    void CopyRequested();
    // A node opened or closed (with all beneath it when subtree is set), by whoever asked.
    void ExpansionChanged(const QModelIndex& index, bool subtree);

  protected:
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex& index) const override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event) const override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;

    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const;

  private:
    orvalen::NodeId NodeOf(const QModelIndex& index) const;
    QModelIndex IndexOfRow(std::size_t row) const;
    int Depth(orvalen::NodeId node) const;
    int ItemLeft(orvalen::NodeId node) const;  // in content coordinates
    int RowsPerPage() const;
    std::size_t TopRow() const;
    // Runs a change of the rows, reporting a failure in the error box; then lays out again.
    template <typename Change>
    bool ChangeRows(orvalen::NodeId node, Change&& change);  // whether the rows changed
    // The widths of the rows shown, kept as rows come and go, so that the horizontal scroll
    // bar's range is that of every row shown, not only of those in view, without measuring
    // them all on each change.
    int RowWidth(orvalen::NodeId node, int depth) const;  // in content coordinates
    void CountRows(std::size_t first, std::size_t end, bool add);
    void MeasureRows();  // all of them again, after a change of font
    // A collapse that hid the current node moves the selection to the collapsed node.
    void KeepCurrentShown(const QModelIndex& collapsed);
    bool OnExpandBox(const QPoint& point, QModelIndex* index) const;

    DictTreeModel* model_ = nullptr;
    orvalen::TreeExpansion expansion_;
    int rowHeight_ = 18;
    int contentWidth_ = 0;
    orvalen::WidthCounts widths_;
    std::array<int, 256> advances_{};         // of each Windows-1251 byte in the tree's font
    std::array<int, 256> loweredAdvances_{};  // of the same byte with Latin capitals lowered
    int itemExtra_ = 0;                       // what an item adds to its caption's width
    QFont measuredFont_;
    bool measured_ = false;
    bool selectionShownWithoutFocus_ = false;
    QString typed_;          // what keyboardSearch goes by
    QElapsedTimer typedAt_;  // since the last letter of it
};
