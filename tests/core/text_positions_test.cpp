// Lines and positions of a text over every kind of line break, across the index's blocks, on
// real dictionaries; the size of the index; and the wide byte scan against its portable loop.

#include "read/text_positions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/byte_scan.h"
#include "test_support.h"

namespace orvalen {
namespace {

// The lines as a plain byte-by-byte reading sees them: CR LF, a lone LF and a lone CR each end
// a line; every break counts as two positions.
struct RefLine {
    std::string bytes;
    int start = 0;
};

std::vector<RefLine> SplitLines(const std::string& text) {
    std::vector<RefLine> lines(1);
    int pos = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            pos += 2;
            lines.push_back({std::string(), pos});
        } else {
            lines.back().bytes += c;
            ++pos;
        }
    }
    return lines;
}

// Every query of every line and every position, in order and then from the last line back,
// so that each block is reached both from the one before it and from the one after.
void CheckAgainstByteReading(const std::string& text) {
    const TextPositions positions(text);
    const std::vector<RefLine> ref = SplitLines(text);
    ASSERT_EQ(positions.LineCount(), static_cast<int>(ref.size()));
    ASSERT_EQ(positions.TextLength(), ref.back().start + static_cast<int>(ref.back().bytes.size()));
    int longest = 0;
    for (const RefLine& r : ref) longest = std::max(longest, static_cast<int>(r.bytes.size()));
    EXPECT_EQ(positions.LongestLineLength(), longest);
    const auto check = [&](int line) {
        const RefLine& r = ref[static_cast<std::size_t>(line)];
        const int length = static_cast<int>(r.bytes.size());
        ASSERT_EQ(positions.LineStartPosition(line), r.start) << "line " << line;
        ASSERT_EQ(positions.LineLength(line), length) << "line " << line;
        ASSERT_EQ(std::string(positions.LineBytes(line)), r.bytes) << "line " << line;
        const bool last = line + 1 == positions.LineCount();
        for (int col = 0; col <= length + (last ? 0 : 1); ++col) {
            ASSERT_EQ(positions.LineFromPosition(r.start + col), line) << "column " << col;
            ASSERT_EQ(positions.ColumnFromPosition(r.start + col), std::min(col, length));
            ASSERT_EQ(positions.Normalized(r.start + col), r.start + std::min(col, length));
        }
    };
    for (int line = 0; line < positions.LineCount(); ++line) check(line);
    for (int line = positions.LineCount() - 1; line >= 0; --line) check(line);
}

struct TextCase {
    const char* what;
    std::string text;
};

// Random text over an alphabet; breaks are drawn with the odds given, so that lines come out
// short (many lines to a block) or long (blocks that end by their size).
std::string RandomText(std::mt19937& random, std::size_t size, unsigned breakOdds) {
    const char letters[] = {'a', 'b', '\xC0', '\0', '\t'};
    const char breaks[] = {'\r', '\n'};
    std::string text;
    for (std::size_t i = 0; i < size; ++i)
        text += random() % breakOdds == 0 ? breaks[random() % 2] : letters[random() % 5];
    return text;
}

std::vector<TextCase> TextCases() {
    std::vector<TextCase> cases = {
        {"empty", ""},
        {"crlf", "ab\r\ncde\r\n\r\nf"},
        {"lf", "ab\ncde\n\nf"},
        {"lone cr", "ab\rcde\r\rf"},
        {"cr before crlf", "a\r\r\nb"},
        {"lf then cr", "a\n\rb"},
        {"only breaks", "\r\n\n\r\r\n\r"},
        {"trailing crlf", "abc\r\n"},
        {"trailing cr", "abc\r"},
        {"leading cr", "\rabc"},
        // A CR LF split across the scan's 64-byte steps, and across a block of 64 lines.
        {"crlf across a step", std::string(63, 'x') + "\r\n" + std::string(70, 'y')},
        {"65 lines", std::string(65 * 2, '\n')},
        {"64 lines then cr lf", std::string(64, '\n') + "\r\nz"},
        {"line longer than a block's bytes",
         "a\r\n" + std::string(TextPositions::kBlockBytes + 5, 'L') + "\nb\rc\r\n"},
        {"lines about a block's bytes", std::string(TextPositions::kBlockBytes - 1, 'A') + "\r\n" +
                                            std::string(TextPositions::kBlockBytes, 'B') + "\n" +
                                            std::string(3, 'C') + "\r"},
    };
    std::mt19937 random(7);
    for (int n = 0; n < 6; ++n)
        cases.push_back({"short random lines", RandomText(random, 1 + random() % 4000, 4)});
    cases.push_back({"long random lines", RandomText(random, 600000, 20000)});
    cases.push_back({"mixed random lines", RandomText(random, 300000, 300)});
    return cases;
}

TEST(TextPositionsTest, MatchesByteReading) {
    for (const TextCase& c : TextCases()) {
        SCOPED_TRACE(c.what);
        CheckAgainstByteReading(c.text);
    }
}

TEST(TextPositionsTest, RealDictionariesMatchByteReading) {
    const std::filesystem::path folder = std::filesystem::path(ORVALEN_SHARED) / "realdd";
    if (!std::filesystem::is_directory(folder)) GTEST_SKIP() << "no real dictionaries";
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() != ".dd") continue;
        SCOPED_TRACE(entry.path().string());
        CheckAgainstByteReading(test::ReadFileBytes(entry.path().string()));
        ++files;
    }
    EXPECT_GT(files, 0);
}

struct PositionCase {
    std::string text;
    int pos;
    int line;
    int column;
};

