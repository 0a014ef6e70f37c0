#pragma once
// Paints a tree row: the caption as any item view does, and after a field's, an index's or a
// procedure's caption its description (and a field's type and length) in a lighter colour,
// after the caption's text without its trailing blanks (captions keep the file's padding).
// The caption's text, its measured width and what the model gives stay the caption alone; the
// annotation is only painted, cut at the tree's right edge, never over the caption.
// While the tree is compared with another dictionary, every row begins with a square for its
// mark (TreeRoles::ChangeMark), filled with the mark's colour, before the picture: it stands
// where the row begins, so a narrow tree cuts the caption before it, and its own colours read
// alike on a selected row and on the tree's background. A ghost node (an entry only the other
// dictionary has) shows its caption greyed and struck through, on a selected row too.

#include <QColor>
#include <QPalette>
#include <QRect>
#include <QString>
#include <QStyledItemDelegate>

class TTreeItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
  public:
    explicit TTreeItemDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The room the mark's square takes before the item, 0 while there is no comparison.
    static int MarkWidth(const QStyleOptionViewItem& option, const QModelIndex& index);
    // The mark's glyph and colour for TreeRoles::ChangeMark bits; an empty glyph for none.
    struct MarkLook {
        QString glyph;
        QColor fill;
    };
    static MarkLook LookOf(int mark);
    static bool IsGhost(const QModelIndex& index);
    // The colour of a ghost's caption on the tree's background, or on a selected row.
    static QColor GhostText(const QPalette& palette, QPalette::ColorGroup group, bool selected);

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

  protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

  private:
    // A line through a ghost's caption, painted as item.
    void StrikeCaption(QPainter* painter, const QStyleOptionViewItem& item,
                       const QModelIndex& index) const;
};
