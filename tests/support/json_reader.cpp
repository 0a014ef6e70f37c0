/*
 * Parses JSON text into a tree of JsonValue nodes and rejects malformed input by throwing
 * std::runtime_error with the byte offset reached. ParseJson runs a recursive-descent parser over
 * a view of the text, and its methods share one read position that only moves forward. Strings are
 * checked for valid UTF-8 as they are copied, by the same sequence check that IsValidUtf8 applies
 * to a whole buffer. The finished tree is then read through Find, operator[] and Keys, which walk
 * an object's members in the order they were parsed.
 */
#include "json_reader.h"

#include <cstdlib>
#include <stdexcept>

namespace orvalen::test {
namespace {

// Encodes one code point in one to four bytes, the lead byte carrying the top bits and each
// following byte six more. U+0426, for example, becomes D0 A6: 0x426 >> 6 is 0x10 and the low six
// bits are 0x26. Surrogates and values above 0x10FFFF are not checked here; String() passes
// neither.
void AppendUtf8(char32_t c, std::string& out) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The length of the UTF-8 sequence at s[i], or 0 when none starts there.
std::size_t Utf8Length(std::string_view s, std::size_t i) {
    // The index i must be below s.size(), since the first byte is read unchecked; both callers
    // test that first.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b = byte(i);
    if (b < 0x80) return 1;
    std::size_t n = 0;
    char32_t c = 0;
    char32_t least = 0;
    // C0 and C1 could only begin overlong two-byte forms, so lead bytes start at C2.
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2, c = b & 0x1F, least = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3, c = b & 0x0F, least = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4, c = b & 0x07, least = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text counts as invalid, and the loop below may then
    // read without further bounds checks.
    if (i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        c = (c << 6) | (byte(i + k) & 0x3F);
    }
    // Catches what the lead byte alone cannot: E0 80 80 decodes to 0, below the least value for
    // three bytes; ED A0 80 is the surrogate D800; F4 90 80 80 is 0x110000, past the last code
    // point.
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    return n;
}

class Parser {
  public:
    // Only a view is kept, so the text must outlive the parser.
    explicit Parser(std::string_view text) : s_(text) {}

    JsonValue Document() {
        JsonValue value = Value(0);
        Space();
        // The whole input must be one value; only white space may follow it.
        if (i_ != s_.size()) Fail("text after the value");
        return value;
    }

  private:
    // Far deeper than any tree the tool writes; keeps the recursion's stack bounded.
    static constexpr int kMaxDepth = 256;

    [[noreturn]] void Fail(const char* what) const {
        throw std::runtime_error("JSON: " + std::string(what) + " at offset " + std::to_string(i_));
    }
    void Space() {
        while (i_ < s_.size() &&
               (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r'))
            ++i_;
    }
    // Skips white space before looking, so the position may advance even when the result is false.
    bool Take(char c) {
        Space();
        if (i_ < s_.size() && s_[i_] == c) {
            ++i_;
            return true;
        }
        return false;
    }
    void Expect(char c) {
        if (!Take(c)) Fail("unexpected character");
    }
    // The position never exceeds the size, so substr cannot throw; near the end it gives a shorter
    // piece, which fails the comparison.
    void Word(std::string_view word) {
        if (s_.substr(i_, word.size()) != word) Fail("bad literal");
        i_ += word.size();
    }

    // Parses any value after optional white space, calling itself for members and items with depth
    // one greater. The outermost value has depth 0, so a value inside 256 nested containers is
    // still accepted and one level more fails.
    JsonValue Value(int depth) {
        if (depth > kMaxDepth) Fail("nesting too deep");
        Space();
        if (i_ == s_.size()) Fail("missing value");
        JsonValue v;
        switch (s_[i_]) {
            case '{':
                ++i_;
                v.type = JsonValue::Type::Object;
                if (Take('}')) return v;
                do {
                    // String() does not skip white space itself. A comma before the closing brace
                    // fails there, because a key must follow each comma.
                    Space();
                    std::string key = String();
                    Expect(':');
                    // Members are appended without looking for an equal name, so duplicate keys
                    // are all kept in order.
                    v.members.emplace_back(std::move(key), Value(depth + 1));
                } while (Take(','));
                Expect('}');
                return v;
            case '[':
                ++i_;
                v.type = JsonValue::Type::Array;
                if (Take(']')) return v;
                do v.items.push_back(Value(depth + 1));
                while (Take(','));
                Expect(']');
                return v;
            case '"':
                v.type = JsonValue::Type::String;
                v.text = String();
                return v;
            case 't':
                Word("true"), v.type = JsonValue::Type::Bool, v.boolean = true;
                return v;
            case 'f':
                Word("false"), v.type = JsonValue::Type::Bool;
                return v;
            case 'n':
                Word("null");
                return v;
            default:
                v.type = JsonValue::Type::Number;
                // The spelling is kept beside the converted double, so digits that a double cannot
                // hold are still available in text.
                v.text = Number();
                v.number = std::strtod(v.text.c_str(), nullptr);
                return v;
        }
    }

    // Checks the JSON number grammar and returns the exact characters matched.
    std::string Number() {
        const std::size_t from = i_;
        const auto digits = [&] {
            const std::size_t start = i_;
            while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
            if (i_ == start) Fail("bad number");
        };
        if (i_ < s_.size() && s_[i_] == '-') ++i_;
        // A leading zero ends the integer part. For 01 this returns "0", and the caller then fails
        // on the leftover 1.
        if (i_ < s_.size() && s_[i_] == '0')
            ++i_;
        else
            digits();
        if (i_ < s_.size() && s_[i_] == '.') ++i_, digits();
        if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
            ++i_;
            if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
            digits();
        }
        return std::string(s_.substr(from, i_ - from));
    }

    // Reads exactly four hex digits, in either case, and leaves the position just after them.
    char32_t Hex4() {
        if (i_ + 4 > s_.size()) Fail("short \\u escape");
        char32_t value = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = s_[i_++];
            value <<= 4;
            if (c >= '0' && c <= '9')
                value |= static_cast<char32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                value |= static_cast<char32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                value |= static_cast<char32_t>(c - 'A' + 10);
            else
                Fail("bad \\u escape");
        }
        return value;
    }

