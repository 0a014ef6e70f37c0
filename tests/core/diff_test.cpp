// Comparing two dictionaries: what is matched with what, what counts as a change, the order
// of the changes, and both ways of writing them.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "compare/dd_diff.h"
#include "json_reader.h"
#include "query/query_check.h"
#include "test_support.h"
#include "write/dd_diff_write.h"
#include "write/dd_json.h"

namespace orvalen {
namespace {

using test::Cp;
using test::JsonValue;
using test::LoadBytes;
using test::ParseJson;

constexpr const char* kHeader = "D=DDV7120|Торговля|\r\n";
constexpr const char* kCatalog =
    "T=SC14|Справочник Номенклатура|A|SC14|1\r\n"
    "F=CODE|Код|C|8|0\r\n"
    "F=SP19|Цена|N|12|2\r\n"
    "I=IDD|По коду|1|CODE|IDD\r\n";
constexpr const char* kSystem =
    "T=1SCONST|Константы|A|1SCONST|1\r\n"
    "F=OBJID|ID|C|9|0\r\n";

std::string DiffJson(const DictTree& oldTree, const DictTree& newTree) {
    std::string out;
    StringSink sink(out);
    WriteDiffJson("old.dd", "new.dd", {oldTree, newTree}, CompareTrees(oldTree, newTree), sink);
    return out;
}

std::string DiffText(const DictTree& oldTree, const DictTree& newTree) {
    std::string out;
    StringSink sink(out);
    WriteDiffText({oldTree, newTree}, CompareTrees(oldTree, newTree), sink);
    return out;
}

// The change lines of the text alone, unindented: without the summary, the blank lines and the
// lines that name a group's table.
std::string ChangeLines(const std::string& text) {
    std::string lines;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at) + 1;
        std::string_view line = std::string_view(text).substr(at, end - at);
        at = end;
        if (line.starts_with("  ")) line.remove_prefix(2);
        if (line.size() > 2 && std::string_view("+-~>").find(line[0]) != std::string_view::npos &&
            line[1] == ' ')
            lines += line;
    }
    return lines;
}

// A change read back from the JSON as "changed field sc14.sp19 [FieldLen,Precision]".
std::string Summary(const JsonValue& change) {
    std::string s = change["change"].text + " " + change["kind"].text + " ";
    if (change["table"].type == JsonValue::Type::String) s += change["table"].text + ".";
    s += change["name"].text;
    if (!change["differs"].items.empty()) {
        s += " [";
        for (const JsonValue& name : change["differs"].items)
            s += (s.back() == '[' ? "" : ",") + name.text;
        s += "]";
    }
    return s;
}

struct DiffCase {
    const char* name;
    std::string oldText;  // readable UTF-8; stored as Windows-1251
    std::string newText;
    std::vector<std::string> changes;  // Summary of each, in order
};

void PrintTo(const DiffCase& c, std::ostream* os) {
    *os << c.name;
}

class DiffCases : public ::testing::TestWithParam<DiffCase> {};

TEST_P(DiffCases, FindsTheChangesInOrder) {
    const DiffCase& c = GetParam();
    const auto oldDict = LoadBytes(Cp(c.oldText));
    const auto newDict = LoadBytes(Cp(c.newText));
    const std::string json = DiffJson(oldDict->Tree(), newDict->Tree());
    const JsonValue root = ParseJson(json);
    ASSERT_EQ(root.Keys(), (std::vector<std::string>{"old", "new", "changes"}));
    EXPECT_EQ(root["old"].text, "old.dd");
    EXPECT_EQ(root["new"].text, "new.dd");
    std::vector<std::string> found;
    for (const JsonValue& change : root["changes"].items) {
        ASSERT_EQ(change.Keys(), (std::vector<std::string>{"change", "kind", "table", "name", "old",
                                                           "new", "differs"}));
        found.push_back(Summary(change));
        // The side that has the entry shows it; an added entry has no old one, and so on.
        const std::string& type = change["change"].text;
        EXPECT_EQ(change["old"].type == JsonValue::Type::Null, type == "added") << json;
        EXPECT_EQ(change["new"].type == JsonValue::Type::Null, type == "removed") << json;
        EXPECT_EQ(change["differs"].items.empty(), type != "changed" && type != "renumbered")
            << json;
    }
    EXPECT_EQ(found, c.changes) << json;
    // Each change names the nodes of its entries, so that a tree can mark them: nodes that carry
    // an entry of the change's kind, on the sides the type says.
    for (const DictChange& change : CompareTrees(oldDict->Tree(), newDict->Tree())) {
        EXPECT_EQ(change.oldNode == kNoNode, change.type == DictChange::Type::Added);
        EXPECT_EQ(change.newNode == kNoNode, change.type == DictChange::Type::Removed);
        for (const auto& [tree, node] : {std::pair{&oldDict->Tree(), change.oldNode},
                                         std::pair{&newDict->Tree(), change.newNode}}) {
            if (node == kNoNode) continue;
            const TreeEntry entry = tree->Entry(node);
            ASSERT_TRUE(entry);
            EXPECT_EQ(entry->Kind, change.kind);
        }
    }
    // Nothing to say exactly when the JSON lists nothing.
    EXPECT_EQ(DiffText(oldDict->Tree(), newDict->Tree()).empty(), c.changes.empty());
}

const std::string kBase = std::string(kHeader) + kCatalog + kSystem;

