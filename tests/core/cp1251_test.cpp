// The one Windows-1251 decoder: byte to code point, UTF-8 out, and the way back for test input.

#include "base/cp1251.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orvalen {
namespace {

// Every byte once, in order.
std::string AllBytes() {
    std::string all;
    for (unsigned b = 0; b <= 0xFF; ++b) all += static_cast<char>(b);
    return all;
}

struct ByteCase {
    unsigned char byte;
    char16_t code;
};

void PrintTo(const ByteCase& c, std::ostream* os) {
    *os << "byte " << static_cast<unsigned>(c.byte);
}

class Cp1251Byte : public ::testing::TestWithParam<ByteCase> {};

TEST_P(Cp1251Byte, DecodesToItsCodePoint) {
    const ByteCase c = GetParam();
    EXPECT_EQ(static_cast<unsigned>(Cp1251ToUnicode(c.byte)), static_cast<unsigned>(c.code));
    const std::string one(1, static_cast<char>(c.byte));
    EXPECT_EQ(DecodeCp1251(one), std::u16string(1, c.code));
}

INSTANTIATE_TEST_SUITE_P(
    Table, Cp1251Byte,
    ::testing::Values(ByteCase{0x00, 0x0000}, ByteCase{0x1A, 0x001A}, ByteCase{0x41, 0x0041},
                      ByteCase{0x7F, 0x007F}, ByteCase{0x80, 0x0402}, ByteCase{0x88, 0x20AC},
                      ByteCase{0x98, 0x0098}, ByteCase{0xA0, 0x00A0}, ByteCase{0xA8, 0x0401},
                      ByteCase{0xB8, 0x0451}, ByteCase{0xB9, 0x2116}, ByteCase{0xC0, 0x0410},
                      ByteCase{0xDF, 0x042F}, ByteCase{0xE0, 0x0430}, ByteCase{0xFF, 0x044F}));

TEST(Cp1251, EveryByteHasItsOwnCodePoint) {
    std::set<char16_t> seen;
    for (unsigned b = 0; b <= 0xFF; ++b)
        seen.insert(Cp1251ToUnicode(static_cast<unsigned char>(b)));
    EXPECT_EQ(seen.size(), 256u);
}

TEST(Cp1251, Utf8OutputEncodesOneToThreeBytes) {
    EXPECT_EQ(Cp1251ToUtf8("A\xC0\x88\xB9"), "A\xD0\x90\xE2\x82\xAC\xE2\x84\x96");
    EXPECT_EQ(Cp1251ToUtf8(std::string("\0z", 2)), std::string("\0z", 2));
    std::string out = "x";
    AppendCp1251AsUtf8("\xB8", out);
    EXPECT_EQ(out, "x\xD1\x91");
}

TEST(Cp1251, EveryByteSurvivesTheWayToUtf8AndBack) {
    EXPECT_EQ(Utf8ToCp1251(Cp1251ToUtf8(AllBytes())), AllBytes());
}

TEST(Cp1251, ExactConversionRefusesWhatTheCodePageLacks) {
    struct Case {
        const char* what;
        std::string utf8;
        std::optional<std::string> cp1251;
    };
    const std::vector<Case> cases = {
        {"ASCII and Cyrillic", "Az Жё", std::string("Az \xC6\xB8")},
        {"signs of the upper half", "\u2116\u20AC\u00A0", std::string("\xB9\x88\xA0")},
        {"empty", "", std::string()},
        {"a Chinese character", "ж\u4E2D", std::nullopt},
        {"an emoji", "\U0001F600", std::nullopt},
        {"a Latin letter with a macron", "\u0101", std::nullopt},
        {"a question mark stays one", "?", std::string("?")},
        {"not UTF-8", "\xFF", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(Utf8ToCp1251Exactly(c.utf8), c.cp1251) << c.what;
    EXPECT_EQ(Utf8ToCp1251Exactly(Cp1251ToUtf8(AllBytes())), AllBytes());
}

TEST(Cp1251, StrictUtf8) {
    struct Case {
        const char* what;
        std::string text;
        bool valid;
    };
    const std::vector<Case> cases = {
        {"ASCII", "abc", true},
        {"two, three and four bytes", "\xD0\x96\xE2\x84\x96\xF0\x9F\x98\x80", true},
        {"the highest code point", "\xF4\x8F\xBF\xBF", true},
        {"a continuation byte alone", "\x80", false},
        {"a lead byte without its continuation", "\xD0\x01", false},
        {"cut at the end", "ab\xE2\x84", false},
        {"overlong two bytes", "\xC1\x81", false},
        {"overlong three bytes", "\xE0\x80\xAF", false},
        {"overlong four bytes", "\xF0\x8F\xBF\xBF", false},
        {"a surrogate", "\xED\xA0\x80", false},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false},
        {"a byte never used", "\xFF", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsValidUtf8(c.text), c.valid) << c.what;
}

TEST(Cp1251, TextOutsideTheCodePageBecomesQuestionMarks) {
    EXPECT_EQ(Utf8ToCp1251("Ж\u4E2D\U0001F600z"), "\xC6??z");
    EXPECT_EQ(Utf8ToCp1251("ab\xD0"), "ab?");  // cut in the middle of a character
}

}  // namespace
}  // namespace orvalen
