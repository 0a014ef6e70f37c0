#pragma once
// Paints a tree row: the caption as any item view does, and after a field's, an index's or a
// procedure's caption its description (and a field's type and length) in a lighter colour,
// after the caption's text without its trailing blanks (captions keep the file's padding).
// The caption's text, its measured width and what the model gives stay the caption alone; the
// annotation is only painted, cut at the tree's right edge, never over the caption.

#include <QRect>
#include <QString>
#include <QStyledItemDelegate>

class TTreeItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
  public:
    explicit TTreeItemDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

    // The annotation as it is painted for the item at option.rect: its text, cut with an
    // ellipsis to the room left in the view, and where it goes. Empty text when the node has
    // none or no room is left.
    struct Annotation {
        QString text;
        QRect rect;
    };
    Annotation AnnotationFor(const QStyleOptionViewItem& option, const QModelIndex& index) const;
    // The annotation in full, before any cut, as the model gives it (TreeRoles::Annotation).
    static QString AnnotationText(const QModelIndex& index);
    // A cut annotation shows whole in the row's tooltip.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
};