INSTANTIATE_TEST_SUITE_P(
    Pairs, DiffCases,
    ::testing::Values(
        DiffCase{"Identical", kBase, kBase, {}}, DiffCase{"EmptyFiles", "", "", {}},
        // Padding, Latin case, comments and where the lines stand are no change.
        DiffCase{"PaddingCaseAndPositionsAreNoChange",
                 kBase,
                 "#comment\r\n\r\nd=ddv7120|  Торговля |\r\n"
                 "T=sc14  |Справочник Номенклатура   |a  |sc14 |1\r\n"
                 "F=code|Код |c|8 |0\r\n"
                 "  F=SP19|Цена|n|12|2   \r\n"
                 "I=IDD|По коду|1|CODE|IDD\r\n" +
                     std::string(kSystem),
                 {}},
        DiffCase{"FieldOrderIsNoChange",
                 kBase,
                 std::string(kHeader) +
                     "T=SC14|Справочник Номенклатура|A|SC14|1\r\nI=IDD|По коду|1|CODE|IDD\r\n"
                     "F=SP19|Цена|N|12|2\r\nF=CODE|Код|C|8|0\r\n" +
                     kSystem,
                 {}},
        DiffCase{"HeaderValues",
                 kBase,
                 std::string("D=DDV7121|Торговля и склад|\r\n") + kCatalog + kSystem,
                 {"changed header ddv7121 [DictVersion,Descr]"}},
        DiffCase{"HeaderAddedAndRemoved",
                 std::string(kCatalog),
                 std::string(kHeader) + kCatalog,
                 {"added header ddv7120"}},
        DiffCase{"HeaderRemoved",
                 std::string(kHeader) + kCatalog,
                 std::string(kCatalog),
                 {"removed header ddv7120"}},
        // What a new table holds is new with it; what a removed one held goes with it.
        DiffCase{"TableAdded",
                 kBase,
                 kBase + "T=SC20|Справочник Склады|A|SC20|1\r\nF=CODE|Код|C|5|0\r\n",
                 {"added table sc20", "added field sc20.code"}},
        DiffCase{"TableRemoved",
                 kBase,
                 std::string(kHeader) + kSystem,
                 {"removed table sc14", "removed field sc14.code", "removed field sc14.sp19",
                  "removed index sc14.idd"}},
        DiffCase{"TableValues",
                 kBase,
                 std::string(kHeader) + "T=SC14|Справочник Номенклатура|S|SC14A|0\r\n" +
                     "F=CODE|Код|C|8|0\r\nF=SP19|Цена|N|12|2\r\nI=IDD|По коду|1|CODE|IDD\r\n" +
                     kSystem,
                 {"changed table sc14 [TableType,TableName,ReUsable]"}},
        DiffCase{"FieldAndIndexValues",
                 kBase,
                 std::string(kHeader) + "T=SC14|Справочник Номенклатура|A|SC14|1\r\n" +
                     "F=CODE|Код товара|C|8|0\r\nF=SP19|Цена|N|14|3\r\n" +
                     "I=IDD|По коду|0|CODE,ID|IDX\r\n" + kSystem,
                 {"changed field sc14.code [Descr]", "changed field sc14.sp19 [FieldLen,Precision]",
                  "changed index sc14.idd [Unique,IndexFields,DBName]"}},
        DiffCase{"FieldTypeAndIndexDescr",
                 kBase,
                 std::string(kHeader) + "T=SC14|Справочник Номенклатура|A|SC14|1\r\n" +
                     "F=CODE|Код|N|8|0\r\nF=SP19|Цена|N|12|2\r\nI=IDD|Код|1|CODE|IDD\r\n" + kSystem,
                 {"changed field sc14.code [FieldType]", "changed index sc14.idd [Descr]"}},
        // The group follows the description: one change of the table, nothing of its fields.
        DiffCase{"TableMovesToAnotherGroup",
                 kBase,
                 std::string(kHeader) + "T=SC14|Документ Номенклатура|A|SC14|1\r\n" +
                     "F=CODE|Код|C|8|0\r\nF=SP19|Цена|N|12|2\r\nI=IDD|По коду|1|CODE|IDD\r\n" +
                     kSystem,
                 {"changed table sc14 [Descr]"}},
        // Known by its table: gone from one, new in the other, each with its table.
        DiffCase{
            "FieldMovesToAnotherTable",
            kBase,
            std::string(kHeader) +
                "T=SC14|Справочник Номенклатура|A|SC14|1\r\nF=CODE|Код|C|8|0\r\n"
                "I=IDD|По коду|1|CODE|IDD\r\n"
                "T=1SCONST|Константы|A|1SCONST|1\r\nF=OBJID|ID|C|9|0\r\nF=SP19|Цена|N|12|2\r\n",
            {"added field 1sconst.sp19", "removed field sc14.sp19"}},
        // The second of two tables of one name is matched with the second.
        DiffCase{"DuplicateTablesByOrderOfOccurrence",
                 std::string(kHeader) + "T=SC1|Справочник А|A|SC1|1\r\nF=X|x|C|1|0\r\n" +
                     "T=SC1|Справочник Б|A|SC1|1\r\nF=X|x|C|1|0\r\n",
                 std::string(kHeader) + "T=SC1|Справочник А|A|SC1|1\r\nF=X|x|C|1|0\r\n" +
                     "T=SC1|Справочник В|A|SC1|1\r\nF=X|x|C|2|0\r\n",
                 {"changed table sc1 [Descr]", "changed field sc1.x [FieldLen]"}},
        DiffCase{"DuplicateFieldsByOrderOfOccurrence",
                 std::string(kHeader) + "T=SC1|Справочник|A|SC1|1\r\n" +
                     "F=X|первое|C|1|0\r\nF=X|второе|C|1|0\r\nF=X|третье|C|1|0\r\n",
                 std::string(kHeader) + "T=SC1|Справочник|A|SC1|1\r\n" +
                     "F=X|первое|C|1|0\r\nF=X|второе|C|1|0\r\n",
                 {"removed field sc1.x"}},
        // Groups reorder tables; the occurrence counts in the file, not in the tree.
        DiffCase{"DuplicateTablesInTwoGroups",
                 std::string(kHeader) + "T=T1|Документ А|A|T1|1\r\nT=T1|Справочник Б|A|T1|1\r\n",
                 std::string(kHeader) + "T=T1|Справочник А|A|T1|1\r\nT=T1|Справочник Б|A|T1|1\r\n",
                 {"changed table t1 [Descr]"}},
        // The header and the new tree's groups first; then the tables only the old one has.
        DiffCase{"GroupedByTableInTheNewTreesOrder",
                 std::string(kHeader) + "T=SC9|Справочник Старый|A|SC9|1\r\nF=A|a|C|1|0\r\n" +
                     kCatalog + kSystem,
                 std::string("D=DDV7121|Торговля|\r\n") + kCatalog + "F=NEW|Новое|C|1|0\r\n" +
                     "T=1SCONST|Константы|A|1SCONST|1\r\nF=OBJID|ID|C|10|0\r\n",
                 {"changed header ddv7121 [DictVersion]", "changed field 1sconst.objid [FieldLen]",
                  "added field sc14.new", "removed table sc9", "removed field sc9.a"}},
        // Added and changed in the new side's order, then what the old side had.
        DiffCase{"InsideATableNewOrderThenRemoved",
                 kBase,
                 std::string(kHeader) + "T=SC14|Справочник Номенклатура|A|SC14|1\r\n" +
                     "F=SP20|Вес|N|5|1\r\nF=SP19|Цена|N|13|2\r\nI=IDD|По коду|1|CODE|IDD\r\n" +
                     kSystem,
                 {"added field sc14.sp20", "changed field sc14.sp19 [FieldLen]",
                  "removed field sc14.code"}},
        // Fields on the root, after the header, belong to no table.
        DiffCase{"FieldsOnTheRoot",
                 std::string(kHeader) + "F=R1|r|C|1|0\r\n" + kCatalog,
                 std::string(kHeader) + "F=R1|r|C|2|0\r\nF=R2|r|C|1|0\r\n" + kCatalog,
                 {"changed field r1 [FieldLen]", "added field r2"}},
        // A field line before any header or table hangs on no node and is not compared.
        DiffCase{"EntriesOnNoNodeAreNotCompared",
                 std::string("F=LOOSE|x|C|1|0\r\n") + kBase,
                 std::string("F=LOOSE|y|N|2|1\r\nF=OTHER|x|C|1|0\r\n") + kBase,
                 {}},
        // An SQL dictionary: procedures by name, under the table they name or in their group;
        // its tables' own values by the names of its fields.
        DiffCase{"SqlProcedures",
                 "D=ddSQLV7120|SQL|\r\nP=_1sp_SC1_MaxID|Номер|@a int|select 1\r\n"
                 "P=_1sp_Free|Свободная||select 2\r\nT=SC1|Справочник|SC1|0\r\n"
                 "F=CODE|Код|C|8|0\r\n",
                 "D=ddSQLV7120|SQL|\r\nP=_1sp_SC1_MaxID|Номер|@a int|select 9\r\n"
                 "P=_1sp_New|Новая||select 3\r\nT=SC1|Справочник|SC1|1\r\n"
                 "F=CODE|Код|C|8|0\r\n",
                 {"changed table sc1 [RecordLock]", "changed procedure sc1._1sp_sc1_maxid [Source]",
                  "added procedure _1sp_new", "removed procedure _1sp_free"}},
        // A source over several lines keeps its line breaks; how the file ends its lines is no
        // change, as for every other value.
        DiffCase{"LineBreaksOfASourceAreNoChange",
                 "D=ddSQLV7120|SQL|\r\nP=_1sp_Free|Свободная||{\\\r\nselect 2\r\n"
                 "from x\r\n\\}\r\nT=SC1|Справочник|SC1|0\r\n",
                 "D=ddSQLV7120|SQL|\nP=_1sp_Free|Свободная||{\\\nselect 2\nfrom x\n\\}\n"
                 "T=SC1|Справочник|SC1|0\n",
                 {}},
        // Only the header on the root is compared, not one that a later header replaced.
        DiffCase{"AReplacedHeaderIsNotCompared",
                 std::string("D=V0|old|\r\n") + kBase,
                 std::string("D=V9|other|\r\n") + kBase,
                 {}}),
    [](const auto& tc) { return tc.param.name; });

