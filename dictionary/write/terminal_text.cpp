#include "write/terminal_text.h"

#include "base/cp1251.h"
#include "base/text_sink.h"
#include "base/utf8_out.h"

namespace orvalen {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void AppendEscaped(unsigned char byte, TextSink& out) {
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
}

// The bytes a terminal must not be given as they are.
constexpr ByteSet kTerminalEscaped = [] {
    ByteSet set{};
    for (int b = 0; b < 0x20; ++b) set[b] = true;
    set[0x7F] = set[0x98] = true;
    return set;
}();

}  // namespace

void AppendTerminalText(std::string_view cp1251, TextSink& out) {
    static const Utf8Table table = MakeUtf8Table(false, kTerminalEscaped);
    AppendCp1251Utf8(cp1251, table, out, AppendEscaped);
}

void AppendTerminalUtf8(std::string_view utf8, TextSink& out) {
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        if (byte < 0x80) {
            if (byte < 0x20 || byte == 0x7F)
                AppendEscaped(byte, out);
            else
                out += static_cast<char>(byte);
            ++i;
            continue;
        }
        // One character at a time: a well-formed one is written whole, unless a C1 control.
        const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
        const std::string_view character = utf8.substr(i, length);
        const bool c1 = byte == 0xC2 && character.size() == 2 &&
                        static_cast<unsigned char>(character[1]) < 0xA0;
        if (character.size() == length && IsValidUtf8(character) && !c1) {
            out += character;
            i += length;
        } else if (c1) {
            AppendEscaped(static_cast<unsigned char>(character[1]), out);
            i += length;
        } else {
            AppendEscaped(byte, out);
            ++i;
        }
    }
}

std::string_view WithoutTrailingBlanks(std::string_view text) {
    const std::size_t last = text.find_last_not_of(' ');
    return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

}  // namespace orvalen
