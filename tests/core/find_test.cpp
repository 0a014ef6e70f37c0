// The find engine: folding, what matches and in which order, refining as the user types, the
// memory it takes, and node paths.

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/text_sink.h"
#include "find/dd_find.h"
#include "test_support.h"
#include "write/found_paths.h"
#include "write/terminal_text.h"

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
    "#==TABLE no 2      : Справочник ДоговорыСПоставщиками\r\n"
    "T=SC200   |Справочник Договоры           |A          |SC200      |1\r\n"
    "F=SP201     |(P)ВладелецXY       |C   |9     |0\r\n"
    "F=ZZ202     |(P)Сумма            |N   |14    |2\r\n"
    "T=1SJOURN |Журнал документов             |A          |1SJOURN    |1\r\n"
    "F=IDJOURN   |Ђурнал Їзмене       |C   |4     |0\r\n";

// How a test names a node: a table by its name, a field or index of a table as the copy of it
// reads (table.member), anything else by its name; trimmed.
std::string Label(const DictTree& tree, NodeId node) {
    const std::optional<TDDEntry> entry = tree.Entry(node);
    if (!entry) return "<no entry>";
    const std::string name(TrimControls(entry->Name()));
    const std::optional<TDDEntry> owner =
        entry->Kind == dkTable ? std::nullopt : tree.Entry(tree.Parent(node));
    if (!owner || owner->Kind != dkTable) return name;
    return std::string(TrimControls(owner->Name())) + "." + name;
}

std::vector<std::string> Labels(const DictTree& tree, const DictFinder& finder,
                                const std::vector<DictFinder::Match>& matches) {
    std::vector<std::string> labels;
    for (const DictFinder::Match m : matches) labels.push_back(Label(tree, finder.Node(m)));
    return labels;
}

class FindTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { target_ = test::LoadBytes(Cp(kDictionary)); }
    static void TearDownTestSuite() { target_.reset(); }
    static const DictTree& Tree() { return target_->Tree(); }

    // The trimmed names of the matches, in the order given.
    static std::vector<std::string> Names(const DictFinder& finder,
                                          const std::vector<DictFinder::Match>& matches) {
        std::vector<std::string> names;
        for (const DictFinder::Match m : matches) {
            const std::optional<TDDEntry> entry = Tree().Entry(finder.Node(m));
            names.push_back(!entry ? "<no entry>" : std::string(TrimControls(entry->Name())));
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
        {"a table's full name beyond its description", "споставщик", {"sc200"}},
        {"one rank in tree order: Системные before Справочники, the root's field last",
         "1",
         {"1sjourn", "sc172", "sp1234", "sp1235", "sp1236", "idx172", "sp201", "sp19"}},
        {"one rank in tree order: the fields",
         "(p)",
         {"sp1234", "sp1235", "sp1236", "sp201", "zz202"}},
    };
    const DictFinder finder(Tree());
    for (const FindCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Names(finder, finder.Find(Cp(c.query))), c.names) << "query [" << c.query << "]";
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
        std::vector<DictFinder::Match> previous;
        bool blank = true;
        for (std::size_t n = 1; n <= word.size(); ++n) {
            const std::string typed = word.substr(0, n);
            const std::vector<DictFinder::Match> found = finder.Find(typed);
            const std::vector<DictFinder::Match> refined =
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
    for (const char* w :
         {"SC172", "sc1723", "КОНТРАГЕНТЫ", "контрагентыx", "(P)ЁЛКА", "(p)елка", "справочник до",
          "ABCDEF", "  sp12", "1sjourn", "ђурнал Їзмене", "sc172.sp1234", "SC200.sp201x"})
        words.push_back(Cp(w));
    ExpectRefineEqualsFind(DictFinder(Tree()), words);
}

TEST_F(FindTest, RefineTestsOnlyWhatPreviousHeldAndRanksItAgain) {
    const DictFinder finder(Tree());
    const std::vector<DictFinder::Match> all = finder.Find("sp");
    ASSERT_GE(all.size(), 3u);
    const std::vector<DictFinder::Match> tables = finder.Find("sc");
    ASSERT_FALSE(tables.empty());
    // Given out of order, with an entry that does not match, one twice and one outside the
    // index: the matches come back once each, ranked.
    const std::vector<DictFinder::Match> some = {all[2], tables[0], all[0], all[2], 1u << 30};
    EXPECT_EQ(finder.Refine(some, "sp"), (std::vector<DictFinder::Match>{all[0], all[2]}));
    EXPECT_EQ(finder.Refine(all, " "), std::vector<DictFinder::Match>{});
    // A copy's form is looked up afresh: the query before it found nothing.
    EXPECT_EQ(Labels(Tree(), finder, finder.Refine({}, "sc172.sp1234")),
              std::vector<std::string>{"sc172.sp1234"});
}

TEST_F(FindTest, FinderKeepsItsIndexWhenTheTreeGoes) {
    const auto target = test::LoadBytes(Cp(kDictionary));
    const DictFinder finder(target->Tree());
    const std::vector<NodeId> before = finder.Nodes(finder.Find("sc"));
    target->ClearTree();
    target->ClearText();
    EXPECT_EQ(finder.Nodes(finder.Find("sc")), before);
    EXPECT_EQ(Names(finder, finder.Find("sc")), (std::vector<std::string>{"sc172", "sc200"}));
}

TEST_F(FindTest, NodePathJoinsTrimmedCaptions) {
    const DictFinder finder(Tree());
    const auto path = [&](const char* query) {
        const std::vector<DictFinder::Match> found = finder.Find(Cp(query));
        return found.size() == 1 ? Utf(NodePath(Tree(), finder.Node(found[0]))) : "<not one node>";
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
    EXPECT_TRUE(finder.Find("a.b").empty());
    EXPECT_TRUE(finder.Refine({0, 1}, "a").empty());
}

// ---- ranking ----

// Names that begin with others, the same field name in two tables, tables and fields that
// describe themselves alike, and an index whose description holds a copy's form.
constexpr const char* kRanking =
    "D=DDV7120|Ранжирование|\r\n"
    "T=SC10    |Справочник Контрагенты        |A          |SC10       |1\r\n"
    "F=SP2393    |(P)Контрагент счета |C   |9     |0\r\n"
    "F=SP239     |(P)Поставщик        |C   |9     |0\r\n"
    "F=XSP239    |(P)Прочее           |C   |9     |0\r\n"
    "I=IDSP239   |по sp239       |0     |SP239|IDSP239\r\n"
    "T=SC5     |Справочник Контрагент-2       |A          |SC5        |1\r\n"
    "I=IDX5      |см. sc10.sp239 |0     |ID|IDX5\r\n"
    "T=DH20    |Документ Поставка sp239       |A          |DH20       |1\r\n"
    "F=SP239     |(P)Дубль            |C   |9     |0\r\n"
    "F=SP20      |(P)Sc10.Sp239x      |C   |9     |0\r\n"
    "D=DDV7120|Второй заголовок|\r\n"
    "F=SP239     |(P)На корне         |C   |9     |0\r\n";

class RankedFind : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { target_ = test::LoadBytes(Cp(kRanking)); }
    static void TearDownTestSuite() { target_.reset(); }
    static inline std::unique_ptr<test::RecordingTarget> target_;
};

TEST_F(RankedFind, NameItselfThenNameBeginningThenTablesDescribedThenTheRest) {
    const DictTree& tree = target_->Tree();
    const DictFinder finder(tree);
    const std::vector<FindCase> cases = {
        {"the name itself, in tree order, then names that begin with it, then tables whose "
         "description holds it, then the rest",
         "sp239",
         {"sc10.sp239", "dh20.sp239", "sp239", "sc10.sp2393", "dh20", "sc10.xsp239", "sc10.idsp239",
          "sc5.idx5", "dh20.sp20"}},
        {"any case, trimmed",
         "  SP239 ",
         {"sc10.sp239", "dh20.sp239", "sp239", "sc10.sp2393", "dh20", "sc10.xsp239", "sc10.idsp239",
          "sc5.idx5", "dh20.sp20"}},
        {"the longer name: the shorter ones do not hold it", "sp2393", {"sc10.sp2393"}},
        {"tables described first, then a field", "контрагент", {"sc10", "sc5", "sc10.sp2393"}},
        {"a table's name inside its description is the table's description", "поставка", {"dh20"}},
        {"a copy's form: that field first, then its table's members that begin with it, then "
         "what holds the text",
         "sc10.sp239",
         {"sc10.sp239", "sc10.sp2393", "sc5.idx5", "dh20.sp20"}},
        {"a copy's form in any case, trimmed",
         " SC10.SP239\t",
         {"sc10.sp239", "sc10.sp2393", "sc5.idx5", "dh20.sp20"}},
        {"a copy's form of an index", "sc10.idsp239", {"sc10.idsp239"}},
        // The field on the root follows dh20's fields in tree order; it is not dh20's.
        {"a copy's form of the other table", "dh20.sp239", {"dh20.sp239"}},
        {"a copy being typed: the table's members that begin with it, in tree order",
         "sc10.sp23",
         {"sc10.sp2393", "sc10.sp239", "sc5.idx5", "dh20.sp20"}},
        {"a copy begun: members begin with their name, not inside it",
         "Sc10.S",
         {"sc10.sp2393", "sc10.sp239", "sc5.idx5", "dh20.sp20"}},
        {"a table and its dot: all its members",
         "sc10.",
         {"sc10.sp2393", "sc10.sp239", "sc10.xsp239", "sc10.idsp239", "sc5.idx5", "dh20.sp20"}},
        {"a table and its dot: an index too", "sc5.", {"sc5.idx5"}},
        {"no member begins so", "sc10.q", {}},
        {"a member of another table is not the table's", "sc5.sp239", {}},
        {"a piece of a table's name is no table", "c10.sp", {"sc5.idx5", "dh20.sp20"}},
        {"a table alone is its name", "sc5", {"sc5"}},
    };
    for (const FindCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Labels(tree, finder, finder.Find(Cp(c.query))), c.names)
            << "query [" << c.query << "]";
    }
}

