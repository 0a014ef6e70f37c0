// Reading lines: breaks, positions, kinds, value text, splitting and the cut to each maximum.

#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "read/text_positions.h"
#include "test_support.h"

namespace orvalen {
namespace {

using test::Cp;
using test::LoadBytes;
using test::Utf;

char KindLetter(TDDKind kind) {
    return "dtfip"[kind];
}

// "t@27+11:a": kind letter, TextPos, TextLen and the first value of every placed entry.
std::vector<std::string> Summary(const test::RecordingTarget& target) {
    std::vector<std::string> out;
    for (const TDDEntry& e : target.placed) {
        out.push_back(std::string(1, KindLetter(e.Kind)) + "@" + std::to_string(e.TextPos) + "+" +
                      std::to_string(e.TextLen) + ":" +
                      Utf(e.Kind == dkHeader ? e.DictVersion() : e.Name()));
    }
    return out;
}

// The values of an entry, field by field of its kind, in the order of its line, as UTF-8.
std::vector<std::string> Values(const TDDEntry& e) {
    std::vector<std::string> v;
    for (std::uint8_t slot = 0; slot < e.Info().fieldCount; ++slot)
        v.push_back(Utf(e.Value(static_cast<TDDEntry::Slot>(slot))));
    return v;
}

// A table line first, so that a field or index line under test has an owner to go under.
constexpr const char* kOwnerLine = "T=OWN|owner|a|own|1\r\n";

// ---- the scan on several threads ----

// Every node of the tree the text builds: its parent, picture, caption and entry. The target
// takes the nodes many at a time, or, when oneCallEach, one call for each.
std::string TreeOfText(const std::string& bytes, std::size_t minSlice, bool oneCallEach = false) {
    auto copy = std::make_unique<char[]>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), copy.get());
    const auto text = std::make_shared<DictionaryText>(std::move(copy), bytes.size());
    LoadedDictionary manyAtATime;
    test::RecordingTarget recording;
    LoadedDictionary& target = oneCallEach ? recording : manyAtATime;
    target.ClearTree();
    target.FillText(text);
    DDTreeBuilder builder(target);
    builder.BuildFrame();
    ReadDictionaryLines(*text, builder, minSlice);
    builder.Finish();
    target.EndLoad();
    const DictTree& tree = target.Tree();
    std::string out = std::to_string(builder.EntriesHanded()) + " handed\n";
    for (NodeId node = 0; node < tree.NodeCount(); ++node) {
        out += std::to_string(tree.Parent(node)) + ' ' + std::to_string(tree.Image(node)) + ' ' +
               std::to_string(tree.Row(node)) + ' ' + tree.Caption(node);
        if (const std::optional<TDDEntry> e = tree.Entry(node)) {
            out += ' ' + std::to_string(e->Kind) + (e->sqlDictionary ? "s" : "") + '@' +
                   std::to_string(e->TextPos) + '+' + std::to_string(e->TextLen) + ':';
            out += e->ValueText();
        }
        out += '\n';
    }
    return out;
}

TEST(ParallelScan, PlacesWhatTheLineLoopPlaces) {
    const std::string table = Cp("T=SC1|Справочник Товары|A|SC1|1\r\n");
    const std::string field = Cp("F=SP2|Цена|N|12|2\r\n");
    std::vector<std::pair<std::string, std::string>> cases = {
        {"plain", Cp("D=DDV7120|Словарь|\r\n") + table + field + "T=_1SCRDOC|x|A|1|1\r\n" + field +
                      "I=IDX|code|0|CODE|IDX\r\n" + table + field},
        {"fields before any table, blank and indented lines",
         field + "\r\n   \r\n" + "  " + table + "\t" + field + "\r\n" + table},
        {"a lone CR in the middle", table + field + "F=SP3|a\rb|N|1|0\r\n" + table + field},
        {"a CR ending the text", table + field + "F=SP3|a|N|1|0\r"},
        {"two CRs ending the text", table + field + "F=SP3|a|N|1|0\r\r"},
        {"a CR alone ending the text", table + field + "\r"},
        {"a CR before the break of a long line",
         table + "F=SP3|" + std::string(120, 'a') + "\r\r\n" + table + field},
        {"the end mark in the middle", table + field + "\x1A" + table + field + table},
        {"an SQL header after a few lines", table + field + "D=ddSQLV7120|x|\r\n" + table +
                                                "P=_1sp_SC1_X|d|p|x {\\\r\nbody\r\n\\}\r\n" +
                                                field},
        {"an SQL header after the first header",
         Cp("D=DDV7120|Словарь|\r\n") + table + "D=ddSQLV7120|x|\r\n" + table + field},
        {"a second header, line feeds alone, no last break",
         "D=DDV7120|a|\n" + table.substr(0, table.size() - 2) + "\nD=DDV7121|b|\n" +
             field.substr(0, field.size() - 2)},
    };
    for (const char* name : {"medium.dd", "small-crlf.dd", "sql-excerpt.dds",
                             "versions/release-1.dd", "versions/release-2.dd"}) {
        const std::string path = test::SharedDictionary(name);
        if (!path.empty()) cases.emplace_back(name, test::ReadFileBytes(path));
    }
    for (const auto& [name, bytes] : cases) {
        const std::string byLoop = TreeOfText(bytes, std::size_t{1} << 40);
        for (const std::size_t slice :
             {std::size_t{1}, std::size_t{7}, std::size_t{64}, std::size_t{4096}}) {
            EXPECT_EQ(TreeOfText(bytes, slice), byLoop) << name << ", slices of " << slice;
            EXPECT_EQ(TreeOfText(bytes, slice, true), byLoop)
                << name << ", slices of " << slice << ", one call for each node";
        }
    }
}

