#include "TreeItemDelegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>
#include <algorithm>

#include "TreeRoles.h"
#include "compare/dd_compare_marks.h"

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

int TTreeItemDelegate::MarkWidth(const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (!index.data(TreeRoles::ChangeMark).isValid()) return 0;
    return QFontMetrics(option.font).height() + 3;
}

TTreeItemDelegate::MarkLook TTreeItemDelegate::LookOf(int mark) {
    using M = orvalen::ComparisonMarks;
    switch (mark & M::kOwnMask) {
        case M::kAdded:
            return {QStringLiteral("+"), QColor(0x2e, 0x7d, 0x32)};
        case M::kChanged:
            return {QStringLiteral("~"), QColor(0xd8, 0x5c, 0x00)};
        case M::kRenumbered:
            return {QStringLiteral(">"), QColor(0x7b, 0x1f, 0xa2)};
        default:
            break;
    }
    if ((mark & M::kRemoved) != 0) return {QStringLiteral("\u2212"), QColor(0xc6, 0x28, 0x28)};
    if ((mark & M::kHoldsChanges) != 0) return {QStringLiteral("\u2022"), QColor(0x75, 0x75, 0x75)};
    return {};
}

bool TTreeItemDelegate::IsGhost(const QModelIndex& index) {
    const QVariant mark = index.data(TreeRoles::ChangeMark);
    return mark.isValid() && (mark.toInt() & orvalen::ComparisonMarks::kRemoved) != 0;
}

namespace {

QColor Between(const QColor& from, const QColor& to, int percentOfTo) {
    const auto mix = [&](int a, int b) {
        return (a * (100 - percentOfTo) + b * percentOfTo) / 100;
    };
    return QColor(mix(from.red(), to.red()), mix(from.green(), to.green()),
                  mix(from.blue(), to.blue()));
}

}  // namespace

QColor TTreeItemDelegate::GhostText(const QPalette& palette, QPalette::ColorGroup group,
                                    bool selected) {
    // Halfway to the background: grey on the tree, and still light on a selected row.
    if (selected)
        return Between(palette.color(group, QPalette::HighlightedText),
                       palette.color(group, QPalette::Highlight), 30);
    return Between(palette.color(group, QPalette::Text), palette.color(group, QPalette::Base), 50);
}

void TTreeItemDelegate::initStyleOption(QStyleOptionViewItem* option,
                                        const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    if (!IsGhost(index)) return;
    const QPalette given = option->palette;
    for (const QPalette::ColorGroup group :
         {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        option->palette.setColor(group, QPalette::Text, GhostText(given, group, false));
        option->palette.setColor(group, QPalette::HighlightedText, GhostText(given, group, true));
    }
}

void TTreeItemDelegate::StrikeCaption(QPainter* painter, const QStyleOptionViewItem& given,
                                      const QModelIndex& index) const {
    // Through the caption's text, not the blanks that pad it to its column.
    QStyleOptionViewItem option = given;
    initStyleOption(&option, index);
    QString text = option.text;
    while (!text.isEmpty() && text.back().unicode() <= 32) text.chop(1);
    if (text.isEmpty()) return;
    const QWidget* widget = option.widget;
    QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &option, widget);
    const QFontMetrics metrics(option.font);
    const int left =
        textRect.left() + style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const int right = std::min(textRect.right(), left + metrics.horizontalAdvance(text) - 1);
    const int baseline =
        textRect.top() + (textRect.height() - metrics.height()) / 2 + metrics.ascent();
    const int y = baseline - metrics.strikeOutPos();
    if (right <= left) return;
    const bool selected = (option.state & QStyle::State_Selected) != 0;
    const QPalette::ColorGroup group =
        (option.state & QStyle::State_Active) != 0 ? QPalette::Active : QPalette::Inactive;
    painter->save();
    painter->setPen(
        QPen(option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text),
             std::max(1, metrics.lineWidth())));
    painter->drawLine(left, y, right, y);
    painter->restore();
}

QSize TTreeItemDelegate::sizeHint(const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.rwidth() += MarkWidth(option, index);
    return size;
}

TTreeItemDelegate::Annotation TTreeItemDelegate::AnnotationFor(const QStyleOptionViewItem& given,
                                                               const QModelIndex& index) const {
    const QString full = AnnotationText(index);
    if (full.isEmpty()) return {};
    QStyleOptionViewItem option = given;  // the item after its mark
    option.rect.setLeft(option.rect.left() + MarkWidth(given, index));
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
    const QString fullName = index.data(TreeRoles::FullNameTip).toString();
    if (!fullName.isEmpty()) {
        QToolTip::showText(event->globalPos(), fullName, view);
        return true;
    }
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
    const int markWidth = MarkWidth(option, index);
    if (markWidth == 0) {
        QStyledItemDelegate::paint(painter, option, index);
    } else {
        QStyleOptionViewItem item = option;
        item.rect.setLeft(option.rect.left() + markWidth);
        QStyledItemDelegate::paint(painter, item, index);
        if (IsGhost(index)) StrikeCaption(painter, item, index);
        const MarkLook look = LookOf(index.data(TreeRoles::ChangeMark).toInt());
        if (!look.glyph.isEmpty()) {
            const int side = std::min(option.rect.height() - 2, markWidth - 3);
            const QRect square(option.rect.left() + 1,
                               option.rect.top() + (option.rect.height() - side) / 2, side, side);
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(Qt::NoPen);
            painter->setBrush(look.fill);
            painter->drawRoundedRect(square, 3, 3);
            QFont bold = option.font;
            bold.setBold(true);
            painter->setFont(bold);
            painter->setPen(Qt::white);
            painter->drawText(square, Qt::AlignCenter, look.glyph);
            painter->restore();
        }
    }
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
