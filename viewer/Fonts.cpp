/*
 * Builds each font through one helper from an ordered list of families, of which Qt takes the
 * first it finds installed.
 */
#include "Fonts.h"

#include <QStringList>

namespace {

// The list must not be empty, as its first family is read unchecked; hint guides Qt when no family
// matches.
QFont Make(const QStringList& families, int points, QFont::StyleHint hint) {
    QFont font(families.constFirst());
    font.setFamilies(families);
    font.setPointSize(points);
    font.setStyleHint(hint);
    return font;
}

}  // namespace

QFont WindowFont() {
    return Make({QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"),
                 QStringLiteral("DejaVu Sans")},
                8, QFont::SansSerif);
}

QFont PaneFont() {
    return Make({QStringLiteral("Courier New"), QStringLiteral("Liberation Mono"),
                 QStringLiteral("DejaVu Sans Mono")},
                9, QFont::TypeWriter);
}

QFont TitleFont() {
    QFont font = Make({QStringLiteral("Arial Black"), QStringLiteral("Liberation Sans"),
                       QStringLiteral("DejaVu Sans")},
                      11, QFont::SansSerif);
    font.setWeight(QFont::Black);
    return font;
}