// A document whose members are given after its table line.
std::string Document(const std::string& members) {
    return std::string(kHeader) + "T=DH120|Документ Развозка|A|DH120|1\r\nF=SP19|Сумма|N|12|2\r\n" +
           members;
}
const std::string kComment = "F=SP266|(P)Комментарий|C|100|0\r\n";

INSTANTIATE_TEST_SUITE_P(
    Renumbering, DiffCases,
    ::testing::Values(
        DiffCase{"OneToOne",
                 Document(kComment),
                 Document("F=SP340  |(p)Комментарий  |c|100|0\r\n"),
                 {"renumbered field dh120.sp340 [Name]"}},
        DiffCase{
            "TwoRemovedCandidates",
            Document(kComment + "F=SP267|(P)Комментарий|C|100|0\r\n"),
            Document("F=SP340|(P)Комментарий|C|100|0\r\n"),
            {"added field dh120.sp340", "removed field dh120.sp266", "removed field dh120.sp267"}},
        DiffCase{
            "TwoAddedCandidates",
            Document(kComment),
            Document("F=SP340|(P)Комментарий|C|100|0\r\nF=SP341|(P)Комментарий|C|100|0\r\n"),
            {"added field dh120.sp340", "added field dh120.sp341", "removed field dh120.sp266"}},
        DiffCase{"AnotherLengthIsNoRenumbering",
                 Document(kComment),
                 Document("F=SP340|(P)Комментарий|C|200|0\r\n"),
                 {"added field dh120.sp340", "removed field dh120.sp266"}},
        // An index keeps its description, uniqueness and fields; its name in the database may
        // go with its own.
        DiffCase{"AnIndex",
                 Document("I=VI266|По комментарию|0|SP266|VI266\r\n"),
                 Document("I=VI340|По комментарию|0|SP266|VI340\r\n"),
                 {"renumbered index dh120.vi340 [Name,DBName]"}},
        DiffCase{
            "AFieldAndAnIndexWithTheSameDescription",
            Document("F=SP266|Код|C|8|0\r\nI=ID266|Код|1|SP266|ID266\r\n"),
            Document("F=SP340|Код|C|8|0\r\nI=ID340|Код|1|SP266|ID340\r\n"),
            {"renumbered field dh120.sp340 [Name]", "renumbered index dh120.id340 [Name,DBName]"}},
        DiffCase{"BesideAChangedField",
                 Document(kComment),
                 std::string(kHeader) +
                     "T=DH120|Документ Развозка|A|DH120|1\r\nF=SP19|Сумма|N|14|2\r\n"
                     "F=SP340|(P)Комментарий|C|100|0\r\n",
                 {"changed field dh120.sp19 [FieldLen]", "renumbered field dh120.sp340 [Name]"}},
        // Tables are matched by name alone: a table under a new name is another table.
        DiffCase{"NotAcrossTables",
                 Document(kComment),
                 std::string(kHeader) + "T=DH121|Документ Развозка|A|DH121|1\r\n" +
                     "F=SP19|Сумма|N|12|2\r\nF=SP340|(P)Комментарий|C|100|0\r\n",
                 {"added table dh121", "added field dh121.sp19", "added field dh121.sp340",
                  "removed table dh120", "removed field dh120.sp19", "removed field dh120.sp266"}}),
    [](const auto& tc) { return tc.param.name; });

