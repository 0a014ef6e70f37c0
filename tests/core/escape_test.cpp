// Escaping text for the outputs: JSON strings, for text of the dictionary and for UTF-8 paths,
// and the text outputs, which must not pass a control byte to a terminal.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/cp1251.h"
#include "base/json_text.h"
#include "base/text_sink.h"
#include "test_support.h"
#include "write/terminal_text.h"

namespace orvalen {
namespace {

using test::Cp;

std::string Escaped(std::string_view cp1251) {
    std::string out;
    StringSink sink(out);
    AppendJsonEscaped(cp1251, sink);
    sink.Flush();
    return out;
}

std::string Utf8String(std::string_view utf8) {
    std::string out;
    StringSink sink(out);
    AppendJsonUtf8String(utf8, sink);
    sink.Flush();
    return out;
}

struct EscapeCase {
    std::string cp1251;
    std::string json;  // between the quotes
};

TEST(JsonEscape, EveryControlEscapedTheRestInUtf8) {
    const EscapeCase cases[] = {
        {"plain", "plain"},
        {Cp("Справочник"), "Справочник"},
        {"a\"b\\c", "a\\\"b\\\\c"},
        {"\n\r\t", "\\n\\r\\t"},
        {"\x01\x1b[31m\x7f", "\\u0001\\u001b[31m\\u007f"},
        {std::string("\0x", 2), "\\u0000x"},
        {"\x98", "\\u0098"},  // the one C1 control of the code page
        {"\x88\xb9", "€№"},
    };
    for (const EscapeCase& c : cases) {
        EXPECT_EQ(Escaped(c.cp1251), c.json) << c.json;
        // Written in two pieces cut anywhere, the same text: a long value may be streamed.
        for (std::size_t cut = 0; cut <= c.cp1251.size(); ++cut) {
            std::string pieces;
            StringSink sink(pieces);
            AppendJsonEscaped(std::string_view(c.cp1251).substr(0, cut), sink);
            AppendJsonEscaped(std::string_view(c.cp1251).substr(cut), sink);
            sink.Flush();
            EXPECT_EQ(pieces, c.json) << cut;
        }
        // The same text given in UTF-8 is escaped by the same rules.
        EXPECT_EQ(Utf8String(Cp1251ToUtf8(c.cp1251)), "\"" + c.json + "\"") << c.json;
    }
}

TEST(JsonEscape, PutIntoRoomAsTheEscaperWritesIt) {
    // Every byte at every place of a word of eight bytes and after it, among Latin capitals
    // (lowered or not) and small letters, and all bytes at once: the words that go out whole,
    // those that go through the table, and the bytes after the last whole word.
    std::vector<std::string> texts;
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    texts.push_back(all);
    texts.push_back(all.substr(1));
    for (int b = 0; b < 256; ++b) {
        for (std::size_t at = 0; at < 19; at += 2) {
            std::string text = "ABCDEFGHijklmnopQRSTUVWXyz@[`{";
            text.resize(19 + at % 5);
            text[at] = static_cast<char>(b);
            texts.push_back(text);
        }
    }
    for (const bool lowered : {false, true}) {
        const OutTable& table = JsonOutTable(lowered);
        for (const std::string& text : texts) {
            std::string want;
            StringSink sink(want);
            if (lowered)
                AppendJsonEscapedLowered(text, sink);
            else
                AppendJsonEscaped(text, sink);
            sink.Flush();
            std::string room(PutRoom(text.size(), kJsonMost), '\0');
            const char* const end = PutJsonBytes(text, table, lowered, room.data());
            EXPECT_EQ(std::string_view(room.data(), end - room.data()), want) << lowered << want;
        }
    }
}

TEST(JsonEscape, WhatIsNotUtf8BecomesTheReplacementCharacter) {
    EXPECT_EQ(Utf8String("a\xff"
                         "b"),
              "\"a\\ufffdb\"");
    EXPECT_EQ(Utf8String("\xc3"), "\"\\ufffd\"");                        // cut short
    EXPECT_EQ(Utf8String("\xc0\xaf"), "\"\\ufffd\\ufffd\"");             // overlong
    EXPECT_EQ(Utf8String("\xed\xa0\x80"), "\"\\ufffd\\ufffd\\ufffd\"");  // a surrogate
    EXPECT_EQ(Utf8String("\xf0\x9f\x98\x80"), "\"\xf0\x9f\x98\x80\"");
}

TEST(TerminalText, EveryControlByteEscapedTheRestInUtf8) {
    const EscapeCase cases[] = {
        {"plain \\ text", "plain \\ text"},
        {Cp("Справочник №1"), "Справочник №1"},
        {"\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
        {"a\x01"
         "b\x7f",
         "a\\x01b\\x7f"},
        {std::string("\0\t\r\n\x1f", 5), "\\x00\\x09\\x0d\\x0a\\x1f"},
        {"\x98\x88", "\\x98€"},
    };
    for (const EscapeCase& c : cases) {
        std::string out;
        StringSink sink(out);
        AppendTerminalText(c.cp1251, sink);
        sink.Flush();
        EXPECT_EQ(out, c.json);
    }
}

}  // namespace
}  // namespace orvalen
