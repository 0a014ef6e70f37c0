#include "json_reader.h"

#include <cstdlib>
#include <stdexcept>

namespace orvalen::test {
namespace {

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

class Parser {
  public:
    explicit Parser(std::string_view text) : s_(text) {}

    JsonValue Document() {
        JsonValue v = Value();
        SkipSpace();
        if (i_ != s_.size()) Fail("text after the value");
        return v;
    }

  private:
    [[noreturn]] void Fail(const std::string& what) const {
        throw std::runtime_error("JSON: " + what + " at offset " + std::to_string(i_));
    }
    void SkipSpace() {
        while (i_ < s_.size() &&
               (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r'))
            ++i_;
    }
    char Peek() {
        SkipSpace();
        if (i_ >= s_.size()) Fail("unexpected end");
        return s_[i_];
    }
    void Expect(char c) {
        if (Peek() != c) Fail(std::string("expected '") + c + "'");
        ++i_;
    }
    bool Literal(std::string_view word) {
        if (s_.substr(i_, word.size()) != word) return false;
        i_ += word.size();
        return true;
    }

    JsonValue Value() {
        JsonValue v;
        const char c = Peek();
        if (c == '{') {
            v.type = JsonValue::Type::Object;
            ++i_;
            if (Peek() == '}') return ++i_, v;
            for (;;) {
                if (Peek() != '"') Fail("expected a key");
                std::string key = String();
                Expect(':');
                v.members.emplace_back(std::move(key), Value());
                if (Peek() == ',') {
                    ++i_;
                    continue;
                }
                Expect('}');
                return v;
            }
        }
        if (c == '[') {
            v.type = JsonValue::Type::Array;
            ++i_;
            if (Peek() == ']') return ++i_, v;
            for (;;) {
                v.items.push_back(Value());
                if (Peek() == ',') {
                    ++i_;
                    continue;
                }
                Expect(']');
                return v;
            }
        }
        if (c == '"') {
            v.type = JsonValue::Type::String;
            v.text = String();
            return v;
        }
        if (Literal("null")) return v;
        if (Literal("true") || Literal("false")) {
            v.type = JsonValue::Type::Bool;
            v.boolean = s_[i_ - 2] == 'u';  // the "u" of "true"
            return v;
        }
        if (c == '-' || (c >= '0' && c <= '9')) {
            const std::size_t start = i_;
            if (s_[i_] == '-') ++i_;
            while (i_ < s_.size() &&
                   ((s_[i_] >= '0' && s_[i_] <= '9') || s_[i_] == '.' || s_[i_] == 'e' ||
                    s_[i_] == 'E' || s_[i_] == '+' || s_[i_] == '-'))
                ++i_;
            const std::string digits(s_.substr(start, i_ - start));
            char* end = nullptr;
            v.type = JsonValue::Type::Number;
            v.number = std::strtod(digits.c_str(), &end);
            if (end != digits.c_str() + digits.size()) Fail("bad number");
            return v;
        }
        Fail("unexpected character");
    }

    unsigned Hex4() {
        if (i_ + 4 > s_.size()) Fail("short \\u escape");
        unsigned value = 0;
        for (int k = 0; k < 4; ++k) {
            const char h = s_[i_++];
            value <<= 4;
            if (h >= '0' && h <= '9')
                value |= static_cast<unsigned>(h - '0');
            else if (h >= 'a' && h <= 'f')
                value |= static_cast<unsigned>(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F')
                value |= static_cast<unsigned>(h - 'A' + 10);
            else
                Fail("bad hex digit");
        }
        return value;
    }

    std::string String() {
        std::string out;
        ++i_;  // the opening quote
        for (;;) {
            if (i_ >= s_.size()) Fail("unterminated string");
            const char c = s_[i_++];
            if (c == '"') return out;
            if (static_cast<unsigned char>(c) < 0x20) Fail("raw control character in a string");
            if (c != '\\') {
                out += c;
                continue;
            }
            if (i_ >= s_.size()) Fail("unterminated escape");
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
                    if (code >= 0xD800 && code <= 0xDBFF) {
                        if (!Literal("\\u")) Fail("lone high surrogate");
                        const unsigned low = Hex4();
                        if (low < 0xDC00 || low > 0xDFFF) Fail("bad low surrogate");
                        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    }
                    AppendUtf8(code, out);
                    break;
                }
                default:
                    Fail("unknown escape");
            }
        }
    }

    std::string_view s_;
    std::size_t i_ = 0;
};

}  // namespace

const JsonValue& JsonValue::operator[](std::string_view key) const {
    for (const auto& [name, value] : members)
        if (name == key) return value;
    throw std::runtime_error("JSON: no member " + std::string(key));
}

std::vector<std::string> JsonValue::Keys() const {
    std::vector<std::string> keys;
    for (const auto& member : members) keys.push_back(member.first);
    return keys;
}

JsonValue ParseJson(std::string_view text) {
    return Parser(text).Document();
}

}  // namespace orvalen::test