TEST(DiffText, ARenumberedMemberShowsBothNames) {
    const auto oldDict =
        LoadBytes(Cp(Document(kComment + "I=VI266|По комментарию|0|SP266|VI\r\n")));
    const auto newDict = LoadBytes(
        Cp(Document("F=SP340|(P)Комментарий|C|100|0\r\nI=VI340|По комментарию|0|SP266|VI\r\n")));
    EXPECT_EQ(DiffText(oldDict->Tree(), newDict->Tree()),
              "Таблиц: +0 −0 ~1; полей: +0 −0 ~0 >1; индексов: +0 −0 ~0 >1\n"
              "\n"
              "dh120 Документ Развозка\n"
              "  > Поле dh120.sp266 → sp340 «(p)Комментарий»\n"
              "  > Индекс dh120.vi266 → vi340 «По комментарию»\n");
}

// A table added or removed is one line with its counts; verbose lists what it holds.
TEST(DiffText, AWholeTableIsOneLineUnlessVerbose) {
    const auto oldDict = LoadBytes(Cp(std::string(kHeader) + kSystem));
    const auto newDict = LoadBytes(Cp(std::string(kHeader) + kCatalog));
    const std::vector<DictChange> changes = CompareTrees(oldDict->Tree(), newDict->Tree());
    std::string brief;
    std::string verbose;
    {
        StringSink sink(brief);
        WriteDiffText({oldDict->Tree(), newDict->Tree()}, changes, sink);
        StringSink all(verbose);
        WriteDiffText({oldDict->Tree(), newDict->Tree()}, changes, all, true);
    }
    EXPECT_EQ(brief,
              "Таблиц: +1 −1 ~0; полей: +0 −0 ~0 >0; индексов: +0 −0 ~0 >0\n"
              "\n"
              "+ Таблица sc14 «Справочник Номенклатура»: полей 2, индексов 1\n"
              "\n"
              "- Таблица 1sconst «Константы»: полей 1, индексов 0\n");
    EXPECT_EQ(verbose,
              "Таблиц: +1 −1 ~0; полей: +0 −0 ~0 >0; индексов: +0 −0 ~0 >0\n"
              "\n"
              "+ Таблица sc14 «Справочник Номенклатура»: полей 2, индексов 1\n"
              "  + Поле sc14.code «Код»\n"
              "  + Поле sc14.sp19 «Цена»\n"
              "  + Индекс sc14.idd «По коду»\n"
              "\n"
              "- Таблица 1sconst «Константы»: полей 1, индексов 0\n"
              "  - Поле 1sconst.objid «id»\n");
}

TEST(DiffText, ASummaryThenTheChangesGroupedUnderTheirTable) {
    const auto oldDict = LoadBytes(Cp(std::string(kHeader) +
                                      "T=SC1|Справочник|A|SC1|1\r\nF=X|один|C|1|0\r\n"
                                      "T=SC1|Справочник|A|SC1|1\r\nF=X|один|C|1|0\r\n"
                                      "F=GONE|Удалено|C|1|0\r\n" +
                                      kCatalog));
    const auto newDict = LoadBytes(
        Cp(std::string("D=DDV7121|Торговля|\r\n") +
           "T=SC1|Справочник|A|SC1|1\r\nF=X|один|C|1|0\r\n"
           "T=SC1|Справочник|A|SC1|1\r\nF=X|два|C|1|0\r\n"
           "T=SC14|Справочник Номенклатура|A|SC14|1\r\nF=CODE|Код|C|8|0\r\nF=SP19|Цена|N|12|2\r\n"
           "I=IDD||1|CODE|IDD\r\nF=NEW|" +
           std::string(64, 'x') + "|C|1|0\r\nT=SC30||A|SC30|1\r\n"));
    EXPECT_EQ(DiffText(oldDict->Tree(), newDict->Tree()),
              "Таблиц: +1 −0 ~2; полей: +1 −1 ~1 >0; индексов: +0 −0 ~1 >0\n"
              "\n"
              "~ Заголовок: DictVersion «ddv7120» → «ddv7121»\n"
              "\n"
              "sc1#2 Справочник\n"
              "  ~ Поле sc1#2.x: Descr «один» → «два»\n"
              "  - Поле sc1#2.gone «Удалено»\n"
              "\n"
              "sc14 Справочник Номенклатура\n"
              "  ~ Индекс sc14.idd: Descr «По коду» → «»\n"
              "  + Поле sc14.new «" +
                  std::string(64, 'x') +
                  "»\n"
                  "\n"
                  "+ Таблица sc30: полей 0, индексов 0\n");
    // The line of counts alone, as the window shows it after a comparison; none when the
    // dictionaries do not differ.
    EXPECT_EQ(DiffSummary({oldDict->Tree(), newDict->Tree()},
                          CompareTrees(oldDict->Tree(), newDict->Tree())),
              "Таблиц: +1 −0 ~2; полей: +1 −1 ~1 >0; индексов: +0 −0 ~1 >0");
    EXPECT_EQ(DiffSummary({oldDict->Tree(), oldDict->Tree()},
                          CompareTrees(oldDict->Tree(), oldDict->Tree())),
              "");
}

