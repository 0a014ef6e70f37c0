// The find engine: folding, what matches and in which order, refining as the user types, and
// node paths.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dd_find.h"
#include "test_support.h"

namespace orvalen {
namespace {

using test::Cp;
using test::Utf;

// Every name is unique, so a result reads as the list of its names. The field before the first
// table hangs on the root, after the groups; the system table 1SJOURN comes last in the file
// but its group first in the tree.
constexpr const char* kDictionary =
    "D=DDV7120|Торговый дом \"Север\"|\r\n"
    "F=SP19      |Поле без таблицы    |C   |1     |0\r\n"
    "T=SC172   |Справочник Контрагенты        |A          |SC172      |1\r\n"
    "F=SP1234    |(P)ИНН              |C   |12    |0\r\n"
    "F=SP1235    |(P)Ёлка             |C   |5     |0\r\n"
    "F=SP1236    |(P)Елка             |C   |5     |0\r\n"
    "F=ABC       |DEF                 |C   |1     |0\r\n"
    "I=IDX172    |Основной индекс|1     |SP1234|IDX172\r\n"
    "T=SC200   |Справочник Договоры           |A          |SC200      |1\r\n"
    "F=SP201     |(P)ВладелецXY       |C   |9     |0\r\n"
    "F=ZZ202     |(P)Сумма            |N   |14    |2\r\n"
    "T=1SJOURN |Журнал документов             |A          |1SJOURN    |1\r\n"
    "F=IDJOURN   |Ђурнал Їзмене       |C   |4     |0\r\n";

class FindTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { target_ = test::LoadBytes(Cp(kDictionary)); }
    static void TearDownTestSuite() { target_.reset(); }
    static const DictTree& Tree() { return target_->Tree(); }

    // The trimmed names of the nodes, in the order given.
    static std::vector<std::string> Names(const std::vector<NodeId>& nodes) {
        std::vector<std::string> names;
        for (NodeId node : nodes) {
            const TDDEntry* entry = Tree().Entry(node);
            names.push_back(entry == nullptr ? "<no entry>"
                                             : std::string(TrimControls(entry->Name())));
        }
        return names;
    }

    static inline std::unique_ptr<test::RecordingTarget> target_;
};

struct FindCase {
    const char* what;
    std::string query;  // UTF-8
    std::vector<std::string> names;
};

TEST_F(FindTest, MatchesNameOrDescriptionFolded) {
    const std::vector<FindCase> cases = {
        {"Latin capitals", "SC172", {"sc172"}},
        {"Latin mixed case", "Sc1", {"sc172"}},
        {"Cyrillic capitals", "КОНТРАГЕНТ", {"sc172"}},
        {"Cyrillic small", "контрагенты", {"sc172"}},
        {"a description of an index", "ОСНОВНОЙ", {"idx172"}},
        {"Ё folds to ё", "ЁЛКА", {"sp1235"}},
        {"ё is not е", "ёлка", {"sp1235"}},
        {"е is not ё", "ЕЛКА", {"sp1236"}},
        {"capitals outside А-Я", "ђурнал їзмене", {"idjourn"}},
        {"the whole of a name", "abc", {"abc"}},
        {"the whole of a description", "def", {"abc"}},
        {"not across Name and Descr", "cd", {}},
        {"not across Name and Descr with the break typed", "abc\ndef", {}},
        {"not across two entries", "xyzz", {}},
        {"the header's description", "Торговый", {}},
        {"the header's version", "ddv7120", {}},
        {"a group caption", "Справочники", {}},
        {"another group caption", "системные", {}},
        {"the root caption", "Словарь", {}},
        {"trimmed blanks", "  sp1234 \t", {"sp1234"}},
        {"trimmed control codes", "\x01sc172\x1f", {"sc172"}},
        {"a blank inside is kept", "справочник к", {"sc172"}},
        {"empty", "", {}},
        {"only blanks", " \t ", {}},
        {"longer than any value", std::string(70, 'a'), {}},
        {"no match", "qqq", {}},
        {"a field on the root, after the groups", "поле", {"sp19"}},
        {"tree order: Системные before Справочники, the root's field last",
         "1",
         {"1sjourn", "sc172", "sp1234", "sp1235", "sp1236", "idx172", "sp201", "sp19"}},
        {"tree order of the fields", "(p)", {"sp1234", "sp1235", "sp1236", "sp201", "zz202"}},
    };
    const DictFinder finder(Tree());
    for (const FindCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Names(finder.Find(Cp(c.query))), c.names) << "query [" << c.query << "]";
    }
}

