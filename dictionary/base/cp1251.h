#pragma once
// The one decoder of dictionary text: Windows-1251 bytes to Unicode, one byte to one character.

#include <optional>
#include <string>
#include <string_view>

namespace orvalen {

class TextSink;

// The WHATWG windows-1251 table; 0x98, unassigned there, maps to U+0098.
char16_t Cp1251ToUnicode(unsigned char byte);

std::u16string DecodeCp1251(std::string_view bytes);
std::string Cp1251ToUtf8(std::string_view bytes);
void AppendCp1251AsUtf8(std::string_view bytes, std::string& out);
void AppendCp1251AsUtf8(std::string_view bytes, TextSink& out);

// The inverse, for text the user types (find, tests); characters outside the code page become '?'.
std::string Utf8ToCp1251(std::string_view utf8);

// Strict UTF-8: no stray or missing continuation bytes, no overlong forms, no surrogates,
// nothing above U+10FFFF.
bool IsValidUtf8(std::string_view utf8);
// The text in Windows-1251, or nothing when it is not valid UTF-8 or holds a character the
// code page lacks: a query that cannot be written in the code page can match no dictionary text.
std::optional<std::string> Utf8ToCp1251Exactly(std::string_view utf8);

}  // namespace orvalen
