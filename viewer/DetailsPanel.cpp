#include "DetailsPanel.h"

#include <QPainter>
#include <algorithm>
#include <array>

#include "Bevel.h"
#include "Cp1251Qt.h"
#include "model/dd_entry.h"
#include "view/panel_text.h"

namespace {

struct Geometry {
    int left, top, width, height;
};
constexpr std::array<Geometry, 6> kLabels = {{{4, 5, 77, 13},
                                              {4, 24, 77, 13},
                                              {4, 43, 77, 13},
                                              {299, 6, 77, 13},
                                              {299, 24, 77, 13},
                                              {299, 43, 77, 13}}};
constexpr std::array<Geometry, 6> kValues = {{{84, 5, 209, 17},
                                              {84, 24, 209, 17},
                                              {84, 43, 209, 17},
                                              {379, 5, 209, 17},
                                              {379, 24, 209, 17},
                                              {379, 43, 209, 17}}};

QLabel* MakeLabel(QWidget* parent, const Geometry& g, bool sunken) {
    auto* label = new QLabel(parent);
    label->setGeometry(g.left, g.top, g.width, g.height);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    if (sunken) {
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        label->setLineWidth(1);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        label->setFocusPolicy(Qt::NoFocus);
    }
    return label;
}

// A tooltip taller than this would not fit on a screen.
constexpr std::size_t kTipLines = 60;

}  // namespace

TDetailsPanel::TDetailsPanel(QWidget* parent) : QFrame(parent) {
    setFixedHeight(66);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);
    for (std::size_t i = 0; i < 6; ++i) {
        captions_[i] = MakeLabel(this, kLabels[i], false);
        captions_[i]->setObjectName(QStringLiteral("Label%1").arg(i + 1));
        values_[i] = MakeLabel(this, kValues[i], true);
        values_[i]->setObjectName(QStringLiteral("StaticText%1").arg(i + 1));
    }
    Label1 = captions_[0], Label2 = captions_[1], Label3 = captions_[2];
    Label4 = captions_[3], Label5 = captions_[4], Label6 = captions_[5];
    StaticText1 = values_[0], StaticText2 = values_[1], StaticText3 = values_[2];
    StaticText4 = values_[3], StaticText5 = values_[4], StaticText6 = values_[5];
}

void TDetailsPanel::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    // A sunken frame inside a raised one.
    QPainter painter(this);
    DrawBevel(painter, palette(), rect(), BevelKind::Raised);
    DrawBevel(painter, palette(), rect().adjusted(1, 1, -1, -1), BevelKind::Lowered);
}

void TDetailsPanel::ClearTexts() {
    for (QLabel* value : values_) {
        value->clear();
        value->setToolTip(QString());
    }
    for (QLabel* caption : captions_) caption->clear();
    setToolTip(QString());
}

void TDetailsPanel::ShowConfiguration(const QString& tip) {
    setToolTip(tip);
    for (QLabel* value : values_)
        if (value->toolTip().isEmpty()) value->setToolTip(tip);
}

QString TDetailsPanel::ValueText(const orvalen::TDDEntry& e, std::size_t pair) {
    const orvalen::TDDKindInfo& info = e.Info();
    if (pair == 0 || pair > info.fieldCount) return {};
    const orvalen::TDDFieldInfo& field = info.fields[pair - 1];
    const std::string_view bytes = e.Raw(static_cast<orvalen::TDDEntry::Slot>(pair - 1));
    return FromCp1251(orvalen::LowerAscii(field.firstLineShown ? orvalen::OneLine(bytes) : bytes));
}

void TDetailsPanel::ShowOldValues(const orvalen::TDDEntry& entry,
                                  const orvalen::TDDEntry& oldEntry) {
    if (entry.Kind != oldEntry.Kind) return;
    for (std::size_t pair = 1; pair < values_.size(); ++pair) {
        const QString now = ValueText(entry, pair);
        const QString before = ValueText(oldEntry, pair);
        // Compared as the comparison does: padding is no change.
        if (now.trimmed() == before.trimmed()) continue;
        values_[pair]->setText(
            QStringLiteral("%1  \u2190 %2").arg(now.trimmed(), before.trimmed()));
        values_[pair]->setToolTip(
            QStringLiteral("Было: %1\nСтало: %2").arg(before.trimmed(), now.trimmed()));
    }
}

void TDetailsPanel::ShowRemoved(const QString& otherPath) {
    values_[0]->setText(QStringLiteral("%1 \u2014 Удалено").arg(values_[0]->text()));
    values_[0]->setToolTip(QStringLiteral("Только в %1").arg(otherPath));
}

void TDetailsPanel::ShowEntry(const orvalen::TDDEntry& e) {
    const orvalen::TDDKindInfo& info = e.Info();
    // Pair 1 names the kind (the header shows its description there); the kind's fields
    // follow in line order, as many as there are.
    captions_[0]->setText(QStringLiteral("Вид объекта:"));
    values_[0]->setText(info.noun != nullptr ? QString::fromUtf8(info.noun)
                                             : FromCp1251(e.Descr()));
    for (std::size_t pair = 1; pair < captions_.size(); ++pair) {
        QString caption, value, tip;
        if (pair <= info.fieldCount) {
            const orvalen::TDDFieldInfo& field = info.fields[pair - 1];
            const std::string_view bytes = e.Raw(static_cast<orvalen::TDDEntry::Slot>(pair - 1));
            caption = QString::fromUtf8(field.caption);
            // A source over several lines: its text on one line, and whole in the tooltip.
            value = FromCp1251(
                orvalen::LowerAscii(field.firstLineShown ? orvalen::OneLine(bytes) : bytes));
            if (field.firstLineShown)
                tip = FromCp1251(orvalen::LowerAscii(orvalen::FirstLines(bytes, kTipLines)));
            // A table's description holds 30 characters; its full name, where the file has
            // one, shows whole in the tooltip.
            if (e.Kind == orvalen::dkTable && pair - 1 == orvalen::TDDEntry::kDescrSlot)
                tip = FromCp1251(e.FullName());
        }
        captions_[pair]->setText(caption);
        values_[pair]->setText(value);
        values_[pair]->setToolTip(tip);
    }
}
