#pragma once
// Dictionary text for the text outputs, which often go straight to a terminal: a control byte
// in a description must not reach it, or a crafted dictionary could drive the user's terminal.

#include <string_view>

namespace orvalen {

class TextSink;

// Windows-1251 text in UTF-8, every C0 control, DEL and the code page's one C1 control (0x98)
// written as \xHH with two small hex digits (ESC as \x1b); every other byte as its character.
void AppendTerminalText(std::string_view cp1251, TextSink& out);

// The text without the blanks at its end: a terminal shows none of them, and they only make
// lines differ where nothing shows.
std::string_view WithoutTrailingBlanks(std::string_view text);

// The same for text meant to be UTF-8 (messages that quote a query): its C0 and C1 controls
// and DEL as \xHH, and each byte of what is not well-formed UTF-8 too.
void AppendTerminalUtf8(std::string_view utf8, TextSink& out);

}  // namespace orvalen
