// From a text position to the node of the entry on its line, or the nearest entry line above.

#include "view/entry_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "read/text_positions.h"
#include "test_support.h"

namespace orvalen {
namespace {

using test::Cp;

// The first value of the node's entry, trimmed; "" for no node.
std::string FirstValue(const DictTree& tree, NodeId node) {
    if (node == kNoNode) return "";
    return std::string(TrimControls(tree.Entry(node)->Raw(TDDEntry::kFirst)));
}

struct LineCase {
    int line;
    const char* atOrAbove;  // the entry found from anywhere on the line
    const char* on;         // the entry whose text holds the line, "" for none
};

// Every position of every line of the cases, its break included.
void CheckLines(const std::string& text, const std::vector<LineCase>& cases) {
    const auto target = test::LoadBytes(text);
    const DictTree& tree = target->Tree();
    const EntryLines lines(tree);
    const TextPositions positions(text);
    ASSERT_EQ(static_cast<std::size_t>(positions.LineCount()), cases.size());
    for (const LineCase& c : cases) {
        const int start = positions.LineStartPosition(c.line);
        const int end = start + positions.LineLength(c.line) + (c.line + 1 < positions.LineCount());
        for (int pos = start; pos <= end; ++pos) {
            SCOPED_TRACE(testing::Message() << "line " << c.line << ", position " << pos);
            EXPECT_EQ(FirstValue(tree, lines.AtOrAbove(pos)), c.atOrAbove);
            EXPECT_EQ(FirstValue(tree, lines.On(pos)), c.on);
        }
    }
}

TEST(EntryLinesTest, EveryKindCommentsAndTheTextsEnds) {
    const std::string text =
        Cp("#AccWare Data Dictionary\r\n"
           "D=ddSQLV7120|Словарь|\r\n"
           "#\r\n"
           "P=PR1|Первая||{\\\r\n"
           "select 1\r\n"
           "\\}\r\n"
           "T=SC1|Справочник Товары|_SC1|\r\n"
           "F=SP2|Код|C|8|0\r\n"
           "I=IDX|Индекс|1|SP2|IDX|0\r\n"
           "#\r\n"
           "F=SP3|Имя|C|25|0");
    CheckLines(text, {
                         {0, "", ""},  // a comment above every entry
                         {1, "ddSQLV7120", "ddSQLV7120"},
                         {2, "ddSQLV7120", ""},
                         {3, "PR1", "PR1"},
                         {4, "PR1", "PR1"},  // the procedure's source lines are its text
                         {5, "PR1", "PR1"},
                         {6, "SC1", "SC1"},
                         {7, "SP2", "SP2"},
                         {8, "IDX", "IDX"},
                         {9, "IDX", ""},
                         {10, "SP3", "SP3"},
                     });
}

// The header attached to the root, made before any other node, may stand below entries.
TEST(EntryLinesTest, HeaderBelowOtherEntries) {
    CheckLines(Cp("T=SC1|Справочник Товары|A|SC1|1\n"
                  "D=DDV7120|Словарь|\n"
                  "F=SP2|Код|C|8|0\n"
                  "#"),
               {{0, "SC1", "SC1"}, {1, "DDV7120", "DDV7120"}, {2, "SP2", "SP2"}, {3, "SP2", ""}});
}

TEST(EntryLinesTest, NoEntries) {
    const auto target = test::LoadBytes("# nothing but a comment\r\n");
    const EntryLines lines(target->Tree());
    EXPECT_EQ(lines.Count(), 0u);
    EXPECT_EQ(lines.AtOrAbove(0), kNoNode);
    EXPECT_EQ(lines.On(30), kNoNode);
}

// Each entry's own line finds it, on real dictionaries of every format.
TEST(EntryLinesTest, RealDictionaries) {
    for (const char* name : {"small-crlf.dd", "medium.dd", "sql-excerpt.dds"}) {
        const std::string path = test::SharedDictionary(name);
        if (path.empty()) GTEST_SKIP() << "no real dictionaries";
        SCOPED_TRACE(name);
        const auto target = test::LoadPath(path);
        const DictTree& tree = target->Tree();
        const EntryLines lines(tree);
        std::size_t entries = 0;
        for (NodeId node = 0; node < tree.NodeCount(); ++node) {
            const std::optional<TDDEntry> entry = tree.Entry(node);
            if (!entry) continue;
            ++entries;
            ASSERT_EQ(lines.AtOrAbove(entry->TextPos), node) << FirstValue(tree, node);
            ASSERT_EQ(lines.On(entry->TextPos + entry->TextLen), node);
        }
        EXPECT_EQ(lines.Count(), entries);
        EXPECT_GT(entries, 50u);
    }
}

}  // namespace
}  // namespace orvalen