TEST(TextPositionsTest, LineAndColumnOfPosition) {
    std::vector<PositionCase> cases;
    // Every break is two positions wide, whatever its bytes.
    for (const char* brk : {"\r\n", "\n", "\r"}) {
        const std::string text = std::string("ab") + brk + "cd";
        cases.push_back({text, 0, 0, 0});  // start
        cases.push_back({text, 2, 0, 2});  // end of line 0
        cases.push_back({text, 3, 0, 2});  // inside the break
        cases.push_back({text, 4, 1, 0});  // line 1
        cases.push_back({text, 6, 1, 2});  // the text's end
    }
    const std::string mixed = "a\r\nb\nc\rd";  // lines start at 0, 3, 6, 9
    cases.push_back({mixed, 3, 1, 0});
    cases.push_back({mixed, 6, 2, 0});
    cases.push_back({mixed, 9, 3, 0});
    cases.push_back({mixed, 5, 1, 1});                       // inside a lone LF
    cases.push_back({"a\r\r\nb", 3, 1, 0});                  // a CR then CR LF: an empty line
    cases.push_back({"a\r\r\nb", 5, 2, 0});                  // and the line after it
    cases.push_back({mixed, 99, 3, 1});                      // past the end clamps
    cases.push_back({mixed, -4, 0, 0});                      // negative clamps
    cases.push_back({"ab\r\n", 4, 1, 0});                    // a trailing break: an empty last line
    cases.push_back({std::string(200, '\n'), 263, 131, 0});  // in the third block
    for (const PositionCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "position " << c.pos << " in " << c.text.size() << " bytes");
        const TextPositions positions(c.text);
        EXPECT_EQ(positions.LineFromPosition(c.pos), c.line);
        EXPECT_EQ(positions.ColumnFromPosition(c.pos), c.column);
    }
}

TEST(TextPositionsTest, EmptyTextIsOneEmptyLine) {
    const TextPositions none;
    EXPECT_EQ(none.LineCount(), 1);
    EXPECT_EQ(none.TextLength(), 0);
    EXPECT_EQ(none.LineLength(5), 0);
    EXPECT_EQ(none.LineFromPosition(3), 0);
    EXPECT_TRUE(none.LineBytes(0).empty());
}

// A file of nothing but line breaks has the most lines a byte can have.
TEST(TextPositionsTest, IndexCostsUnderAQuarterByteALine) {
    for (const char* brk : {"\n", "\r\n"}) {
        std::string text;
        for (int i = 0; i < 1000000; ++i) text += brk;
        const TextPositions positions(text);
        ASSERT_EQ(positions.LineCount(), 1000001);
        EXPECT_LE(positions.MemoryBytes(), 1000000 / 4) << positions.MemoryBytes();
        EXPECT_EQ(positions.LineStartPosition(777777), 777777 * 2);
    }
}

TEST(TextPositionsTest, PositionsPastIntMaxAreRefused) {
#if defined(__SANITIZE_ADDRESS__)
    // A billion line breaks take a minute there, and the count checked touches no memory that
    // the plain build does not.
    GTEST_SKIP() << "too slow under AddressSanitizer";
#endif
    // INT_MAX / 2 + 1 lone LFs take 2 * (INT_MAX / 2 + 1) = INT_MAX + 1 positions.
    const std::string breaks(static_cast<std::size_t>(INT_MAX / 2) + 1, '\n');
    EXPECT_THROW(TextPositions{breaks}, std::length_error);
    EXPECT_NO_THROW(TextPositions(std::string_view(breaks).substr(1)));
}

TEST(ByteScanTest, WideScanMatchesPortableLoop) {
    if (!scan::kHasSse2) GTEST_SKIP() << "no SSE2 on this target";
    std::mt19937 random(11);
    std::vector<char> bytes(4096 + scan::kBlockBytes);
    // Few distinct bytes, so that every block has matches; all 256 values are wanted in turn.
    for (char& b : bytes) b = static_cast<char>(random() % 4 == 0 ? random() % 256 : random() % 3);
    for (int n = 0; n < 5000; ++n) {
        const std::size_t at = random() % 4096;  // any alignment
        const std::size_t other = random() % 4096;
        const char* p = bytes.data() + at;
        const char* q = bytes.data() + other;
        const scan::ByteFinder finder(static_cast<char>(n % 256));
        const scan::ByteFinder second(
            static_cast<char>(random() % 4 == 0 ? random() % 256 : n % 3));
        SCOPED_TRACE(testing::Message() << "at " << at << ", " << other << ", round " << n);
        ASSERT_EQ(finder.Mask(p), finder.MaskPortable(p));
        ASSERT_EQ(finder.EitherMask(second, p), finder.EitherMaskPortable(second, p));
        ASSERT_EQ(finder.BothMask(p, second, q), finder.BothMaskPortable(p, second, q));
#if defined(__SSE2__)
        ASSERT_EQ(finder.MaskSse2(p), finder.MaskPortable(p));
        ASSERT_EQ(finder.EitherMaskSse2(second, p), finder.EitherMaskPortable(second, p));
        ASSERT_EQ(finder.BothMaskSse2(p, second, q), finder.BothMaskPortable(p, second, q));
#endif
    }
    // The portable loops themselves, against the bytes one by one.
    const scan::ByteFinder a('a');
    const scan::ByteFinder b('b');
    const std::string text = "abcab" + std::string(scan::kBlockBytes, 'x');
    EXPECT_EQ(a.MaskPortable(text.data()), 0b01001u);
    EXPECT_EQ(a.EitherMaskPortable(b, text.data()), 0b11011u);
    EXPECT_EQ(a.BothMaskPortable(text.data(), b, text.data() + 1), 0b01001u);
    EXPECT_EQ(b.BothMaskPortable(text.data(), a, text.data() + 1), 0u);
}

}  // namespace
}  // namespace orvalen