// A tree built by hand from value texts, with procedures where the reader of SQL dictionaries
// puts them: under the table they name, or in a group of their own.
class HandTree {
  public:
    struct Line {
        TDDKind kind;
        int table;  // the line number of the table it hangs on; -1 the group of its own
        std::string values;
    };
    explicit HandTree(const std::vector<Line>& lines) {
        std::string bytes;
        for (const Line& line : lines) bytes += Cp(line.values) + "\n";
        auto copy = std::make_unique<char[]>(bytes.size());
        std::copy(bytes.begin(), bytes.end(), copy.get());
        text_ = std::make_shared<DictionaryText>(std::move(copy), bytes.size());
        const NodeId root = tree_.AddTopLevel(NodeCaption::Fixed("root"));
        const NodeId group = tree_.AddLastChild(root, NodeCaption::Fixed("group"), nullptr);
        std::vector<NodeId> nodes;
        std::uint32_t at = 0;
        for (const Line& line : lines) {
            TDDEntry e;
            e.Kind = line.kind;
            e.sqlDictionary = true;
            e.TextPos = static_cast<std::int32_t>(at);
            e.text = text_.get();
            e.valueOffset = at;
            e.valueLength = static_cast<std::uint32_t>(Cp(line.values).size());
            at += e.valueLength + 1;
            const NodeId parent = line.table < 0 ? group : nodes.at(line.table);
            nodes.push_back(
                tree_.AddLastChild(parent, NodeCaption::Of(NodeCaption::Kind::EntryName), &e));
        }
        tree_.Complete();
    }
    const DictTree& Tree() const { return tree_; }

  private:
    std::shared_ptr<DictionaryText> text_;
    DictTree tree_;
};

TEST(DiffProcedures, MatchedByNameWhereverTheyHang) {
    const std::string source = "select 1\r\nfrom t\r\n";
    const HandTree oldDict({{dkTable, -1, "sc1|Справочник|sc1|0"},
                            {dkProcedure, 0, "_1sp_sc1_maxid|Номер|@a int|" + source},
                            {dkProcedure, -1, "_1sp_free|Свободная||select 2"},
                            {dkProcedure, -1, "_1sp_gone|Удалена||select 3"},
                            {dkProcedure, -1, "_1sp_free|Вторая||select 4"}});
    const HandTree newDict({{dkTable, -1, "sc1|Справочник|sc1|0"},
                            {dkProcedure, 0, "_1sp_sc1_maxid|Номер|@a int|select 1\r\nfrom u\r\n"},
                            // The same name under a table now: still the same procedure.
                            {dkProcedure, 0, "_1sp_free|Свободная||select 2"},
                            {dkProcedure, -1, "_1sp_free|Вторая|" + std::string(130, 'p') + "|"},
                            {dkProcedure, -1, "_1sp_new|Новая||select 5"}});
    const JsonValue root = ParseJson(DiffJson(oldDict.Tree(), newDict.Tree()));
    std::vector<std::string> found;
    for (const JsonValue& change : root["changes"].items) found.push_back(Summary(change));
    // The first _1sp_free now hangs on sc1 with its values unchanged: no change; the second
    // changed.
    EXPECT_EQ(found, (std::vector<std::string>{"changed procedure sc1._1sp_sc1_maxid [Source]",
                                               "changed procedure _1sp_free [Parameters,Source]",
                                               "added procedure _1sp_new",
                                               "removed procedure _1sp_gone"}));
    EXPECT_EQ(root["changes"][0]["new"]["Kind"].text, "dkProcedure");
    EXPECT_EQ(root["changes"][0]["new"]["Source"].text, "select 1\r\nfrom u\r\n");
    // Line breaks show as \n, a value too long for a line is cut; values are compared trimmed.
    const std::string text = ChangeLines(DiffText(oldDict.Tree(), newDict.Tree()));
    EXPECT_EQ(text,
              "~ Процедура sc1._1sp_sc1_maxid: Source «select 1\\nfrom t» → «select 1\\nfrom u»\n"
              "~ Процедура _1sp_free#2: Parameters «» → «" +
                  std::string(120, 'p') +
                  "…», Source «select 4» → «»\n"
                  "+ Процедура _1sp_new «Новая»\n"
                  "- Процедура _1sp_gone «Удалена»\n");
}

// A table's fields and indexes are its members wherever their nodes stand among the others:
// after a later table, or before one of its own.
TEST(DiffMembers, FoundWhereverTheirNodesStand) {
    const HandTree oldDict({{dkTable, -1, "sc1|Справочник|sc1|0"},
                            {dkField, 0, "sp1|Цена|N|12|2"},
                            {dkField, 0, "sp2|Вес|N|10|3"},
                            {dkTable, -1, "sc2|Склады|sc2|0"},
                            {dkField, 3, "sp1|Адрес|C|20|0"},
                            {dkIndex, 3, "idd|По коду|1|sp1|idd"}});
    const HandTree newDict({{dkTable, -1, "sc1|Справочник|sc1|0"},
                            {dkTable, -1, "sc2|Склады|sc2|0"},
                            {dkField, 1, "sp1|Адрес|C|25|0"},
                            {dkField, 0, "sp2|Вес|N|10|3"},
                            {dkProcedure, 0, "_1sp_sc1_x|Номер||select 1"},
                            {dkIndex, 1, "idd|По коду|1|sp1|idd"},
                            {dkField, 0, "sp1|Цена|N|14|2"}});
    EXPECT_EQ(ChangeLines(DiffText(oldDict.Tree(), newDict.Tree())),
              "+ Процедура sc1._1sp_sc1_x «Номер»\n"
              "~ Поле sc1.sp1: FieldLen «12» → «14»\n"
              "~ Поле sc2.sp1: FieldLen «20» → «25»\n");
    EXPECT_TRUE(DiffText(newDict.Tree(), newDict.Tree()).empty());
}

