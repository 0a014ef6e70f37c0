#pragma once
// The one JSON string escaper of every writer: what is written between the quotes, for text
// of the dictionary (Windows-1251) and for text given in UTF-8 (the paths of files).

#include <string_view>

#include "base/utf8_out.h"

namespace orvalen {

class TextSink;

// The characters of Windows-1251 text as a JSON string holds them, without the quotes: the
// quote and the backslash escaped, \n \r \t by their letters, every other C0 and C1 control and
// DEL as \u00XX, the rest in UTF-8. Each byte stands for itself, so a value may be written in
// pieces cut anywhere.
void AppendJsonEscaped(std::string_view cp1251, TextSink& out);
// The same with the Latin capitals lowered first, as the entries' values are stored.
void AppendJsonEscapedLowered(std::string_view cp1251, TextSink& out);

// What AppendJsonEscaped (or, lowered, AppendJsonEscapedLowered) writes of each byte, for a
// writer that puts a value into room of its own; a byte becomes 6 bytes at most (kJsonMost).
inline constexpr std::size_t kJsonMost = 6;
const OutTable& JsonOutTable(bool lowered);
// PutBytes of table, JsonOutTable(lowered), eight bytes at a time where they need no escape.
inline char* PutJsonBytes(std::string_view cp1251, const OutTable& table, bool lowered, char* to) {
    return PutBytesByWords(
        cp1251, table, lowered,
        [](std::uint64_t w) {
            return words::BytesBelow(w, 0x20) | words::BytesOf(w, '"') | words::BytesOf(w, '\\') |
                   words::BytesOf(w, 0x7F);
        },
        to);
}

// A JSON string of Windows-1251 text, quotes included.
void AppendJsonString(std::string_view cp1251, TextSink& out);

// A JSON string of text meant to be UTF-8, escaped as above; what is not well-formed UTF-8
// becomes U+FFFD, so that the output stays valid whatever the bytes.
void AppendJsonUtf8String(std::string_view utf8, TextSink& out);

}  // namespace orvalen
