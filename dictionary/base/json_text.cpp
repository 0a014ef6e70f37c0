#include "base/json_text.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "base/cp1251.h"
#include "base/text_sink.h"
#include "base/utf8_out.h"

namespace orvalen {
namespace {

// One character, escaped where JSON or a reader's terminal needs it; false when it goes
// through as it is.
bool AppendEscape(char32_t c, TextSink& out) {
    static constexpr char kHex[] = "0123456789abcdef";
    switch (c) {
        case U'"':
            out += "\\\"";
            return true;
        case U'\\':
            out += "\\\\";
            return true;
        case U'\n':
            out += "\\n";
            return true;
        case U'\r':
            out += "\\r";
            return true;
        case U'\t':
            out += "\\t";
            return true;
        default:
            break;
    }
    if (c >= 0x20 && !(c >= 0x7F && c <= 0x9F)) return false;
    out += "\\u00";
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
    return true;
}

// The length of the well-formed UTF-8 sequence at the start of text (0 when there is none),
// and the character it encodes.
std::size_t Utf8Sequence(std::string_view text, char32_t& c) {
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80) {
        c = lead;
        return 1;
    }
    const std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                               : lead >= 0xE0 && lead <= 0xEF ? 3
                               : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                              : 0;
    if (length == 0 || length > text.size()) return 0;
    c = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[k]);
        if ((next & 0xC0) != 0x80) return 0;
        c = (c << 6) | (next & 0x3F);
    }
    const auto second = static_cast<unsigned char>(text[1]);
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) ||
        (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F))
        return 0;
    return length;
}

// The bytes whose characters AppendEscape escapes: the C0 controls, the quote, the backslash,
// DEL, and 0x98, the code page's one C1 control.
constexpr ByteSet kJsonEscaped = [] {
    ByteSet set{};
    for (int b = 0; b < 0x20; ++b) set[b] = true;
    set['"'] = set['\\'] = set[0x7F] = set[0x98] = true;
    return set;
}();

void AppendJsonBytes(std::string_view cp1251, bool lower, TextSink& out) {
    static const Utf8Table plain = MakeUtf8Table(false, kJsonEscaped);
    static const Utf8Table lowered = MakeUtf8Table(true, kJsonEscaped);
    AppendCp1251Utf8(cp1251, lower ? lowered : plain, out, [](unsigned char byte, TextSink& to) {
        AppendEscape(Cp1251ToUnicode(byte), to);
    });
}

}  // namespace

void AppendJsonEscaped(std::string_view cp1251, TextSink& out) {
    AppendJsonBytes(cp1251, false, out);
}

void AppendJsonEscapedLowered(std::string_view cp1251, TextSink& out) {
    AppendJsonBytes(cp1251, true, out);
}

const OutTable& JsonOutTable(bool lowered) {
    // Each byte stands for itself, so the table is what the escaper writes of it alone.
    static const auto tables = [] {
        std::array<OutTable, 2> made{};
        for (int lower = 0; lower < 2; ++lower) {
            for (unsigned b = 0; b < 256; ++b) {
                std::string text;
                {
                    StringSink sink(text);
                    const char byte = static_cast<char>(b);
                    AppendJsonBytes({&byte, 1}, lower != 0, sink);
                    sink.Flush();
                }
                OutBytes& o = made[lower][b];
                std::memcpy(o.bytes, text.data(), std::min(text.size(), sizeof o.bytes));
                o.length = static_cast<std::uint8_t>(text.size());
            }
        }
        return made;
    }();
    return tables[lowered ? 1 : 0];
}

void AppendJsonString(std::string_view cp1251, TextSink& out) {
    out += '"';
    AppendJsonEscaped(cp1251, out);
    out += '"';
}

void AppendJsonUtf8String(std::string_view utf8, TextSink& out) {
    out += '"';
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t c = 0;
        const std::size_t length = Utf8Sequence(utf8.substr(i), c);
        if (length == 0) {
            out += "\\ufffd";
            ++i;
            continue;
        }
        if (!AppendEscape(c, out)) out += utf8.substr(i, length);
        i += length;
    }
    out += '"';
}

}  // namespace orvalen