TEST(DiffText, ALongValueIsShownFromNearItsFirstDifference) {
    const std::string start(150, 'a');
    const HandTree oldDict({{dkProcedure, -1, "_1sp_p|Процедура||" + start + "x\r\nfrom t"}});
    const HandTree newDict({{dkProcedure, -1, "_1sp_p|Процедура||" + start + "y\r\nfrom t"}});
    EXPECT_EQ(ChangeLines(DiffText(oldDict.Tree(), newDict.Tree())),
              "~ Процедура _1sp_p: Source «…" + std::string(20, 'a') + "x\\nfrom t» → «…" +
                  std::string(20, 'a') + "y\\nfrom t»\n");
    // A difference within what a line shows leaves the start in view.
    const HandTree early(
        {{dkProcedure, -1, "_1sp_p|Процедура||b" + start.substr(1) + "x\r\nfrom t"}});
    EXPECT_EQ(ChangeLines(DiffText(oldDict.Tree(), early.Tree())),
              "~ Процедура _1sp_p: Source «" + start.substr(0, 120) + "…» → «b" +
                  start.substr(0, 119) + "…»\n");
}

// The entry of a change is what --json writes for that entry, member for member.
TEST(DiffJson, EntriesAreWrittenAsTheTreesJsonWritesThem) {
    const auto oldDict = LoadBytes(Cp(kBase));
    const auto newDict =
        LoadBytes(Cp(std::string(kHeader) + "T=SC14|Справочник Номенклатура|A|SC14|1\r\n"
                                            "F=CODE|Код|C|8|0\r\nF=SP19|Цена \"розн\"|N|12|2\r\n"
                                            "I=IDD|По коду|1|CODE|IDD\r\n"));
    const std::vector<DictChange> changes = CompareTrees(oldDict->Tree(), newDict->Tree());
    const JsonValue root = ParseJson(DiffJson(oldDict->Tree(), newDict->Tree()));
    ASSERT_EQ(root["changes"].items.size(), changes.size());
    ASSERT_EQ(changes.size(), 3u);  // sp19 changed; 1sconst and its field removed
    const ChangeSides sides(oldDict->Tree(), newDict->Tree());
    for (std::size_t k = 0; k < changes.size(); ++k) {
        for (const auto& [side, entry] :
             {std::pair{"old", sides.Old(changes[k])}, std::pair{"new", sides.New(changes[k])}}) {
            const JsonValue& written = root["changes"][k][side];
            if (!entry) {
                EXPECT_EQ(written.type, JsonValue::Type::Null);
                continue;
            }
            std::string expected;
            StringSink sink(expected);
            WriteEntryJson(*entry, sink);
            sink.Flush();
            const JsonValue parsed = ParseJson(expected);
            ASSERT_EQ(written.Keys(), parsed.Keys()) << k << side;
            for (const auto& [key, value] : parsed.members)
                EXPECT_EQ(written[key].text, value.text) << k << side << key;
        }
    }
    EXPECT_EQ(root["changes"][0]["new"]["Descr"].text, "Цена \"розн\"");
}

TEST(DiffJson, PathsAreWrittenAsValidJsonWhateverTheirBytes) {
    const auto dict = LoadBytes(Cp(kBase));
    std::string out;
    StringSink sink(out);
    WriteDiffJson("a \"b\"\\\x01.dd", "Словарь \xff.dd", {dict->Tree(), dict->Tree()}, {}, sink);
    const JsonValue root = ParseJson(out);
    EXPECT_EQ(root["old"].text, "a \"b\"\\\x01.dd");
    EXPECT_EQ(root["new"].text, "Словарь \xEF\xBF\xBD.dd");
    EXPECT_TRUE(root["changes"].items.empty());
    EXPECT_EQ(out.back(), '\n');
}

// Two releases of one configuration: the field that got a new code in eleven documents reads
// as renumbered there, and every line is grouped and free of trailing blanks.
TEST(DiffReleases, TheRenumberedFieldOfTheDocuments) {
    const std::string oldPath = test::SharedDictionary("versions/release-1.dd");
    const std::string newPath = test::SharedDictionary("versions/release-2.dd");
    if (oldPath.empty() || newPath.empty()) GTEST_SKIP() << "no shared releases";
    const auto oldDict = test::LoadPath(oldPath);
    const auto newDict = test::LoadPath(newPath);
    const std::vector<DictChange> changes = CompareTrees(oldDict->Tree(), newDict->Tree());
    const ChangeSides sides(oldDict->Tree(), newDict->Tree());
    std::vector<std::string> renumbered;
    for (const DictChange& c : changes) {
        if (c.type != DictChange::Type::Renumbered) continue;
        EXPECT_EQ(ChangeName(*sides.Old(c)), "sp266");
        EXPECT_EQ(ChangeName(*sides.New(c)), "sp340");
        renumbered.push_back(ChangeName(*sides.Table(c)));
    }
    EXPECT_EQ(renumbered.size(), 11u);
    EXPECT_EQ(renumbered.front(), "dh120");
    std::string text;
    StringSink sink(text);
    WriteDiffText(sides, changes, sink);
    EXPECT_TRUE(text.starts_with("Таблиц: +0 −0 ~12; полей: +23 −1 ~0 >11;")) << text;
    EXPECT_NE(
        text.find("\ndh120 Документ Развозка\n  > Поле dh120.sp266 → sp340 «(p)Комментарий»\n"),
        std::string::npos)
        << text;
    EXPECT_EQ(text.find(" \n"), std::string::npos) << text;
}

