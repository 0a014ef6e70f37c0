#pragma once
// The one decoder of dictionary text: Windows-1251 bytes to Unicode, one byte to one character.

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

}  // namespace orvalen