TEST_F(RankedFind, RefineWhileTypingEqualsFind) {
    std::vector<std::string> words;
    for (const char* w :
         {"sp2393", "SP239X", "контрагент", "sc10.sp239", "Dh20.Sp239x", "sc5", "sc10.xsp"})
        words.push_back(Cp(w));
    ExpectRefineEqualsFind(DictFinder(target_->Tree()), words);
}

// ---- a real dictionary ----

enum OracleRank { kIsName, kBeginsName, kDescribesTable, kOther };

// What a plain walk finds: every table, field, index and procedure whose lowered values,
// folded, hold the folded, trimmed query, ranked; the copy of a member (table.member) or of an
// SQL table (its SQL name) puts that node first, and the members of the table whose copies
// begin with the query past the table's dot come next.
std::vector<NodeId> Oracle(const DictTree& tree, std::string_view query) {
    const std::string q = FoldCp1251(TrimControls(query));
    std::vector<NodeId> first;
    std::vector<NodeId> begun;
    std::vector<std::pair<int, NodeId>> ranked;  // in tree order
    const auto name = [&](NodeId n) { return FoldCp1251(TrimControls(tree.Entry(n)->Name())); };
    const auto walk = [&](const auto& self, NodeId node) -> void {
        for (NodeId child : test::Children(tree, node)) {
            const std::optional<TDDEntry> e = tree.Entry(child);
            if (e && e->Kind != dkHeader && !q.empty()) {
                const std::string n = name(child);
                // A table's full name, where the file has one, stands for its description.
                const std::string full = e->FullName();
                const std::string d = FoldCp1251(full.empty() ? TrimControls(e->Descr()) : full);
                // What Ctrl+C puts for the node, where it is not the name alone.
                const std::optional<TDDEntry> owner = tree.Entry(node);
                const bool member =
                    (e->Kind == dkField || e->Kind == dkIndex) && owner && owner->Kind == dkTable;
                const bool sqlTable = e->Kind == dkTable && e->sqlDictionary;
                const std::string copy = FoldCp1251(QueryName(tree, child));
                const std::size_t dot = member ? copy.size() - n.size() - 1 : 0;
                if ((member || sqlTable) && !copy.empty() && copy[0] != '.' && copy == q)
                    first.push_back(child);
                else if (member && dot > 0 && !n.empty() && q.size() > dot && copy.starts_with(q))
                    begun.push_back(child);
                else if (n.find(q) != std::string::npos || d.find(q) != std::string::npos)
                    ranked.emplace_back(n == q             ? kIsName
                                        : n.starts_with(q) ? kBeginsName
                                        : e->Kind == dkTable && d.find(q) != std::string::npos
                                            ? kDescribesTable
                                            : kOther,
                                        child);
            }
            self(self, child);
        }
    };
    walk(walk, kNoNode);
    first.insert(first.end(), begun.begin(), begun.end());
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [rank, node] : ranked) first.push_back(node);
    return first;
}

class FindRealDictionary : public ::testing::TestWithParam<const char*> {};