// Every line of the index as the text pane reads it: its start, length and bytes, and the line
// of every position.
std::string LinesOf(const TextPositions& lines) {
    std::string out = std::to_string(lines.LineCount()) + " lines, " +
                      std::to_string(lines.TextLength()) + " positions, longest " +
                      std::to_string(lines.LongestLineLength()) + "\n";
    for (int line = 0; line < lines.LineCount(); ++line)
        out += std::to_string(lines.LineStartPosition(line)) + '+' +
               std::to_string(lines.LineLength(line)) + ' ' + std::string(lines.LineBytes(line)) +
               '\n';
    for (int pos = 0; pos <= lines.TextLength(); ++pos)
        out += std::to_string(lines.LineFromPosition(pos)) + ' ';
    return out;
}

// The scan's index of the lines, when it makes one: the pane's own index of the same text.
TEST(ParallelScan, IndexesTheLinesAsThePaneDoes) {
    const std::string table = Cp("T=SC1|Справочник Товары|A|SC1|1\r\n");
    const std::string field = Cp("F=SP2|Цена|N|12|2\r\n");
    std::string manyLines;  // blocks of the index end after 64 lines and at the text's end
    for (int i = 0; i < 64 * 5; ++i) manyLines += (i % 3 == 0 ? table : field);
    struct Case {
        std::string name;
        std::string bytes;
        bool indexed;  // the scan gives the index
    };
    std::vector<Case> cases = {
        {"plain", Cp("D=DDV7120|Словарь|\r\n") + table + field + table + field, true},
        {"lines in blocks of 64", manyLines, true},
        {"lines in blocks of 64, no last break", manyLines + table.substr(0, 10), true},
        // Sixteen slices, the last of 64 lines: a block of none stands after its last break.
        {"a last slice of 64 lines",
         [] {
             std::string lines;
             for (int i = 0; i < 1025; ++i) lines += "F=SP2|x|N|12|2\r\n";
             return lines;
         }(),
         true},
        {"line feeds alone, blank lines", "T=a|b|c|d|e\n\n\nF=x|b|c|d|e\n  \n", true},
        {"a line longer than a block's bytes",
         table + "F=SP3|" + std::string(70000, 'a') + "\r\n" + field + table, true},
        {"a lone CR, which ends the pane's line", table + "F=SP3|a\rb|N|1|0\r\n" + field, false},
        {"a CR ending the text", table + field + "F=SP3|a|N|1|0\r", false},
        {"the end mark", table + "\x1A" + field, false},
        {"an SQL header", table + "D=ddSQLV7120|x|\r\n" + table + field, false},
        {"lines too short to index", std::string(1 << 16, '\n'), false},
    };
    for (const char* name : {"medium.dd", "small-crlf.dd", "versions/release-1.dd"}) {
        const std::string path = test::SharedDictionary(name);
        if (!path.empty()) cases.push_back({name, test::ReadFileBytes(path), true});
    }
    for (const Case& c : cases) {
        auto copy = std::make_unique<char[]>(c.bytes.size());
        std::copy(c.bytes.begin(), c.bytes.end(), copy.get());
        const auto text = std::make_shared<DictionaryText>(std::move(copy), c.bytes.size());
        const std::string byPane = LinesOf(TextPositions(text->FileBytes()));
        for (const std::size_t slice : {std::size_t{1}, std::size_t{64}, std::size_t{4096}}) {
            if (c.bytes.size() < 2 * slice) continue;
            LoadedDictionary target;
            target.ClearTree();
            target.FillText(text);
            DDTreeBuilder builder(target);
            builder.BuildFrame();
            const std::optional<TextPositions> lines =
                ReadDictionaryLines(*text, builder, slice, true);
            ASSERT_EQ(lines.has_value(), c.indexed) << c.name << ", slices of " << slice;
            if (lines) {
                EXPECT_EQ(LinesOf(*lines), byPane) << c.name << ", slices of " << slice;
            }
        }
    }
}