TEST(FoldCp1251, LowersExactlyTheCapitalsOfTheCodePage) {
    // The small letter of a capital, by Unicode: Latin and А-Я are 0x20 apart, Ѐ-Џ 0x50,
    // Ґ and ґ are neighbours.
    const auto lower = [](char16_t u) -> char16_t {
        if (u >= u'A' && u <= u'Z') return static_cast<char16_t>(u + 0x20);
        if (u >= 0x0410 && u <= 0x042F) return static_cast<char16_t>(u + 0x20);
        if (u >= 0x0400 && u <= 0x040F) return static_cast<char16_t>(u + 0x50);
        if (u == 0x0490) return 0x0491;
        return u;
    };
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    const std::string folded = FoldCp1251(all);
    ASSERT_EQ(folded.size(), all.size());
    for (int b = 0; b < 256; ++b) {
        const auto byte = static_cast<unsigned char>(b);
        const char16_t want = lower(Cp1251ToUnicode(byte));
        const unsigned char got = FoldCp1251(byte);
        EXPECT_EQ(Cp1251ToUnicode(got), want) << "byte " << b;
        EXPECT_EQ(static_cast<unsigned char>(folded[b]), got) << "byte " << b;
    }
    EXPECT_NE(FoldCp1251(Cp("ё")), FoldCp1251(Cp("е")));
}

// Types each word one character at a time, as the find bar does: Find while the text is
// blank and for its first non-blank character, Refine after; every step must give what Find
// gives for the same text.
void ExpectRefineEqualsFind(const DictFinder& finder, const std::vector<std::string>& words) {
    for (const std::string& word : words) {
        std::vector<NodeId> previous;
        bool blank = true;
        for (std::size_t n = 1; n <= word.size(); ++n) {
            const std::string typed = word.substr(0, n);
            const std::vector<NodeId> found = finder.Find(typed);
            const std::vector<NodeId> refined =
                blank ? finder.Find(typed) : finder.Refine(previous, typed);
            blank = TrimControls(typed).empty();
            ASSERT_EQ(refined, found) << "typing [" << Utf(typed) << "]";
            previous = refined;
        }
    }
}

TEST_F(FindTest, RefineWhileTypingEqualsFind) {
    std::vector<std::string> words;
    // Every value of the fixture typed in capitals and small, and a few that stop matching.
    for (const char* w : {"SC172", "sc1723", "КОНТРАГЕНТЫ", "контрагентыx", "(P)ЁЛКА", "(p)елка",
                          "справочник до", "ABCDEF", "  sp12", "1sjourn", "ђурнал Їзмене"})
        words.push_back(Cp(w));
    ExpectRefineEqualsFind(DictFinder(Tree()), words);
}

TEST_F(FindTest, RefineKeepsOnlyWhatPreviousHeld) {
    const DictFinder finder(Tree());
    const std::vector<NodeId> all = finder.Find("sp");
    ASSERT_GE(all.size(), 3u);
    // Nodes that were never found, and ids outside the tree, drop out.
    const std::vector<NodeId> some = {all[0], all[2], Tree().Child(kNoNode, 0), 1u << 30};
    EXPECT_EQ(finder.Refine(some, "sp"), (std::vector<NodeId>{all[0], all[2]}));
    EXPECT_EQ(finder.Refine(all, " "), std::vector<NodeId>{});
}