TEST_P(FindRealDictionary, AgreesWithAPlainWalk) {
    const std::string path = test::SharedDictionary(GetParam());
    if (path.empty()) GTEST_SKIP() << "no " << GetParam() << " in " << ORVALEN_SHARED << "/realdd";
    const auto target = test::LoadPath(path);
    const DictTree& tree = target->Tree();
    const DictFinder finder(tree);

    // Pieces of every value, from one to five characters, at the start, middle and end, and the
    // copy of every field and index.
    std::set<std::string> queries;
    std::vector<std::string> words;
    ForEachInTreeOrder(tree, [&](NodeId node) {
        const std::optional<TDDEntry> e = tree.Entry(node);
        if (!e || e->Kind == dkHeader) return;
        // As the file has them: Latin capitals too.
        for (const std::string_view v : {e->Raw(TDDEntry::kFirst), e->Raw(TDDEntry::kDescrSlot)}) {
            const std::string_view t = TrimControls(v);
            if (t.empty()) continue;
            words.emplace_back(t);
            for (std::size_t len = 1; len <= 5 && len <= t.size(); ++len)
                for (std::size_t at : {std::size_t{0}, (t.size() - len) / 2, t.size() - len})
                    queries.emplace(t.substr(at, len));
        }
        const std::string copy = QueryName(tree, node);  // as Ctrl+C copies it
        queries.insert(copy);
        // And as it is typed: the table's name and its dot, then a letter more.
        if (const std::size_t dot = copy.rfind('.'); dot != std::string::npos && dot > 0)
            for (std::size_t len : {dot + 1, dot + 2})
                if (len < copy.size()) queries.insert(copy.substr(0, len));
    });
    ASSERT_GT(queries.size(), 500u);
    std::size_t matched = 0;
    std::size_t k = 0;
    for (const std::string& q : queries) {
        const std::vector<NodeId> want = Oracle(tree, q);
        ASSERT_EQ(finder.Nodes(finder.Find(q)), want) << "query [" << Utf(q) << "]";
        matched += want.size();
        // The command line's find ranks in a walk of its own: the same paths in the same order,
        // asked of a share of the queries, since each walks the whole tree.
        if (k++ % 5 != 0 && q.find('.') == std::string::npos) continue;
        std::string paths;
        for (const NodeId node : want) {
            StringSink sink(paths);
            AppendTerminalText(WithoutTrailingBlanks(NodePath(tree, node)), sink);
            sink += '\n';
            sink.Flush();
        }
        std::string written;
        StringSink sink(written);
        WriteFoundPaths(tree, q, sink);
        ASSERT_EQ(written, paths) << "query [" << Utf(q) << "]";
    }
    EXPECT_GT(matched, queries.size());  // the queries came from the values: each finds one

    words.resize(std::min<std::size_t>(words.size(), 200));
    ExpectRefineEqualsFind(finder, words);
}

INSTANTIATE_TEST_SUITE_P(Shared, FindRealDictionary,
                         ::testing::Values("medium.dd", "small-crlf.dd", "sql-excerpt.dds"),
                         [](const auto& param) {
                             std::string name = param.param;
                             for (char& c : name)
                                 if (c == '.' || c == '-') c = '_';
                             return name;
                         });

struct FirstMatches {
    const char* query;               // UTF-8
    std::vector<std::string> first;  // Label()s of the first matches; none: nothing matches
};

void ExpectFirstMatches(const char* dictionary, const std::vector<FirstMatches>& cases) {
    const std::string path = test::SharedDictionary(dictionary);
    if (path.empty()) GTEST_SKIP() << "no " << dictionary << " in " << ORVALEN_SHARED << "/realdd";
    const auto target = test::LoadPath(path);
    const DictTree& tree = target->Tree();
    const DictFinder finder(tree);
    for (const FirstMatches& c : cases) {
        std::vector<std::string> got = Labels(tree, finder, finder.Find(Cp(c.query)));
        if (!c.first.empty()) got.resize(std::min(got.size(), c.first.size()));
        EXPECT_EQ(got, c.first) << dictionary << ", query [" << c.query << "]";
    }
}