// ---- line breaks, the end mark and positions ----

struct LinesCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> expected;
};

void PrintTo(const LinesCase& c, std::ostream* os) {
    *os << c.name;
}

class ReadingLines : public ::testing::TestWithParam<LinesCase> {};

TEST_P(ReadingLines, GivesEntriesAtTheirPositions) {
    const LinesCase& c = GetParam();
    const auto target = LoadBytes(c.bytes);
    EXPECT_EQ(Summary(*target), c.expected);
    // The text stays the file's exact bytes, whatever the reader dropped from its lines.
    ASSERT_NE(target->Text(), nullptr);
    EXPECT_EQ(target->Text()->FileBytes(), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadingLines,
    ::testing::Values(
        LinesCase{"EmptyFile", "", {}},
        LinesCase{"LastLineWithoutBreak", "T=a|b|c|d|e", {"t@0+11:a"}},
        LinesCase{"CrLfAndLfBreaksBothCountTwo",
                  "T=a|b|c|d|e\r\nF=xy|b|c|d|e\nI=k|b|c|d|e",
                  {"t@0+11:a", "f@13+12:xy", "i@27+11:k"}},
        LinesCase{"LfOnlyFile", "a\nb\nT=c|b|c|d|e\n", {"t@6+11:c"}},
        LinesCase{"LoneCrIsDroppedAndDoesNotEndTheLine",
                  "T=s\rc1|b|c|d|e\r\nF=f|b|c|d|e\r\n",
                  {"t@0+13:sc1", "f@15+11:f"}},
        LinesCase{
            "LoneCrBeforeTheBreak", "T=a|b|c|d|e\r\r\nF=b|b|c|d|e", {"t@0+11:a", "f@13+11:b"}},
        LinesCase{"CrAtTheEndOfTheFile", "T=a|b|c|d|e\r", {"t@0+11:a"}},
        LinesCase{"LineOfCrsOnlyIsEmpty", "\r\r\r\nT=a|b|c|d|e", {"t@2+11:a"}},
        LinesCase{"CommentsAndBlankLinesMoveThePosition",
                  "#x\r\n\r\n   \r\n# T=no|b|c|d|e\r\nT=a|b|c|d|e",
                  {"t@27+11:a"}},
        LinesCase{
            "BlanksAroundTheLineCountInItsLength", "x\r\n   T=a|b|c|d|e \t\r\n", {"t@3+16:a"}},
        LinesCase{"Code26EndsTheReading", "T=a|b|c|d|e\r\n\x1A\r\nT=b|b|c|d|e\r\n", {"t@0+11:a"}},
        LinesCase{
            "Code26StartingALongerLine", "T=a|b|c|d|e\n\x1AT=b|b|c|d|e\nT=c|b|c|d|e", {"t@0+11:a"}},
        LinesCase{"Code26OnTheFirstLine", "\x1A", {}},
        LinesCase{"Code26AfterABlankIsNotAtTheStart", " \x1A\r\nT=b|b|c|d|e", {"t@4+11:b"}}),
    [](const auto& tc) { return tc.param.name; });

TEST(ReadingPositions, ThirdLineAfterLinesOfTenAndTwentyFiveCharacters) {
    const std::string bytes = std::string(10, '#') + "\r\n" + std::string(25, ' ') + "\r\n" +
                              Cp("T=SC172|Справочник Контрагенты|A|SC172|R") + "\r\n";
    const auto target = LoadBytes(bytes);
    ASSERT_EQ(target->placed.size(), 1u);
    EXPECT_EQ(target->placed[0].TextPos, 39);
    EXPECT_EQ(target->placed[0].TextLen, 40);
}

// Entries cut from lines that held a lone CR are read from copies; many of them must all
// keep their own values.
TEST(ReadingPositions, ManyLinesWithLoneCrsKeepTheirValues) {
    std::string bytes;
    for (int i = 0; i < 300; ++i)
        bytes += "T=N\r" + std::to_string(i) + "|" + Cp("Справочник ") + std::string(40, 'x') +
                 std::to_string(i) + "|A|B|1\n";
    const auto target = LoadBytes(bytes);
    ASSERT_EQ(target->placed.size(), 300u);
    std::int32_t position = 0;
    for (int i = 0; i < 300; ++i) {
        const TDDEntry& e = target->placed[static_cast<std::size_t>(i)];
        const std::string digits = std::to_string(i);
        EXPECT_EQ(e.Name(), "n" + digits);
        EXPECT_EQ(Utf(e.Descr()), "Справочник " + std::string(40, 'x') + digits);
        EXPECT_EQ(e.TextPos, position);
        EXPECT_EQ(e.TextLen, static_cast<std::int32_t>(2 + 1 + digits.size() + 1 + 11 + 40 +
                                                       digits.size() + 6));
        position += e.TextLen + 2;
    }
}

// ---- long lines ----

struct LongLineCase {
    std::size_t length;
    bool entry;   // a field line, or a comment
    bool loneCr;  // a lone CR in its middle, which the line loses
};

void PrintTo(const LongLineCase& c, std::ostream* os) {
    *os << c.length << (c.entry ? " field" : " comment") << (c.loneCr ? " lone CR" : "");
}

class LongLine : public ::testing::TestWithParam<LongLineCase> {};

TEST_P(LongLine, IsReadWholeAndThePositionsAfterItStayExact) {
    const LongLineCase c = GetParam();
    std::string line = c.entry ? Cp("F=LONG|Описание") : std::string("#");
    line.resize(c.length, 'z');
    line += "|C|9|0";
    if (c.loneCr) line.insert(line.size() / 2, "\r");
    const std::string bytes =
        std::string(kOwnerLine) + line + "\r\nI=AFTER|x|0|a|b\nF=LAST|y|c|1|0";
    const auto target = LoadBytes(bytes);

    const auto ownerLen = static_cast<std::int32_t>(std::string(kOwnerLine).size() - 2);
    const auto longLen = static_cast<std::int32_t>(c.length + 6);
    const std::int32_t afterPos = ownerLen + 2 + longLen + 2;
    std::vector<std::string> expected = {"t@0+" + std::to_string(ownerLen) + ":own"};
    if (c.entry)
        expected.push_back("f@" + std::to_string(ownerLen + 2) + "+" + std::to_string(longLen) +
                           ":long");
    expected.push_back("i@" + std::to_string(afterPos) + "+15:after");
    expected.push_back("f@" + std::to_string(afterPos + 17) + "+14:last");
    EXPECT_EQ(Summary(*target), expected);
    if (c.entry) {
        const TDDEntry& e = target->placed[1];
        const std::string descr = Utf(e.Descr());
        EXPECT_EQ(descr, "Описание" + std::string(64 - 8, 'z'));
        EXPECT_EQ(e.Precision(), "0");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, LongLine,
    ::testing::Values(LongLineCase{300, true, false}, LongLineCase{300, false, false},
                      LongLineCase{5000, true, true}, LongLineCase{100 * 1024, true, false},
                      LongLineCase{100 * 1024, false, true}, LongLineCase{100 * 1024, true, true}));

// Lines ending around common buffer sizes, with every kind of break falling on the edge.
struct EdgeCase {
    std::size_t firstLength;
    const char* brk;
    bool table;  // the long first line is a table line, or a comment
};

void PrintTo(const EdgeCase& c, std::ostream* os) {
    *os << c.firstLength << ::testing::PrintToString(std::string(c.brk))
        << (c.table ? " table" : " comment");
}

class BufferEdge : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(BufferEdge, LinesAroundItKeepTheirPositionsAndValues) {
    const EdgeCase c = GetParam();
    std::string first = c.table ? "T=LONG" : "#";
    while (first.size() < c.firstLength) first += "|v";
    first.resize(c.firstLength);
    const std::string bytes = first + c.brk + "T=NEXT|d|t|n|r" + c.brk + "F=F1|d|c|1|0";
    const auto target = LoadBytes(bytes);
    const std::string len = std::to_string(c.firstLength);
    const std::string next = std::to_string(c.firstLength + 2);
    const std::string last = std::to_string(c.firstLength + 2 + 14 + 2);
    std::vector<std::string> expected;
    if (c.table) expected.push_back("t@0+" + len + ":long");
    expected.push_back("t@" + next + "+14:next");
    expected.push_back("f@" + last + "+12:f1");
    EXPECT_EQ(Summary(*target), expected);
    ASSERT_EQ(target->placed.size(), expected.size());
    EXPECT_EQ(Values(target->placed.back()), (std::vector<std::string>{"f1", "d", "c", "1", "0"}));
    if (c.table) {
        EXPECT_EQ(Values(target->placed[0]),
                  (std::vector<std::string>{"long", "v", "v", "v", "v"}));
    }
}

std::vector<EdgeCase> EdgeCases() {
    std::vector<EdgeCase> cases;
    for (std::size_t edge : {4096u, 16384u, 65536u})
        for (std::size_t shift = 0; shift < 5; ++shift)
            for (const char* brk : {"\n", "\r\n", "\r\r\n"})
                for (bool table : {false, true}) cases.push_back({edge - 3 + shift, brk, table});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Sizes, BufferEdge, ::testing::ValuesIn(EdgeCases()));

// Thousands of lines of many lengths and breaks, each entry's place known by construction.
TEST(ReadingPositions, ManyLinesOfManyLengthsAndBreaks) {
    std::string bytes;
    struct Expected {
        std::int32_t pos, len;
        std::string name;
    };
    std::vector<Expected> expected;
    std::int32_t position = 0;
    for (int i = 0; i < 4000; ++i) {
        const std::size_t length = 16 + static_cast<std::size_t>(i * 37 % 700);
        std::string name = std::to_string(i);
        name.insert(name.begin(), 'n');
        const bool comment = i % 7 == 3;
        std::string line(comment ? "#" : "T=");
        line += name;
        while (line.size() < length) line += "|d";
        line.resize(length);
        if (i % 5 == 0) line.insert(line.begin() + i % static_cast<int>(length), '\r');  // lone CR
        bytes += line;
        bytes += i % 3 == 0 ? "\n" : "\r\n";
        if (!comment) expected.push_back({position, static_cast<std::int32_t>(length), name});
        position += static_cast<std::int32_t>(length) + 2;
    }
    const auto target = LoadBytes(bytes);
    ASSERT_EQ(target->placed.size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k) {
        const TDDEntry& e = target->placed[k];
        ASSERT_EQ(e.Name(), expected[k].name) << k;
        EXPECT_EQ(e.TextPos, expected[k].pos) << expected[k].name;
        EXPECT_EQ(e.TextLen, expected[k].len) << expected[k].name;
        EXPECT_EQ(Values(e), (std::vector<std::string>{expected[k].name, "d", "d", "d", "d"}))
            << expected[k].name;
    }
}

// Files around and above the size from which the file gets a block of memory of its own, and
// one large enough to be read in slices at once: every byte as written, the last line's entry
// at its place. Distinct bytes at each end show a block
// that starts or ends a little off.
class LargeFile : public ::testing::TestWithParam<std::size_t> {};

TEST_P(LargeFile, IsReadByteForByte) {
    const std::size_t size = GetParam();
    const std::string last = "T=LAST|d|t|n|r";
    std::string bytes = "T=FIRST|d|t|n|r\n";
    for (std::size_t i = 0; bytes.size() + last.size() + 40 < size; ++i)
        bytes +=
            "F=SP" + std::to_string(i % 100000) + "|descr|c|" + std::to_string(i % 97) + "|0\n";
    bytes.resize(size - last.size() - 1, '#');
    bytes += '\n';
    bytes += last;
    ASSERT_EQ(bytes.size(), size);

    const test::TempDir dir;
    const std::string path = dir.Write("large.dd", bytes);
    const auto text = ReadDictionaryFile(path);
    ASSERT_EQ(text->FileBytes().size(), size);
    EXPECT_TRUE(text->FileBytes() == bytes);

    const auto target = test::LoadPath(path);
    ASSERT_FALSE(target->placed.empty());
    const TDDEntry& e = target->placed.back();
    EXPECT_EQ(e.Name(), "last");
    EXPECT_EQ(e.TextLen, static_cast<std::int32_t>(last.size()));
    // Each LF counts two positions.
    const auto breaks = std::count(bytes.begin(), bytes.end(), '\n');
    EXPECT_EQ(e.TextPos, static_cast<std::int32_t>(size - last.size() + breaks));
    EXPECT_EQ(e.ReUsable(), "r");
}

INSTANTIATE_TEST_SUITE_P(Sizes, LargeFile,
                         ::testing::Values((std::size_t{2} << 20) - 2, std::size_t{2} << 20,
                                           (std::size_t{2} << 20) + 1, (std::size_t{6} << 20) + 7,
                                           (std::size_t{32} << 20) - 1, std::size_t{32} << 20,
                                           (std::size_t{50} << 20) + 3));

#ifndef _WIN32
// A file large enough to be mapped rather than read, of tables one a line.
std::string MappedSizeDictionary() {
    std::string bytes = "D=DDV7120|x|\n";
    const std::string line = test::Cp("T=SC1     |Справочник Товары  |A|SC1|1\n");
    while (bytes.size() < (std::size_t{40} << 20)) bytes += line;
    return bytes;
}

// Another program cuts the mapped file short: what it lost reads as zeros, never as the end of
// this process, and a load that meets that is an error, not a tree of zeros.
TEST(MappedFile, CutShortReadsAsZerosAndFailsTheLoad) {
    const std::string bytes = MappedSizeDictionary();
    const std::size_t kept = std::size_t{1} << 20;
    const test::TempDir dir;
    for (const bool loaded : {false, true}) {
        const std::string path = dir.Write("mapped.dd", bytes);
        const std::shared_ptr<DictionaryText> text = ReadDictionaryFile(path);
        ASSERT_EQ(text->FileBytes().size(), bytes.size());
        EXPECT_FALSE(text->Cut());
        ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(kept)), 0);
        if (loaded) {
            test::RecordingTarget target;
            EXPECT_THROW(LoadText(target, text), EInOutError);
        } else {
            const std::string_view got = text->FileBytes();
            EXPECT_TRUE(got.substr(0, kept) == std::string_view(bytes).substr(0, kept));
            EXPECT_EQ(std::count(got.begin() + static_cast<std::ptrdiff_t>(kept), got.end(), '\0'),
                      static_cast<std::ptrdiff_t>(got.size() - kept));
        }
        EXPECT_TRUE(text->Cut());
    }
}

