#include "terminal_text.h"

#include "cp1251.h"
#include "text_sink.h"

namespace orvalen {

void AppendTerminalText(std::string_view cp1251, TextSink& out) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::size_t plain = 0;  // the start of the run not yet written
    for (std::size_t i = 0; i < cp1251.size(); ++i) {
        const auto byte = static_cast<unsigned char>(cp1251[i]);
        if (byte >= 0x20 && byte != 0x7F && byte != 0x98) continue;
        AppendCp1251AsUtf8(cp1251.substr(plain, i - plain), out);
        out += "\\x";
        out += kHex[byte >> 4];
        out += kHex[byte & 0xF];
        plain = i + 1;
    }
    AppendCp1251AsUtf8(cp1251.substr(plain), out);
}

}  // namespace orvalen