TEST_F(FindTest, FinderKeepsItsIndexWhenTheTreeGoes) {
    const auto target = test::LoadBytes(Cp(kDictionary));
    const DictFinder finder(target->Tree());
    const std::vector<NodeId> before = finder.Find("sc");
    target->ClearTree();
    target->ClearText();
    EXPECT_EQ(finder.Find("sc"), before);
    EXPECT_EQ(Names(before), (std::vector<std::string>{"sc172", "sc200"}));
}

TEST_F(FindTest, NodePathJoinsTrimmedCaptions) {
    const DictFinder finder(Tree());
    const auto path = [&](const char* query) {
        const std::vector<NodeId> found = finder.Find(Cp(query));
        return found.size() == 1 ? Utf(NodePath(Tree(), found[0])) : "<not one node>";
    };
    EXPECT_EQ(path("sp1234"),
              "Словарь данных / Справочники / sc172 Справочник Контрагенты / sp1234");
    EXPECT_EQ(path("1sjourn"), "Словарь данных / Системные / Журнал документов");
    EXPECT_EQ(path("sp19"), "Словарь данных / sp19");
    EXPECT_EQ(Utf(NodePath(Tree(), test::Root(Tree()))), "Словарь данных");
    EXPECT_EQ(NodePath(Tree(), kNoNode), "");
}

TEST(FindEmpty, AnEmptyTreeFindsNothing) {
    const DictTree tree;
    const DictFinder finder(tree);
    EXPECT_TRUE(finder.Find("a").empty());
    EXPECT_TRUE(finder.Refine({0, 1}, "a").empty());
}

// The nodes a plain walk finds: every table, field and index whose lowered values, folded,
// hold the folded, trimmed query.
void Oracle(const DictTree& tree, NodeId node, const std::string& folded,
            std::vector<NodeId>& out) {
    for (NodeId child : test::Children(tree, node)) {
        const TDDEntry* e = tree.Entry(child);
        if (e != nullptr && e->Kind != dkHeader &&
            (FoldCp1251(e->Name()).find(folded) != std::string::npos ||
             FoldCp1251(e->Descr()).find(folded) != std::string::npos))
            out.push_back(child);
        Oracle(tree, child, folded, out);
    }
}

TEST(FindRealDictionary, AgreesWithAPlainWalk) {
    const std::string path = test::SharedDictionary("medium.dd");
    if (path.empty()) GTEST_SKIP() << "no medium.dd in " << ORVALEN_SHARED << "/realdd";
    const auto target = test::LoadPath(path);
    const DictTree& tree = target->Tree();
    const DictFinder finder(tree);

    // Pieces of every value, from one to five characters, at the start, middle and end.
    std::set<std::string> queries;
    std::vector<std::string> words;
    for (const TDDEntry& e : target->placed) {
        if (e.Kind == dkHeader) continue;
        // As the file has them: Latin capitals too.
        for (const std::string_view v : {e.Raw(TDDEntry::kFirst), e.Raw(TDDEntry::kDescrSlot)}) {
            const std::string_view t = TrimControls(v);
            if (t.empty()) continue;
            words.emplace_back(t);
            for (std::size_t len = 1; len <= 5 && len <= t.size(); ++len)
                for (std::size_t at : {std::size_t{0}, (t.size() - len) / 2, t.size() - len})
                    queries.emplace(t.substr(at, len));
        }
    }
    ASSERT_GT(queries.size(), 500u);
    std::size_t matched = 0;
    for (const std::string& q : queries) {
        std::vector<NodeId> want;
        const std::string_view trimmed = TrimControls(q);
        if (!trimmed.empty()) Oracle(tree, kNoNode, FoldCp1251(trimmed), want);
        ASSERT_EQ(finder.Find(q), want) << "query [" << Utf(q) << "]";
        matched += want.size();
    }
    EXPECT_GT(matched, queries.size());  // the queries came from the values: each finds one

    words.resize(std::min<std::size_t>(words.size(), 200));
    ExpectRefineEqualsFind(finder, words);
}

}  // namespace
}  // namespace orvalen