// Once its pages are made its own, the mapped text is what was loaded, whatever another program
// does to the file then: rewritten in place (as a copy over it does) or cut short.
TEST(MappedFile, KeptPrivateItStaysAsLoaded) {
    const std::string bytes = MappedSizeDictionary();
    const test::TempDir dir;
    for (const bool rewritten : {true, false}) {
        const std::string path = dir.Write("mapped.dd", bytes);
        const std::shared_ptr<DictionaryText> text = ReadDictionaryFile(path);
        test::RecordingTarget target;
        LoadText(target, text);
        EXPECT_TRUE(text->Mapped());
        // Stopped before it began, the copy leaves the mapping as it was.
        std::stop_source stopped;
        stopped.request_stop();
        EXPECT_FALSE(text->KeepPrivate(stopped.get_token()));
        EXPECT_TRUE(text->FileBytes() == bytes);
        EXPECT_TRUE(text->KeepPrivate());
        if (rewritten)
            dir.Write("mapped.dd", std::string(std::size_t{1} << 20, 'x'));
        else
            ASSERT_EQ(::truncate(path.c_str(), 0), 0);
        EXPECT_TRUE(text->FileBytes() == bytes) << rewritten;
        EXPECT_FALSE(text->Cut()) << rewritten;
    }
}
#endif

