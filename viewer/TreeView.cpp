#include "TreeView.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

TTreeView::TTreeView(QWidget* parent) : QTreeView(parent) {
    setHeaderHidden(true);
    setUniformRowHeights(true);
    setIndentation(19);
    setRootIsDecorated(true);
    setItemsExpandable(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setAnimated(false);
    setExpandsOnDoubleClick(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Measuring a thousand rows on each expand of a group of thousands of tables is felt.
    header()->setResizeContentsPrecision(200);
    header()->setStretchLastSection(false);
    SetSelectionShownWithoutFocus(false);
}

void TTreeView::SetSelectionShownWithoutFocus(bool shown) {
    // Normally the selection is not shown while the tree lacks the focus.
    QPalette p = palette();
    p.setColor(QPalette::Inactive, QPalette::Highlight,
               p.color(QPalette::Active, shown ? QPalette::Highlight : QPalette::Base));
    p.setColor(QPalette::Inactive, QPalette::HighlightedText,
               p.color(QPalette::Active, shown ? QPalette::HighlightedText : QPalette::Text));
    setPalette(p);
}

void TTreeView::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        emit CopyRequested();
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void TTreeView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    QTreeView::mousePressEvent(event);
}

void TTreeView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    QTreeView::mouseReleaseEvent(event);
}

void TTreeView::contextMenuEvent(QContextMenuEvent* event) {
    emit ContextMenuRequested(event->globalPos());
    event->accept();
}

void TTreeView::drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const {
    const int step = indentation();
    const int midY = rect.top() + rect.height() / 2;
    QPen dotted(palette().color(QPalette::Dark));
    dotted.setStyle(Qt::DotLine);
    painter->save();
    painter->setPen(dotted);

    // From the item's own column leftwards: its connector, then each ancestor's line.
    const int ownLeft = rect.right() + 1 - step;
    const int ownX = ownLeft + step / 2;
    const bool hasNext = index.sibling(index.row() + 1, 0).isValid();
    const bool isFirstTop = !index.parent().isValid() && index.row() == 0;
    painter->drawLine(ownX, isFirstTop ? midY : rect.top(), ownX, hasNext ? rect.bottom() : midY);
    painter->drawLine(ownX, midY, ownLeft + step - 2, midY);
    int x = ownX - step;
    for (QModelIndex a = index.parent(); a.isValid() && x > rect.left();
         a = a.parent(), x -= step) {
        if (a.sibling(a.row() + 1, 0).isValid()) painter->drawLine(x, rect.top(), x, rect.bottom());
    }

    if (model()->hasChildren(index)) {
        const QRect box(ownX - 4, midY - 4, 8, 8);
        painter->setPen(palette().color(QPalette::Dark));
        painter->fillRect(box, palette().color(QPalette::Base));
        painter->drawRect(box);
        painter->setPen(palette().color(QPalette::Text));
        painter->drawLine(box.left() + 2, midY, box.right() - 2, midY);
        if (!isExpanded(index)) painter->drawLine(ownX, box.top() + 2, ownX, box.bottom() - 2);
    }
    painter->restore();
}