TEST(FindRealDictionaryRanking, BestMatchesComeFirst) {
    // In tree order each of these came after matches that fit worse.
    ExpectFirstMatches(
        "medium.dd",
        {
            // sp327 stands before sp32 in its table.
            {"sp32", {"sc45.sp32", "sc45.sp327", "sc300.sp320"}},
            // The system tables' appcode, idjournal and curdate come first in the tree.
            {"code", {"sc45.code", "sc45.code", "sc48.code"}},
            {"date", {"1sconst.date", "1sjourn.date", "1ssystem.curdate"}},
            {"journal", {"1sjourn.journal", "1sjourn.idjournal"}},
            // The tables before the fields (sc45's sp289 "(P)Выставка" stands first in the tree).
            {"выставк", {"dh88", "dt88", "dh117"}},
            {"кошк", {"sc45", "sc45.sp30"}},
            {"номер", {"1sdnlock", "sc45.sp25"}},
            // A copy's form, as Ctrl+C puts it, in any case.
            {"SC45.SP25", {"sc45.sp25"}},
            {" Dh117.Sp90 ", {"dh117.sp90"}},
            {"1sjourn.iddoc", {"1sjourn.iddoc", "1sjourn.iddoc"}},  // the field and the index
        });
}

TEST(FindRealDictionaryRanking, AnSqlDictionarysCopiesComeFirst) {
    // Its copies name a table by its SQL name.
    ExpectFirstMatches("sql-excerpt.dds", {
                                              {"_1sconst", {"1sconst", "1sconst.pk__1sconst"}},
                                              {"_1SCONST.OBJID", {"1sconst.objid"}},
                                              {"1sconst.objid", {}},  // its Name is no copy of it
                                          });
}

// What Ctrl+C copies of a node finds that node first: in an SQL dictionary a table by its SQL
// name where it has one and by its own name where it has none, and its members with it.
TEST(FindSqlCopies, ACopyFindsItsNodeFirst) {
    const auto target = test::LoadBytes(
        Cp("D=ddSQLV7120|SQL|\r\n"
           "T=SC1|Справочник Один|SC1|0\r\nF=CODE|Код|C|8|0\r\n"
           "T=SC2|Справочник Без имени\r\nF=CODE|Код|C|8|0\r\nI=IDD|По коду|1|CODE|1\r\n"
           "T=SC3|Справочник Пустое|   |0\r\nF=DESCR|Имя|C|25|0\r\n"));
    const DictTree& tree = target->Tree();
    const DictFinder finder(tree);
    std::size_t copies = 0;
    ForEachInTreeOrder(tree, [&](NodeId node) {
        const std::string copy = QueryName(tree, node);
        if (copy.empty()) return;
        ++copies;
        const std::vector<DictFinder::Match> found = finder.Find(copy);
        ASSERT_FALSE(found.empty()) << "copy [" << Utf(copy) << "]";
        EXPECT_EQ(finder.Node(found.front()), node) << "copy [" << Utf(copy) << "]";
    });
    EXPECT_EQ(copies, 7u);
}

// ---- memory ----

#ifndef _WIN32
// The address space the process has mapped, in bytes.
long MappedBytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = -1;
    statm >> pages;
    return pages < 0 ? -1 : pages * ::sysconf(_SC_PAGESIZE);
}

// In the child of a death test: builds the index with little address space to spare beyond
// the load; exits 0 when it was built, 1 when memory ran short.
[[noreturn]] void BuildWithSpare(const DictTree& tree, long spare) {
    const long mapped = MappedBytes();
    const rlimit limit{static_cast<rlim_t>(mapped + spare), static_cast<rlim_t>(mapped + spare)};
    if (mapped < 0 || ::setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(90);
    try {
        const DictFinder finder(tree);
        if (finder.EntryCount() > 1) std::_Exit(91);
    } catch (const std::bad_alloc&) {
        std::_Exit(1);
    }
    std::_Exit(0);
}
#endif

// Millions of blank tables give the index nothing to hold, and it takes next to nothing: sized
// by the count of nodes it would need 86 bytes a node up front.
TEST(FindMemoryDeathTest, BlankEntriesTakeNoMemory) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX only: a limit on the address space";
#elif defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers map address space of their own";
#endif
    std::string bytes;
    constexpr std::size_t kTables = 2'000'000;
    for (std::size_t i = 0; i < kTables; ++i) bytes += "t\n";
    bytes += "T=SC1|Справочник|A|SC1|1\n";  // one entry to hold, after all the blank ones
    const auto target = test::LoadBytes(bytes);
    ASSERT_EQ(target->Tree().NodeCount(), 7 + kTables + 1);
    {
        const DictFinder finder(target->Tree());
        EXPECT_EQ(finder.EntryCount(), 1u);
        EXPECT_LT(finder.MemoryBytes(), 1u << 20);
    }
    // 16 MB to spare, against the 172 MB that the count of nodes would ask for.
#ifndef _WIN32
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(BuildWithSpare(target->Tree(), 16L << 20), ::testing::ExitedWithCode(0), "");
#endif
}

}  // namespace
}  // namespace orvalen
