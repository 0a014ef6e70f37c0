#include "base/cp1251.h"

#include <algorithm>
#include <array>

#include "base/text_sink.h"
#include "base/utf8_out.h"

namespace orvalen {
namespace {

constexpr std::array<char16_t, 128> kHigh = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
};

template <typename Out>
void AppendUtf8(char32_t c, Out& out) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The code page's byte for a code point of 0x80 and above; 0 when it has none.
unsigned char ByteOf(char32_t c) {
    for (unsigned b = 0x80; b <= 0xFF; ++b)
        if (Cp1251ToUnicode(static_cast<unsigned char>(b)) == c)
            return static_cast<unsigned char>(b);
    return 0;
}

// Decodes one strict UTF-8 sequence at utf8[i]; advances i past it. False when invalid.
bool NextCodePoint(std::string_view utf8, std::size_t& i, char32_t& c) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    std::size_t extra = 0;
    char32_t least = 0;  // the smallest code point that needs this many bytes
    if (lead < 0x80) {
        c = lead;
        ++i;
        return true;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        c = lead & 0x1Fu, extra = 1, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        c = lead & 0x0Fu, extra = 2, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        c = lead & 0x07u, extra = 3, least = 0x10000;
    } else {
        return false;
    }
    if (utf8.size() - i <= extra) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
        const auto next = static_cast<unsigned char>(utf8[i + k]);
        if ((next & 0xC0) != 0x80) return false;
        c = (c << 6) | (next & 0x3Fu);
    }
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    i += extra + 1;
    return true;
}

}  // namespace

char16_t Cp1251ToUnicode(unsigned char byte) {
    if (byte < 0x80) return byte;
    if (byte >= 0xC0) return static_cast<char16_t>(0x0410 + (byte - 0xC0));
    return kHigh[byte - 0x80];
}

std::u16string DecodeCp1251(std::string_view bytes) {
    std::u16string out(bytes.size(), u'\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        out[i] = Cp1251ToUnicode(static_cast<unsigned char>(bytes[i]));
    return out;
}

void AppendCp1251AsUtf8(std::string_view bytes, std::string& out) {
    for (char b : bytes) AppendUtf8(Cp1251ToUnicode(static_cast<unsigned char>(b)), out);
}

Utf8Table MakeUtf8Table(bool lower, const ByteSet& special) {
    Utf8Table table{};
    for (unsigned b = 0; b < 256; ++b) {
        const unsigned shown = lower && b >= 'A' && b <= 'Z' ? b + 32 : b;
        if (special[shown]) {
            // Escaped: no bytes, and beside them the byte the escape is given.
            table[b] = Utf8Char{{static_cast<char>(shown), 0, 0}, 0};
        } else {
            table[b] = kCp1251Utf8[shown];
        }
    }
    return table;
}

const Utf8Table kUtf8Plain = MakeUtf8Table(false);
const Utf8Table kUtf8Lowered = MakeUtf8Table(true);

void AppendCp1251AsUtf8(std::string_view bytes, TextSink& out) {
    AppendCp1251Utf8(bytes, false, out);
}

namespace {

constexpr char16_t UnicodeOf(unsigned byte) {
    if (byte < 0x80) return static_cast<char16_t>(byte);
    if (byte >= 0xC0) return static_cast<char16_t>(0x0410 + (byte - 0xC0));
    return kHigh[byte - 0x80];
}

}  // namespace

// Made when compiled, as AppendUtf8 writes each character.
constinit const std::array<Utf8Char, 256> kCp1251Utf8 = [] {
    std::array<Utf8Char, 256> made{};
    for (unsigned b = 0; b < 256; ++b) {
        const char32_t c = UnicodeOf(b);
        Utf8Char& u = made[b];
        if (c < 0x80) {
            u.bytes[0] = static_cast<char>(c);
            u.length = 1;
        } else if (c < 0x800) {
            u.bytes[0] = static_cast<char>(0xC0 | (c >> 6));
            u.bytes[1] = static_cast<char>(0x80 | (c & 0x3F));
            u.length = 2;
        } else {
            u.bytes[0] = static_cast<char>(0xE0 | (c >> 12));
            u.bytes[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            u.bytes[2] = static_cast<char>(0x80 | (c & 0x3F));
            u.length = 3;
        }
    }
    return made;
}();

std::string Cp1251ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    AppendCp1251AsUtf8(bytes, out);
    return out;
}

std::string Utf8ToCp1251(std::string_view utf8) {
    std::string out;
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        char32_t c = 0;
        std::size_t extra = 0;
        if (lead < 0x80) {
            c = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            c = lead & 0x1Fu, extra = 1;
        } else if ((lead & 0xF0) == 0xE0) {
            c = lead & 0x0Fu, extra = 2;
        } else if ((lead & 0xF8) == 0xF0) {
            c = lead & 0x07u, extra = 3;
        } else {
            out += '?';
            ++i;
            continue;
        }
        if (i + extra >= utf8.size()) {  // truncated sequence
            out += '?';
            break;
        }
        for (std::size_t k = 1; k <= extra; ++k)
            c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3Fu);
        i += extra + 1;
        if (c < 0x80) {
            out += static_cast<char>(c);
            continue;
        }
        const unsigned char mapped = ByteOf(c);
        out += mapped == 0 ? '?' : static_cast<char>(mapped);
    }
    return out;
}

bool IsValidUtf8(std::string_view utf8) {
    char32_t c = 0;
    for (std::size_t i = 0; i < utf8.size();)
        if (!NextCodePoint(utf8, i, c)) return false;
    return true;
}

std::optional<std::string> Utf8ToCp1251Exactly(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    char32_t c = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        if (!NextCodePoint(utf8, i, c)) return std::nullopt;
        if (c < 0x80) {
            out += static_cast<char>(c);
            continue;
        }
        const unsigned char mapped = ByteOf(c);
        if (mapped == 0) return std::nullopt;
        out += static_cast<char>(mapped);
    }
    return out;
}

}  // namespace orvalen