// ---- kinds ----

struct KindCase {
    const char* line;
    int kind;  // a TDDKind, or -1 for no entry
};

void PrintTo(const KindCase& c, std::ostream* os) {
    *os << ::testing::PrintToString(std::string(c.line));
}

class LineKind : public ::testing::TestWithParam<KindCase> {};

TEST_P(LineKind, IsDecidedByTheFirstCharacterOfTheNormalisedLine) {
    const KindCase c = GetParam();
    const auto target = LoadBytes(kOwnerLine + Cp(c.line));
    if (c.kind < 0) {
        EXPECT_EQ(target->placed.size(), 1u) << "no entry expected";
    } else {
        ASSERT_EQ(target->placed.size(), 2u);
        EXPECT_EQ(target->placed[1].Kind, static_cast<TDDKind>(c.kind));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, LineKind,
    ::testing::Values(KindCase{"D=v|d|", dkHeader}, KindCase{"d", dkHeader},
                      KindCase{"Description of the base", dkHeader}, KindCase{"T=a", dkTable},
                      KindCase{"t=a", dkTable}, KindCase{" \t T=a", dkTable},
                      KindCase{"F=a", dkField}, KindCase{"Fields follow", dkField},
                      KindCase{"f", dkField}, KindCase{"I=a", dkIndex}, KindCase{"index", dkIndex},
                      KindCase{"#T=a", -1}, KindCase{"# Name |", -1}, KindCase{"X=a", -1},
                      KindCase{"=T", -1}, KindCase{"", -1}, KindCase{" \t\x01 ", -1},
                      KindCase{"Т=кириллица", -1}, KindCase{"1S", -1}));

// ---- value text and splitting ----

struct SplitCase {
    const char* line;  // UTF-8; may hold a lone CR
    TDDKind kind;
    std::vector<std::string> values;  // in the order of the line
};

void PrintTo(const SplitCase& c, std::ostream* os) {
    *os << ::testing::PrintToString(std::string(c.line));
}

class Splitting : public ::testing::TestWithParam<SplitCase> {};

TEST_P(Splitting, GivesTheValuesLowered) {
    const SplitCase& c = GetParam();
    const auto target = LoadBytes(kOwnerLine + Cp(c.line));
    ASSERT_EQ(target->placed.size(), 2u);
    const TDDEntry& e = target->placed[1];
    ASSERT_EQ(e.Kind, c.kind);
    EXPECT_EQ(Values(e), c.values);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, Splitting,
    ::testing::Values(
        SplitCase{"T=SC172|Справочник Контрагенты|A|SC172|R",
                  dkTable,
                  {"sc172", "Справочник Контрагенты", "a", "sc172", "r"}},
        SplitCase{"F=SP1234|Код|C|9|0", dkField, {"sp1234", "Код", "c", "9", "0"}},
        SplitCase{"I=n|d|1|a,b|db", dkIndex, {"n", "d", "1", "a,b", "db"}},
        // The header loses its last character.
        SplitCase{"D=X|Y", dkHeader, {"x", ""}},
        SplitCase{"D=DDV7120|AccWare Data Dictionary (DDCP=_CUSTOM)|",
                  dkHeader,
                  {"ddv7120", "accware data dictionary (ddcp=_custom)"}},
        SplitCase{"D=DDV7120 no bars.", dkHeader, {"", "ddv7120 no bars"}},
        // Trailing blanks go before the last character is dropped.
        SplitCase{"D=V1|Торговый дом|  \t", dkHeader, {"v1", "Торговый дом"}},
        SplitCase{"D=XY", dkHeader, {"", "x"}}, SplitCase{"D=X", dkHeader, {"", ""}},
        SplitCase{"D=", dkHeader, {"", ""}}, SplitCase{"D", dkHeader, {"", ""}},
        // Too few separators: leading values from the first one missing stay empty.
        SplitCase{"T=A|B|C", dkTable, {"a", "b", "", "", "c"}},
        SplitCase{"F=a|b|c", dkField, {"a", "b", "", "", "c"}},
        SplitCase{"I=A|B", dkIndex, {"a", "", "", "", "b"}},
        SplitCase{"Fields follow", dkField, {"", "", "", "", "elds f"}},
        SplitCase{"T", dkTable, {"", "", "", "", ""}},
        SplitCase{"T=", dkTable, {"", "", "", "", ""}},
        SplitCase{"T=|", dkTable, {"", "", "", "", ""}},
        SplitCase{"F=||||", dkField, {"", "", "", "", ""}},
        SplitCase{"F=a||c||e", dkField, {"a", "", "c", "", "e"}},
        // The last value takes the rest, separators included, then is cut.
        SplitCase{"T=a|b|c|d|e|f", dkTable, {"a", "b", "c", "d", "e"}},
        SplitCase{"I=n|d|1|a,b|db|x", dkIndex, {"n", "d", "1", "a,b", "db|x"}},
        // The character after the kind letter is not looked at.
        SplitCase{"TXa|b|c|d|e", dkTable, {"a", "b", "c", "d", "e"}},
        // Values keep their blanks; only the line's ends are trimmed.
        SplitCase{"T=SC1   |Справочник А  |A  |SC1  |1  ",
                  dkTable,
                  {"sc1   ", "Справочник А  ", "a  ", "sc1  ", "1"}},
        SplitCase{"I=IDD      |              |0     |ID,OBJID,DATE   |IDD        ",
                  dkIndex,
                  {"idd      ", "              ", "0     ", "id,objid,date   ", "idd"}},
        SplitCase{"  \tF=A|B|C|D|E \t ", dkField, {"a", "b", "c", "d", "e"}},
        // Only A-Z are lowered.
        SplitCase{"T=Сч1|Справочник ABC Юг|Xy|Zz|Q",
                  dkTable,
                  {"Сч1", "Справочник abc Юг", "xy", "zz", "q"}},
        // A lone CR is no part of any value.
        SplitCase{
            "T=SC\r1|Спра\rвочник|A|SC1|1", dkTable, {"sc1", "Справочник", "a", "sc1", "1"}}));

TEST(Splitting, AccessorsOfOtherKindsAreEmpty) {
    const auto target = LoadBytes(std::string("D=V|H|\r\n") + "T=n|d|tt|tn|r\r\nF=n|d|c|9|2\r\n" +
                                  "I=n|d|1|f|db\r\n");
    ASSERT_EQ(target->placed.size(), 4u);
    for (const TDDEntry& e : target->placed) {
        SCOPED_TRACE(KindName(e.Kind));
        EXPECT_EQ(e.Kind == dkHeader ? e.Name() : e.DictVersion(), "");
        EXPECT_TRUE(e.Kind == dkTable || e.TableType() + e.TableName() + e.ReUsable() == "");
        EXPECT_TRUE(e.Kind == dkField || e.FieldType() + e.FieldLen() + e.Precision() == "");
        EXPECT_TRUE(e.Kind == dkIndex || e.Unique() + e.IndexFields() + e.DBName() == "");
        EXPECT_FALSE(e.Descr().empty());
    }
}

// ---- the cut to each value's maximum ----

struct BoundCase {
    char letter;
    int slot;
    std::size_t max;
    bool sql = false;  // the line stands in an SQL dictionary
};

void PrintTo(const BoundCase& c, std::ostream* os) {
    *os << c.letter << " slot " << c.slot << (c.sql ? " in an SQL dictionary" : "");
}

class ValueBound : public ::testing::TestWithParam<BoundCase> {};

TEST_P(ValueBound, KeepsAtMostTheMaximum) {
    const BoundCase c = GetParam();
    std::string pattern;
    while (pattern.size() < c.max + 9) pattern += "0123456789abcdefghijklmnopqrstuvwxyz";
    for (const std::size_t length : {c.max, c.max + 1, c.max + 9}) {
        SCOPED_TRACE(length);
        TDDKind kind = dkHeader;
        for (const TDDKind k : {dkHeader, dkTable, dkField, dkIndex, dkProcedure})
            if (KindLetter(k) == LowerAscii(c.letter)) kind = k;
        const int slots = KindInfo(kind, c.sql).fieldCount;
        std::vector<std::string> values;
        std::string line = std::string(1, c.letter) + "=";
        for (int s = 0; s < slots; ++s) {
            values.push_back(s == c.slot ? pattern.substr(0, length)
                                         : std::string(1, static_cast<char>('p' + s)));
            line += (s > 0 ? "|" : "") + values.back();
        }
        if (c.letter == 'D') line += "|";  // the header's last character
        const auto target = LoadBytes((c.sql ? "D=ddsql|x|\r\n" : "") + (kOwnerLine + line));
        ASSERT_EQ(target->placed.size(), c.sql ? 3u : 2u);
        values[static_cast<std::size_t>(c.slot)].resize(c.max < length ? c.max : length);
        EXPECT_EQ(Values(target->placed.back()), values);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Maxima, ValueBound,
    ::testing::Values(
        BoundCase{'D', 0, 10}, BoundCase{'D', 1, 64}, BoundCase{'T', 0, 20}, BoundCase{'T', 1, 64},
        BoundCase{'T', 2, 12}, BoundCase{'T', 3, 12}, BoundCase{'T', 4, 1}, BoundCase{'F', 0, 20},
        BoundCase{'F', 1, 64}, BoundCase{'F', 2, 4}, BoundCase{'F', 3, 6}, BoundCase{'F', 4, 6},
        BoundCase{'I', 0, 20}, BoundCase{'I', 1, 64}, BoundCase{'I', 2, 6}, BoundCase{'I', 3, 60},
        BoundCase{'I', 4, 32},
        // An SQL dictionary's tables, indexes and procedures.
        BoundCase{'T', 0, 20, true}, BoundCase{'T', 1, 64, true}, BoundCase{'T', 2, 20, true},
        BoundCase{'T', 3, 1, true}, BoundCase{'F', 4, 6, true}, BoundCase{'I', 4, 6, true},
        BoundCase{'P', 0, 64, true}, BoundCase{'P', 1, 64, true}, BoundCase{'P', 2, 1024, true}));

TEST(ValueBound, CyrillicDescriptionIsCutAtSixtyFourCharacters) {
    std::string descr;
    for (int i = 0; i < 35; ++i) descr += "Яж";
    const auto target = LoadBytes(Cp("T=n|" + descr + "|a|b|c"));
    ASSERT_EQ(target->placed.size(), 1u);
    std::string expected;
    for (int i = 0; i < 32; ++i) expected += "Яж";
    EXPECT_EQ(Utf(target->placed[0].Descr()), expected);
}

}  // namespace
}  // namespace orvalen