// Tables are matched by name, and a repeated name by order of occurrence, wherever they stand:
// moved in a block farther than a few places, in reverse order, many added or removed
// together.
TEST(DiffTables, MatchedByNameWhereverTheyStand) {
    struct Table {
        int number;
        const char* descr;
    };
    const auto file = [](const std::vector<Table>& tables) {
        std::string bytes = kHeader;
        for (const Table& t : tables) {
            const std::string name = "SC" + std::to_string(t.number);
            bytes += "T=" + name + "|" + t.descr + "|A|" + name + "|1\r\nF=SP1|x|C|8|0\r\n";
        }
        return bytes;
    };
    const auto range = [](int from, int to, const char* descr = "a") {
        std::vector<Table> tables;
        for (int t = from; t < to; ++t) tables.push_back({t, descr});
        return tables;
    };
    const auto join = [](std::initializer_list<std::vector<Table>> parts) {
        std::vector<Table> tables;
        for (const auto& part : parts) tables.insert(tables.end(), part.begin(), part.end());
        return tables;
    };
    const std::vector<Table> base = range(0, 100);
    std::vector<Table> reversed(base.rbegin(), base.rend());
    const std::vector<Table> repeated = join({{{1, "a"}}, range(2, 60), {{1, "b"}}});
    struct Case {
        const char* name;
        std::vector<Table> oldTables, newTables;
        const char* summary;  // the text's first line, or null when nothing changed
    };
    const std::vector<Case> cases = {
        {"ABlockMovedFar", base, join({range(40, 100), range(0, 40)}), nullptr},
        {"Reversed", base, reversed, nullptr},
        {"ManyAddedTogether", base, join({range(0, 50), range(100, 140), range(50, 100)}),
         "Таблиц: +40 −0 ~0; полей: +0 −0 ~0 >0; индексов: +0 −0 ~0 >0"},
        {"ManyRemovedTogether", base, join({range(0, 50), range(90, 100)}),
         "Таблиц: +0 −40 ~0; полей: +0 −0 ~0 >0; индексов: +0 −0 ~0 >0"},
        {"RepeatedNameMovedInOrder", repeated, join({range(2, 60), {{1, "a"}, {1, "b"}}}), nullptr},
        {"RepeatedNameSwapped", repeated, join({{{1, "b"}}, range(2, 60), {{1, "a"}}}),
         "Таблиц: +0 −0 ~2; полей: +0 −0 ~0 >0; индексов: +0 −0 ~0 >0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto oldDict = LoadBytes(file(c.oldTables));
        const auto newDict = LoadBytes(file(c.newTables));
        const std::string text = DiffText(oldDict->Tree(), newDict->Tree());
        if (c.summary == nullptr) {
            EXPECT_EQ(text, "");
            continue;
        }
        EXPECT_EQ(text.substr(0, text.find('\n')), c.summary) << text;
    }
}

// Many changes are written by a few threads a round at a time: the text is still every group in
// order, none cut between two rounds.
TEST(DiffText, ManyChangesComeOutInOrder) {
    std::string oldBytes = kHeader;
    std::string newBytes = kHeader;
    std::string expected;
    std::size_t changes = 0;
    for (int t = 0; t < 100000; ++t) {
        const std::string name = "SC" + std::to_string(t);
        const std::string lower = "sc" + std::to_string(t);
        const bool descr = t % 3 == 0;
        const bool length = t % 2 == 0;
        oldBytes += "T=" + name + "|" + Cp("Справочник") + "|A|" + name + "|1\r\nF=SP1|x|C|8|0\r\n";
        newBytes += "T=" + name + "|" + Cp(descr ? "Справочник Новый" : "Справочник") + "|A|" +
                    name + "|1\r\nF=SP1|x|C|" + (length ? "9" : "8") + "|0\r\n";
        if (!descr && !length) continue;
        expected += "\n" + lower + (descr ? " Справочник Новый\n" : " Справочник\n");
        if (descr)
            expected += "  ~ Таблица " + lower + ": Descr «Справочник» → «Справочник Новый»\n";
        if (length) expected += "  ~ Поле " + lower + ".sp1: FieldLen «8» → «9»\n";
        changes += (descr ? 1 : 0) + (length ? 1 : 0);
    }
    const auto oldDict = LoadBytes(oldBytes);
    const auto newDict = LoadBytes(newBytes);
    const std::string text = DiffText(oldDict->Tree(), newDict->Tree());
    ASSERT_GT(changes, 70000u);
    const std::size_t summaryEnd = text.find('\n') + 1;
    EXPECT_EQ(text.substr(0, summaryEnd),
              "Таблиц: +0 −0 ~66667; полей: +0 −0 ~50000 >0; индексов: +0 −0 ~0 >0\n");
    EXPECT_TRUE(text.substr(summaryEnd) == expected);  // megabytes: not printed when they differ
}

// Many changes of JSON are written by a few threads a round at a time: each change once, in
// order, the separators between them as for a few.
TEST(DiffJson, ManyChangesComeOutInOrder) {
    std::string oldBytes = kHeader;
    std::string newBytes = kHeader;
    constexpr int kTables = 70000;
    for (int t = 0; t < kTables; ++t) {
        const std::string name = "SC" + std::to_string(t);
        oldBytes += "T=" + name + "|a|A|" + name + "|1\r\n";
        newBytes += "T=" + name + "|b|A|" + name + "|1\r\n";
    }
    const auto oldDict = LoadBytes(oldBytes);
    const auto newDict = LoadBytes(newBytes);
    const std::string json = DiffJson(oldDict->Tree(), newDict->Tree());
    ASSERT_TRUE(json.starts_with("{\"old\":\"old.dd\",\"new\":\"new.dd\",\"changes\":[\n{"));
    ASSERT_TRUE(json.ends_with("]}\n]}\n"));
    std::size_t at = 0;
    for (int t = 0; t < kTables; ++t) {
        const std::string change = (t == 0 ? "[\n" : "]},\n") +
                                   std::string(
                                       "{\"change\":\"changed\",\"kind\":\"table\","
                                       "\"table\":null,\"name\":\"sc") +
                                   std::to_string(t) + "\",";
        const std::size_t found = json.find(change, at);
        ASSERT_NE(found, std::string::npos) << t;
        at = found + change.size();
    }
    EXPECT_EQ(json.find("\"name\":", at), std::string::npos);
}

// The codes of the old dictionary that a query uses and the new one removed or renumbered, at
// the place of each use.
TEST(DiffCheck, AQueryUsingARenumberedAndARemovedField) {
    const auto oldDict =
        LoadBytes(Cp(Document(kComment + "F=SP20|Старое|N|1|0\r\nI=VI19|VI19|0|SP19|VI19\r\n") +
                     "T=SC9|Справочник Склады|A|SC9|1\r\nF=SP5|Адрес|C|9|0\r\n"));
    const auto newDict = LoadBytes(Cp(Document("F=SP340|(P)Комментарий|C|100|0\r\n")));
    const std::vector<DictChange> changes = CompareTrees(oldDict->Tree(), newDict->Tree());
    const QueryChecker checker(oldDict->Tree(), newDict->Tree(), changes);
    std::vector<std::string> found;
    for (const QueryMessage& m : checker.Check("select d.sp266, d.sp19,\n  sp20\nfrom dh120 d\n"
                                               "join sc9 s on s.sp5 = d.sp19"))
        found.push_back(FormatQueryMessage(m));
    // The table removed told once, at its first use, and none of its fields.
    EXPECT_EQ(found, (std::vector<std::string>{
                         "1:10: поле sp266 таблицы dh120 перенумеровано в sp340",
                         "2:3: поле sp20 таблицы dh120 удалено", "4:6: таблица sc9 удалена"}));
    found.clear();
    for (const QueryMessage& m : checker.Check("select s.sp5 from sc9 s\njoin sc9 t on t.sp5 = 1"))
        found.push_back(FormatQueryMessage(m));
    EXPECT_EQ(found, std::vector<std::string>{"1:19: таблица sc9 удалена"});
    found.clear();
    for (const QueryMessage& m : checker.Check("select d.sp19 from dh120 d with (index(vi19))"))
        found.push_back(FormatQueryMessage(m));
    EXPECT_EQ(found, std::vector<std::string>{"1:40: индекс vi19 таблицы dh120 удалён"});
    // A renumbered field where it is ambiguous: warned about as the annotation warns, and told
    // broken, since it may well be the one that is.
    found.clear();
    for (const QueryMessage& m : checker.Check("select sp266 from dh120 a, dh120 b"))
        found.push_back(FormatQueryMessage(m));
    EXPECT_EQ(found, (std::vector<std::string>{
                         "1:8: sp266 неоднозначно: это поле таблиц dh120 ×2; укажите таблицу",
                         "1:8: поле sp266 таблицы dh120 перенумеровано в sp340"}));
    // What is still there, under its new code too, and what the old dictionary never had.
    EXPECT_TRUE(checker.Check("select sp19, sp340, sp999 from dh120").empty());
    // Nothing removed or renumbered: nothing breaks.
    const std::vector<DictChange> none = CompareTrees(oldDict->Tree(), oldDict->Tree());
    const QueryChecker same(oldDict->Tree(), oldDict->Tree(), none);
    EXPECT_TRUE(same.Check("select sp266 from dh120").empty());
}

// The codes a query names where the old dictionary's would stand, and those it lacks there: a
// query written for another database has most of them unknown.
TEST(DiffCheck, TheCodesOfAQueryTheOldDictionaryLacks) {
    const auto oldDict = LoadBytes(Cp(Document(kComment)));
    const auto newDict = LoadBytes(Cp(Document("F=SP340|(P)Комментарий|C|100|0\r\n")));
    const std::vector<DictChange> changes = CompareTrees(oldDict->Tree(), newDict->Tree());
    const QueryChecker checker(oldDict->Tree(), newDict->Tree(), changes);
    struct Case {
        const char* query;
        std::uint32_t named;
        std::uint32_t unknown;
        bool mostly;
    };
    for (const Case& c : {
             Case{"select d.sp266, sp19 from dh120 d", 3, 0, false},
             // A table it lacks, a field through its alias and a bare one; the index of that
             // table is not told apart.
             Case{"select x.sp1, sp777 from dh999 x with (index(vi9))", 3, 3, true},
             Case{"select d.sp5, d.sp19 from dh120 d", 3, 1, false},
             Case{"select sp777, sp888 from dh120", 3, 2, true},
             Case{"select d.sp19 from dh120 d with (index(vi9))", 3, 1, false},
             Case{"select d.sp19 from dh120 d with (index(vi9)) where d.sp7 = 1", 4, 2, false},
             // Aliases and system columns are no codes, nor are names of another shape.
             Case{"select id from dh120 d where d.descr = '' and sc5.x = 1", 1, 0, false},
             Case{"select 1", 0, 0, false},
         }) {
        QueryChecker::Codes codes;
        checker.Check(c.query, &codes);
        EXPECT_EQ(codes.named, c.named) << c.query;
        EXPECT_EQ(codes.unknown, c.unknown) << c.query;
        EXPECT_EQ(codes.MostlyUnknown(), c.mostly) << c.query;
    }
}

// A dictionary compared with itself, and with a second load of the same file, has no changes.
TEST(DiffSelf, ADictionaryComparedWithItselfHasNoChanges) {
    std::vector<std::string> paths = {ORVALEN_SAMPLE};
    for (const char* name : {"small-crlf.dd", "medium.dd", "sql-excerpt.dds"}) {
        const std::string path = test::SharedDictionary(name);
        if (!path.empty()) paths.push_back(path);
    }
    for (const std::string& path : paths) {
        const auto once = test::LoadPath(path);
        const auto again = test::LoadPath(path);
        EXPECT_TRUE(CompareTrees(once->Tree(), once->Tree()).empty()) << path;
        EXPECT_TRUE(CompareTrees(once->Tree(), again->Tree()).empty()) << path;
        // Against an empty dictionary, everything it has is added, and the other way removed.
        const auto empty = LoadBytes("");
        const std::vector<DictChange> added = CompareTrees(empty->Tree(), once->Tree());
        const std::vector<DictChange> removed = CompareTrees(once->Tree(), empty->Tree());
        EXPECT_EQ(added.size(), removed.size()) << path;
        for (const DictChange& c : added) EXPECT_EQ(c.type, DictChange::Type::Added);
        for (const DictChange& c : removed) EXPECT_EQ(c.type, DictChange::Type::Removed);
    }
}

// A tree answers its first query by building its index of children; a tree compared with
// itself before anything has queried it must not have that index built twice at once.
TEST(DiffSelf, AFreshTreeComparedWithItselfHasNoChanges) {
    std::string bytes = kHeader;
    for (int t = 0; t < 20000; ++t) {
        bytes += "T=SC" + std::to_string(t) + "|" + Cp("Справочник") + "|A|SC|1\r\n";
        for (int f = 0; f < 8; ++f) bytes += "F=SP" + std::to_string(f) + "|x|C|8|0\r\n";
    }
    for (int round = 0; round < 3; ++round) {
        const auto fresh = LoadBytes(bytes);
        EXPECT_TRUE(CompareTrees(fresh->Tree(), fresh->Tree()).empty());
    }
}

}  // namespace
}  // namespace orvalen
