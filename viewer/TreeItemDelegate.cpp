#include "TreeItemDelegate.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

#include "TreeRoles.h"

TTreeItemDelegate::TTreeItemDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

QString TTreeItemDelegate::AnnotationText(const QModelIndex& index) {
    return index.data(TreeRoles::Annotation).toString();
}

namespace {

// The width of the caption's trailing blanks, which the item's width includes.
int TrailingBlanksWidth(const QFontMetrics& metrics, const QString& caption) {
    qsizetype end = caption.size();
    while (end > 0 && caption[end - 1].unicode() <= 32) --end;
    if (end == caption.size()) return 0;
    return metrics.horizontalAdvance(caption) - metrics.horizontalAdvance(caption.left(end));
}

}  // namespace

TTreeItemDelegate::Annotation TTreeItemDelegate::AnnotationFor(const QStyleOptionViewItem& option,
                                                               const QModelIndex& index) const {
    const QString full = AnnotationText(index);
    if (full.isEmpty()) return {};
    // The view's visible area ends the room: the tree never scrolls for an annotation.
    int right = option.rect.right();
    if (const auto* area = qobject_cast<const QAbstractScrollArea*>(option.widget))
        right = area->viewport()->width() - 1;
    else if (option.widget != nullptr)
        right = option.widget->width() - 1;
    const QFontMetrics metrics(option.font);
    // At least two blanks after the caption, then on to the next stop of a grid of eight
    // digits, so that the annotations of names of about one length stand in one column.
    const int stop = std::max(1, 8 * metrics.horizontalAdvance(QLatin1Char('0')));
    const int captionEnd =
        option.rect.width() - TrailingBlanksWidth(metrics, index.data(Qt::DisplayRole).toString());
    const int offset = captionEnd + metrics.horizontalAdvance(QStringLiteral("  "));
    const int left = option.rect.left() + (offset + stop - 1) / stop * stop;
    const int room = right - left + 1;
    if (room <= 0) return {};
    const QString text = metrics.elidedText(full, Qt::ElideRight, room);
    if (text.isEmpty()) return {};
    return {text, QRect(left, option.rect.top(),
                        std::min(room, metrics.horizontalAdvance(text) + 1), option.rect.height())};
}

bool TTreeItemDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                  const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const QString full = AnnotationText(index);
    if (!full.isEmpty() && AnnotationFor(option, index).text != full) {
        QToolTip::showText(event->globalPos(), full, view);
        return true;
    }
    QToolTip::hideText();
    event->ignore();
    return true;  // no tooltip of the caption's own
}

void TTreeItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    QStyledItemDelegate::paint(painter, option, index);
    const Annotation annotation = AnnotationFor(option, index);
    if (annotation.text.isEmpty()) return;
    painter->save();
    painter->setFont(option.font);
    // Beside the item, on the tree's own background whether or not the row is selected: the
    // colour of hints, lighter than the captions' text.
    painter->setPen(option.palette.color(QPalette::PlaceholderText));
    painter->setClipRect(annotation.rect);
    painter->drawText(annotation.rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      annotation.text);
    painter->restore();
}