    // Expects the position on the opening quote and leaves it after the closing one, returning the
    // text with its escapes decoded.
    std::string String() {
        if (i_ >= s_.size() || s_[i_] != '"') Fail("string expected");
        ++i_;
        std::string out;
        for (;;) {
            if (i_ >= s_.size()) Fail("unterminated string");
            // Unsigned, because where char is signed a byte such as D0 would be negative and be
            // taken for a control character below.
            const auto c = static_cast<unsigned char>(s_[i_]);
            if (c == '"') {
                ++i_;
                return out;
            }
            if (c < 0x20) Fail("raw control character in a string");
            if (c != '\\') {
                const std::size_t n = Utf8Length(s_, i_);
                if (n == 0) Fail("invalid UTF-8");
                out.append(s_.substr(i_, n));
                i_ += n;
                continue;
            }
            if (++i_ >= s_.size()) Fail("unterminated escape");
            switch (s_[i_++]) {
                case '"':
                    out += '"';
                    break;
                case '\\':
                    out += '\\';
                    break;
                case '/':
                    out += '/';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u': {
                    char32_t code = Hex4();
                    if (code >= 0xDC00 && code <= 0xDFFF) Fail("lone low surrogate");
                    if (code >= 0xD800 && code <= 0xDBFF) {
                        if (s_.substr(i_, 2) != "\\u") Fail("lone high surrogate");
                        i_ += 2;
                        const char32_t low = Hex4();
                        if (low < 0xDC00 || low > 0xDFFF) Fail("bad surrogate pair");
                        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    }
                    AppendUtf8(code, out);
                    break;
                }
                default:
                    Fail("bad escape");
            }
        }
    }

    std::string_view s_;
    std::size_t i_ = 0;
};

}  // namespace

JsonValue::JsonValue() = default;
JsonValue::JsonValue(const JsonValue&) = default;
JsonValue::JsonValue(JsonValue&&) noexcept = default;
JsonValue& JsonValue::operator=(const JsonValue&) = default;
JsonValue& JsonValue::operator=(JsonValue&&) noexcept = default;
JsonValue::~JsonValue() = default;

// Searches linearly, so the first of several equal names wins. The pointer leads into this value's
// members and lasts only while they are unchanged.
const JsonValue* JsonValue::Find(std::string_view key) const {
    for (const auto& [name, value] : members)
        if (name == key) return &value;
    return nullptr;
}

// For members that must exist: a missing one throws instead of giving null.
const JsonValue& JsonValue::operator[](std::string_view key) const {
    const JsonValue* value = Find(key);
    if (value == nullptr) throw std::runtime_error("JSON: no member " + std::string(key));
    return *value;
}

// A duplicated name appears once for each occurrence.
std::vector<std::string> JsonValue::Keys() const {
    std::vector<std::string> keys;
    for (const auto& member : members) keys.push_back(member.first);
    return keys;
}

JsonValue ParseJson(std::string_view text) {
    return Parser(text).Document();
}

// Steps from sequence to sequence and stops at the first invalid one; empty input is valid.
bool IsValidUtf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t n = Utf8Length(bytes, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

}  // namespace orvalen::test
