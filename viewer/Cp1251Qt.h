#pragma once
// Dictionary text (Windows-1251 bytes) to QString through the core's decoder.

#include <QString>
#include <string_view>

#include "base/cp1251.h"

inline QString FromCp1251(std::string_view bytes) {
    QString text(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
    QChar* out = text.data();
    for (std::size_t i = 0; i < bytes.size(); ++i)
        out[i] = QChar(orvalen::Cp1251ToUnicode(static_cast<unsigned char>(bytes[i])));
    return text;
}

inline std::string ToCp1251(const QString& text) {
    return orvalen::Utf8ToCp1251(text.toUtf8().toStdString());
}
