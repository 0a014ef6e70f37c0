// SQL dictionaries (.dds): recognised by the first header, procedures with sources over several
// lines, their place under their tables, and the real excerpt read line for line.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "test_support.h"

namespace orvalen {
namespace {

using test::Cp;
using test::LoadBytes;
using test::Outline;
using test::Placement;
using test::Root;
using test::Utf;

// The line before D= is no entry, so the reader has to find the header further down. The version
// is written in mixed case and comes back in small letters.
constexpr const char* kSqlHeader =
    "#AccWare Data Dictionary\r\nD=ddSQLV7120|AccWare Data Dictionary\r\n";

// The pointers lead into target.placed, in placing order. They hold only while the target lives
// and places nothing more: another load clears the vector, and growth may move it.
std::vector<const TDDEntry*> EntriesOfKind(const test::RecordingTarget& target, TDDKind kind) {
    std::vector<const TDDEntry*> out;
    for (const TDDEntry& e : target.placed)
        if (e.Kind == kind) out.push_back(&e);
    return out;
}

// ---- recognition ----

struct RecognitionCase {
    const char* name;
    const char* bytes;
    bool sql;
    std::size_t procedures;
};

// GoogleTest finds this by argument lookup and shows the name when a case fails, not the bytes of
// the struct.
void PrintTo(const RecognitionCase& c, std::ostream* os) {
    *os << c.name;
}

class Recognition : public ::testing::TestWithParam<RecognitionCase> {};

// One load answers three things: whether the tree counts as SQL, how many P= lines became entries,
// and whether there is a seventh group. "ProcedureBeforeTheHeader" has two P= lines, but only the
// one after the header counts, so it expects 1.
TEST_P(Recognition, IsDecidedByTheFirstHeadersVersion) {
    const RecognitionCase& c = GetParam();
    const auto target = LoadBytes(c.bytes);
    const DictTree& tree = target->Tree();
    EXPECT_EQ(IsSqlDictionary(tree), c.sql);
    EXPECT_EQ(EntriesOfKind(*target, dkProcedure).size(), c.procedures);
    // The group of procedures follows "Бухгалтерия", in an SQL dictionary only.
    const std::vector<NodeId> groups = test::Children(tree, Root(tree));
    // Asserted, not just expected, because groups[5] and groups[6] are read below. The table in
    // "NoHeader" must not add a child to the root either.
    ASSERT_EQ(groups.size(), c.sql ? 7u : 6u);
    EXPECT_EQ(Utf(tree.Caption(groups[5])), "Бухгалтерия");
    if (c.sql) {
        EXPECT_EQ(Utf(tree.Caption(groups[6])), "Процедуры");
        EXPECT_EQ(tree.Image(groups[6]), kImageProcedures);
        EXPECT_FALSE(tree.Entry(groups[6]));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Headers, Recognition,
    ::testing::Values(
        RecognitionCase{"RealHeader", "D=ddSQLV7120|AccWare Data Dictionary\r\nP=a|b|c|d", true, 1},
        RecognitionCase{"Capitals", "D=DDSQL|x|\nP=a|b|c|d", true, 1},
        RecognitionCase{"BlanksAndSmallKindLetter", "  d=ddsql7|x|  \np=a|b|c|d", true, 1},
        // The version is tested trimmed, as the comparison compares it.
        RecognitionCase{"BlanksBeforeTheVersion", "D= ddSQLV7120|x|\nP=a|b|c|d", true, 1},
        RecognitionCase{"ControlsAroundTheVersion",
                        "D=\t \x01"
                        "ddsql \t|x|\nP=a|b|c|d",
                        true, 1},
        RecognitionCase{"BlanksBeforeAPlainVersion", "D=  DDV7120|x|\nP=a|b|c|d", false, 0},
        RecognitionCase{"PlainVersion", "D=DDV7120|x|\nP=a|b|c|d", false, 0},
        RecognitionCase{"MarkNotAtTheStart", "D=xddsql|x|\nP=a|b|c|d", false, 0},
        RecognitionCase{"MarkCutShort", "D=ddsq|x|\nP=a|b|c|d", false, 0},
        // Without a separator the version gets no value.
        RecognitionCase{"NoSeparator", "D=ddsqlv7120.\nP=a|b|c|d", false, 0},
        RecognitionCase{"OnlyTheFirstHeaderDecides", "D=DDV7120|x|\nD=ddsql|y|\nP=a|b|c|d", false,
                        0},
        RecognitionCase{"LaterPlainHeaderKeepsTheRules", "D=ddsql|x|\nD=DDV7120|y|\nP=a|b|c|d",
                        true, 1},
        // Before the header the .dd rules hold: a P= line is a comment.
        RecognitionCase{"ProcedureBeforeTheHeader", "P=a|b|c|d\nD=ddsql|x|\nP=e|f|g|h", true, 1},
        RecognitionCase{"NoHeader", "T=1s|b|c|d\nP=a|b|c|d", false, 0}),
    [](const auto& tc) { return tc.param.name; });

// ---- the fault: source lines read as entries ----

// A procedure whose source lines begin with D, F, I and T, before the table it belongs to.
std::string FaultFixture(const char* header) {
    return Cp(std::string(header) +
              "P=_1sp_SC14_Fill              |Заполнение    |@Day int  |{\\\r\n"
              "DECLARE @Day int\r\n"
              "  IF @Day=1\r\n"
              "  FROM sc14\r\n"
              "Table sc14 is filled\r\n"
              "\\}\r\n"
              "T=SC14    |Справочник Товары  |SC14       |          \r\n"
              "F=SP19    |Цена               |N   |12    |2        \r\n"
              "I=IDD     |                   |1   |ID    |1        \r\n");
}

TEST(SqlFault, SourceLinesAreNoEntriesAndTheProcedureGoesUnderItsTable) {
    const auto target = LoadBytes(FaultFixture(kSqlHeader));
    const DictTree& tree = target->Tree();
    std::vector<TDDKind> kinds;
    for (const TDDEntry& e : target->placed) kinds.push_back(e.Kind);
    // The procedure comes first in the file but last here: it is placed after the table, field and
    // index that follow it. None of its source lines shows up.
    EXPECT_EQ(kinds, (std::vector<TDDKind>{dkHeader, dkTable, dkField, dkIndex, dkProcedure}));
    EXPECT_EQ(tree.Entry(Root(tree))->DictVersion(), "ddsqlv7120");
    // The procedure finds its table by the part after "_1sp_", here sc14, and hangs after the
    // field and the index. Groups that stayed empty are not printed.
    EXPECT_EQ(Placement(tree),
              "[Справочники]\n"
              "  [sc14 Справочник Товары  ]\n"
              "    [sp19    ]\n"
              "    [idd     ]\n"
              "    [_1sp_sc14_fill              ]\n");
}

// The same lines under a .dd header are read as the .dd rules say, source lines and all.
TEST(SqlFault, UnderADdHeaderTheSameLinesAreEntries) {
    const auto target = LoadBytes(FaultFixture("D=DDV7120|Data Dictionary|\r\n"));
    std::string letters;
    // Indexing the string relies on the order of the enum, from dkHeader as 0 to dkProcedure as 4.
    for (const TDDEntry& e : target->placed) letters += "dtfip"[e.Kind];
    // In file order: the D= line, DECLARE, IF, FROM, Table, then the real T=, F= and I= lines. The
    // P= line and "\}" leave no letter.
    EXPECT_EQ(letters, "ddifttfi");
    const std::optional<TDDEntry> root = target->Tree().Entry(Root(target->Tree()));
    // "DECLARE @Day int" has no separator. Its description is the line without the first two
    // characters and the last one, lowered.
    EXPECT_EQ(root->Descr(), "clare @day in");  // the DECLARE line took the header's place
}

// ---- a procedure's values and extent ----

struct ProcedureCase {
    const char* name;
    const char* lines;  // after the header; the procedure first
    const char* procedureName;
    const char* descr;
    const char* parameters;
    // Keeps the breaks of the file, LF or CR LF, whereas textLen counts two for either.
    const char* source;
    // Runs from the "P" to the end of the last line taken, without that line's own break. For
    // "OverLinesWithCrLf" that is 10 + 2 + 10 + 2 + 3 + 2 + 2 = 31.
    std::int32_t textLen;
};

void PrintTo(const ProcedureCase& c, std::ostream* os) {
    *os << c.name;
}

class Procedure : public ::testing::TestWithParam<ProcedureCase> {};

TEST_P(Procedure, TakesItsValuesAndLines) {
    const ProcedureCase& c = GetParam();
    const std::string header = "D=ddsql|x|\r\n";
    const auto target = LoadBytes(header + c.lines);
    const auto procedures = EntriesOfKind(*target, dkProcedure);
    ASSERT_EQ(procedures.size(), 1u);
    const TDDEntry& e = *procedures[0];
    EXPECT_EQ(e.Name(), c.procedureName);
    EXPECT_EQ(e.Descr(), c.descr);
    EXPECT_EQ(e.Value(TDDField::Parameters), c.parameters);
    EXPECT_EQ(e.Value(TDDField::Source), c.source);
    EXPECT_EQ(e.TextPos, static_cast<std::int32_t>(header.size()));
    // The length need not equal the bytes in the file. A lone CR is not counted: "P=n\r1|d|p|{\"
    // is 12 bytes and counts 11. A lone LF is one byte and counts two, so the 28 bytes of
    // "OverLinesWithLf" count 31.
    EXPECT_EQ(e.TextLen, c.textLen);
}

// The cases cover where a source opens, where it ends, and what becomes of blanks, breaks and lone
// CRs. A source without "\}" takes in the lines after it: "NeverClosedRunsToTheEnd" has the T=
// line in its text, and 10 + 2 + 1 + 2 + 9 = 24 as its length.
INSTANTIATE_TEST_SUITE_P(
    Lines, Procedure,
    ::testing::Values(
        ProcedureCase{"OneLine", "P=_1sp_A_Max |MAX(ROW_ID)|@i I O |select @i=MAX(ROW_ID) from A",
                      "_1sp_a_max ", "max(row_id)", "@i i o ", "select @i=max(row_id) from a", 62},
        // Three lines after the first; each break counts two, as in the text pane.
        ProcedureCase{"OverLinesWithCrLf", "P=n|d|p|{\\\r\n  SELECT 1\r\nend\r\n\\}\r\nT=a|b|c|d",
                      "n", "d", "p", "{\\\r\n  select 1\r\nend\r\n\\}",
                      10 + 2 + 10 + 2 + 3 + 2 + 2},
        ProcedureCase{"OverLinesWithLf", "P=n|d|p|{\\\n  SELECT 1\nend\n\\}\nT=a|b|c|d", "n", "d",
                      "p", "{\\\n  select 1\nend\n\\}", 10 + 2 + 10 + 2 + 3 + 2 + 2},
        // The closing line is "\}" once trimmed; its blanks count in the length, not the source.
        ProcedureCase{"ClosedByABlankedLine", "P=n|d|p|{\\  \r\nx\r\n \t\\}  \r\n", "n", "d", "p",
                      "{\\  \r\nx\r\n \t\\}", 12 + 2 + 1 + 2 + 6},
        ProcedureCase{"NeverClosedRunsToTheEnd", "P=n|d|p|{\\\r\nx\r\nT=a|b|c|d\r\n", "n", "d", "p",
                      "{\\\r\nx\r\nt=a|b|c|d", 10 + 2 + 1 + 2 + 9},
        ProcedureCase{"NeverClosedWithEmptyLinesAtTheEnd", "P=n|d|p|{\\\r\nx\r\n\r\n  \r\n", "n",
                      "d", "p", "{\\\r\nx", 10 + 2 + 1 + 2 + 0 + 2 + 2},
        ProcedureCase{"OpenedOnTheLastLine", "P=n|d|p|{\\", "n", "d", "p", "{\\", 10},
        // The end-of-file mark ends the reading, inside a source as anywhere.
        ProcedureCase{"EndMarkInsideTheSource", "P=n|d|p|{\\\r\nx\r\n\x1A\r\n\\}\r\nT=a|b|c|d", "n",
                      "d", "p", "{\\\r\nx", 10 + 2 + 1},
        // Only a "{\" at the line's end opens a source.
        ProcedureCase{"OpeningNotAtTheEnd", "P=n|d|p|{\\ x\r\nT=a|b|c|d", "n", "d", "p", "{\\ x",
                      12},
        // The leading values come from the first line alone; the source takes the rest.
        ProcedureCase{"FewSeparatorsOnTheFirstLine", "P=n|{\\\r\na|b|c\r\n\\}", "n", "", "",
                      "{\\\r\na|b|c\r\n\\}", 6 + 2 + 5 + 2 + 2},
        // A lone CR is dropped from the first line, whose values are read from a copy.
        ProcedureCase{"LoneCrInTheFirstLine", "P=n\r1|d|p|{\\\r\nx\r\n\\}", "n1", "d", "p",
                      "{\\\r\nx\r\n\\}", 11 + 2 + 1 + 2 + 2},
        // As from every line, a lone CR is dropped from the lines of the source too.
        ProcedureCase{"ClosingLineWithALoneCr", "P=n|d|p|{\\\r\n\\\r}\r\nT=a|b|c|d", "n", "d", "p",
                      "{\\\r\n\\}", 10 + 2 + 2},
        ProcedureCase{"LoneCrsInTheSourceLines", "P=n|d|p|{\\\r\nA\rB\r\r\nC\r\n\\}\r\n", "n", "d",
                      "p", "{\\\r\nab\r\nc\r\n\\}", 10 + 2 + 2 + 2 + 1 + 2 + 2},
        ProcedureCase{"LoneCrsInTheFirstAndLaterLines", "P=n\r1|d|p|{\\\r\nA\rB\r\n\\}", "n1", "d",
                      "p", "{\\\r\nab\r\n\\}", 11 + 2 + 2 + 2 + 2}),
    [](const auto& tc) { return tc.param.name; });

TEST(Procedure, LinesAfterTheSourceAreReadAgainAtTheirPositions) {
    // The lines start at 0, 12, 24, 36, 40, 53 and 57. The T= line at 24 is inside the source and
    // must not appear; the one at 40, right after the closing line, must.
    const std::string bytes =
        "D=ddsql|x|\r\nP=n|d|p|{\\\r\nT=no|b|c|d\r\n\\}\r\nT=yes|b|c|d\r\n"
        "\\}\r\nF=f|b|c|1|0\r\n";
    const auto target = LoadBytes(bytes);
    std::vector<std::string> got;
    for (const TDDEntry& e : target->placed)
        got.push_back(std::string(1, "dtfip"[e.Kind]) + "@" + std::to_string(e.TextPos));
    // The stray "\}" after the table is a line of no kind.
    EXPECT_EQ(got, (std::vector<std::string>{"d@0", "t@40", "f@57", "p@12"}));
    EXPECT_EQ(bytes.substr(40, 11), "T=yes|b|c|d");
    EXPECT_EQ(bytes.substr(57, 11), "F=f|b|c|1|0");
}

// ---- where procedures go ----

struct PlacementCase {
    const char* name;
    const char* lines;  // after an SQL header
    const char* placement;
};

void PrintTo(const PlacementCase& c, std::ostream* os) {
    *os << c.name;
}

class ProcedurePlacement : public ::testing::TestWithParam<PlacementCase> {};

// A name fits when it is "_1sp_", the table's SQL name, "_" and at least one more character. The
// table's own name, such as T1, plays no part.
TEST_P(ProcedurePlacement, FollowsTheTablesSqlName) {
    const PlacementCase& c = GetParam();
    const auto target = LoadBytes(Cp(std::string("D=ddsql|x|\r\n") + c.lines));
    EXPECT_EQ(Placement(target->Tree()), c.placement);
}

// In "TheLongestSqlNameWins", _1sp_A_B_X fits both A (rest "B_X") and A_B (rest "X") and goes to
// A_B. _1sp_A_B fits only A, with the rest "B", because A_B would need another "_" after it. A
// procedure that fits no table makes the group of procedures appear, which is otherwise empty and
// not printed.
INSTANTIATE_TEST_SUITE_P(
    Names, ProcedurePlacement,
    ::testing::Values(
        PlacementCase{"BeforeAndAfterItsTableInFileOrderAfterFieldsAndIndexes",
                      "P=_1sp_SC1_First|d|p|s\r\nT=T1|Справочник А|SC1|\r\nF=F1|d|c|1|0\r\n"
                      "P=_1sp_SC1_Second|d|p|s\r\nI=I1|d|1|f|1\r\n",
                      "[Справочники]\n  [t1 Справочник А]\n    [f1]\n    [i1]\n"
                      "    [_1sp_sc1_first]\n    [_1sp_sc1_second]\n"},
        PlacementCase{"TheLongestSqlNameWins",
                      "P=_1sp_A_B_X|d|p|s\r\nP=_1sp_A_X|d|p|s\r\nP=_1sp_A_B|d|p|s\r\n"
                      "T=T1|Справочник А|A|\r\nT=T2|Справочник АБ|A_B|\r\n",
                      "[Справочники]\n  [t1 Справочник А]\n    [_1sp_a_x]\n"
                      "    [_1sp_a_b]\n  [t2 Справочник АБ]\n    [_1sp_a_b_x]\n"},
        PlacementCase{"SqlNameTrimmedAndLowered",
                      "T=T1|Справочник А|  _1SCONST   |\r\nP=_1sp__1sconst_MaxRowID  |d|p|s\r\n",
                      "[Справочники]\n  [t1 Справочник А]\n    [_1sp__1sconst_maxrowid  ]\n"},
        PlacementCase{"TheFirstTableOfAnSqlNameKeepsIt",
                      "T=T1|Справочник А|SC1|\r\nT=T2|Справочник Б|SC1|\r\nP=_1sp_SC1_X|d|p|s\r\n",
                      "[Справочники]\n  [t1 Справочник А]\n    [_1sp_sc1_x]\n"
                      "  [t2 Справочник Б]\n"},
        PlacementCase{"TablesThatNeverComeLeaveThemInTheGroup",
                      "P=_1sp_SC9_X|d|p|s\r\nP=GetPeriod|d|p|s\r\nT=T1|Справочник А|SC1|\r\n",
                      "[Справочники]\n  [t1 Справочник А]\n[Процедуры]\n"
                      "  [_1sp_sc9_x]\n  [getperiod]\n"},
        PlacementCase{"NameNeedsMoreAfterTheTablesName",
                      "T=T1|Справочник А|SC1|\r\nP=_1sp_SC1_|d|p|s\r\nP=_1sp_SC1|d|p|s\r\n"
                      "P=_1sp__SC1_X|d|p|s\r\nP=1sp_SC1_X|d|p|s\r\n",
                      "[Справочники]\n  [t1 Справочник А]\n[Процедуры]\n"
                      "  [_1sp_sc1_]\n  [_1sp_sc1]\n  [_1sp__sc1_x]\n  [1sp_sc1_x]\n"},
        PlacementCase{"ATableWithoutSqlNameTakesNone", "T=T1|Справочник А||\r\nP=_1sp__X|d|p|s\r\n",
                      "[Справочники]\n  [t1 Справочник А]\n[Процедуры]\n  [_1sp__x]\n"}),
    [](const auto& tc) { return tc.param.name; });

// ---- names for queries ----

TEST(SqlQueryName, TablesGoByTheirSqlNameInAnSqlDictionary) {
    // The table's two names differ, 1SCONST and _1SCONST, so the result shows which one was used.
    // Under the plain header the P= line is no entry, which leaves four names instead of five.
    const std::string lines =
        "T=1SCONST |Константы |_1SCONST   |   \r\nF=ROW_ID |d|c|1|0\r\n"
        "I=PK__1SCONST |d|1|ROW_ID|1\r\nP=_1sp__1SCONST_TLock |d|p|s\r\n";
    const auto sql = LoadBytes(Cp("D=ddsql|x|\r\n" + lines));
    const auto plain = LoadBytes(Cp("D=DDV7120|x|\r\n" + lines));
    std::vector<std::string> sqlNames, plainNames;
    // Tree order gives a table before what hangs under it. Groups have no entry and are passed
    // over; the header's node has one and gives the empty first name.
    ForEachInTreeOrder(sql->Tree(), [&](NodeId node) {
        if (sql->Tree().Entry(node).has_value()) sqlNames.push_back(QueryName(sql->Tree(), node));
    });
    ForEachInTreeOrder(plain->Tree(), [&](NodeId node) {
        if (plain->Tree().Entry(node).has_value())
            plainNames.push_back(QueryName(plain->Tree(), node));
    });
    EXPECT_EQ(sqlNames, (std::vector<std::string>{"", "_1sconst", "_1sconst.row_id",
                                                  "_1sconst.pk__1sconst", "_1sp__1sconst_tlock"}));
    // A table without an SQL name is named by its own name.
    const auto nameless = LoadBytes("D=ddsql|x|\r\nT=SC1|d| |\r\nF=SP2|d|c|1|0\r\n");
    // The field comes last in the file, and the test takes the highest node number for it. An SQL
    // name of one blank counts as none, so the result starts with sc1.
    EXPECT_EQ(QueryName(nameless->Tree(), static_cast<NodeId>(nameless->Tree().NodeCount() - 1)),
              "sc1.sp2");
    EXPECT_EQ(plainNames,
              (std::vector<std::string>{"", "1sconst", "1sconst.row_id", "1sconst.pk__1sconst"}));
}

// ---- the fields of an SQL dictionary's tables and indexes ----

TEST(SqlFields, TablesAndIndexesHaveTheirOwnColumns) {
    const auto target =
        LoadBytes(Cp("D=ddsql|x|\r\nT=1SCONST |Константы |_1SCONST   |L  \r\n"
                     "I=PK |Ключ |1     |ROW_ID,ID     |1          \r\n"));
    ASSERT_EQ(target->placed.size(), 3u);
    const TDDEntry& table = target->placed[1];
    // Blanks before a separator are kept; at the end of the line they are dropped, so "L  " gives
    // "l".
    EXPECT_EQ(table.Value(TDDField::SQLTableName), "_1sconst   ");
    EXPECT_EQ(table.Value(TDDField::RecordLock), "l");
    // Joined, the three are empty only if each one is, so a single comparison covers them.
    EXPECT_EQ(table.TableType() + table.TableName() + table.ReUsable(), "");
    const TDDEntry& index = target->placed[2];
    EXPECT_EQ(index.Unique(), "1     ");
    EXPECT_EQ(index.IndexFields(), "row_id,id     ");
    EXPECT_EQ(index.Value(TDDField::IndexType), "1");
    EXPECT_EQ(index.DBName(), "");
}

// ---- the cut to each value's maximum ----

TEST(SqlValueBound, SourceIsKeptWhole) {
    // 102,400 letters on the P= line itself, without "{\": this tests one long value, not the
    // joining of lines. Being small letters already, they compare unchanged.
    const std::string source(100 * 1024, 's');
    const auto target = LoadBytes("D=ddsql|x|\r\nP=n|d|p|" + source);
    const auto procedures = EntriesOfKind(*target, dkProcedure);
    ASSERT_EQ(procedures.size(), 1u);
    EXPECT_EQ(procedures[0]->Value(TDDField::Source), source);
}

// ---- bad input ----

TEST(SqlBadInput, AStrayClosingLineIsNoEntry) {
    const auto target = LoadBytes("D=ddsql|x|\r\n\\}\r\nT=a|b|c|d\r\n");
    ASSERT_EQ(target->placed.size(), 2u);
    EXPECT_EQ(target->placed[1].TextPos, 16);
}

TEST(SqlBadInput, AHundredThousandProceduresAreAllPlaced) {
    std::string bytes = "D=ddsql|x|\n";
    constexpr int kCount = 100000;
    // Procedure i names table SC(i mod 1000), so each of the 1000 names gets 100 procedures. They
    // all come before the first table, so none can be placed under its table when it is read.
    for (int i = 0; i < kCount; ++i)
        bytes += "P=_1sp_SC" + std::to_string(i % 1000) + "_P" + std::to_string(i) + "|d|@i|s\n";
    // Only SC0 to SC499 come. The "_" after the name keeps SC1 from taking the procedures of SC10
    // or SC100.
    for (int t = 0; t < 500; ++t)
        bytes += "T=T" + std::to_string(t) + "|d|SC" + std::to_string(t) + "|\n";
    const auto target = LoadBytes(bytes);
    const DictTree& tree = target->Tree();
    EXPECT_EQ(test::CountImage(tree, Root(tree), kImageProcedure), std::size_t{kCount});
    // Tables 0 to 499 came; the others' procedures wait in the group.
    const std::vector<NodeId> groups = test::Children(tree, Root(tree));
    // The description "d" puts these tables in none of the seven groups, so they hang on the root
    // after them.
    ASSERT_EQ(groups.size(), 7u + 500u);
    EXPECT_EQ(tree.ChildCount(groups[6]), std::size_t{kCount / 2});
    // groups[7] is the first table, T0, with procedures 0, 1000, 2000 and so on to 99000.
    EXPECT_EQ(tree.ChildCount(groups[7]), std::size_t{kCount / 1000});
}

TEST(SqlBadInput, ASourceOfFiftyMegabytesIsKeptWhole) {
    std::string bytes = "D=ddsql|x|\r\nP=_1sp_SC1_Big|d|p|{\\\r\n";
    const std::string line = "  SELECT sp1, sp2 FROM sc1 WHERE id = @id\r\n";
    while (bytes.size() < (50u << 20)) bytes += line;
    // The source has at least 52,428,800 bytes by now. It is closed here so that the table after
    // it is read as an entry.
    bytes += "\\}\r\nT=T1|d|SC1|\r\n";
    const auto target = LoadBytes(bytes);
    const auto procedures = EntriesOfKind(*target, dkProcedure);
    ASSERT_EQ(procedures.size(), 1u);
    // A CR LF file: its positions are its bytes.
    const std::size_t begin = bytes.find("{\\");
    const std::size_t end = bytes.rfind("\\}") + 2;
    EXPECT_EQ(procedures[0]->Value(TDDField::Source), LowerAscii(bytes.substr(begin, end - begin)));
    // Both sides give the position just past "\}". A length that took in the closing line's own
    // break would be 2 too large.
    EXPECT_EQ(procedures[0]->TextPos + procedures[0]->TextLen, static_cast<std::int32_t>(end));
    EXPECT_EQ(target->placed.size(), 3u);
}

// ---- the real excerpt ----

TEST(SqlExcerpt, EveryEntryLineIsOneEntryAndProceduresAreUnderTheirTables) {
    const std::string path = test::SharedDictionary("sql-excerpt.dds");
    if (path.empty()) GTEST_SKIP() << "no sql-excerpt.dds in " << ORVALEN_SHARED << "/realdd";
    const std::string bytes = test::ReadFileBytes(path);
    const auto target = test::LoadPath(path);
    const DictTree& tree = target->Tree();

    // The positions of the T=, F=, I= and P= lines; the header's line; the file's line starts.
    std::vector<std::int32_t> entryLines, lineStarts;
    std::int32_t header = -1;
    std::int32_t position = 0;
    // Splits the file without the reader under test, to have something independent to compare
    // with. Each round moves at and position on by the line and its two-byte break, so they stay
    // equal; position is the 32-bit form that TextPos has.
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t eol = bytes.find("\r\n", at);
        // Each line, the last one too, must end in CR LF; with npos the steps below would make no
        // sense.
        ASSERT_NE(eol, std::string::npos);
        const std::string_view line(bytes.data() + at, eol - at);
        lineStarts.push_back(position);
        for (const char* kind : {"T=", "F=", "I=", "P="})
            if (line.starts_with(kind)) entryLines.push_back(position);
        if (line.starts_with("D=") && header < 0) header = position;
        position += static_cast<std::int32_t>(line.size()) + 2;
        at = eol + 2;
    }
    ASSERT_EQ(lineStarts.size(), 2879u);
    // 1290 in all, the last term being the P= lines. A source line that began with one of the four
    // marks would be counted too, and the comparison with the tree would then fail.
    EXPECT_EQ(entryLines.size(), 56u + 679u + 296u + 259u);
    EXPECT_EQ(header, lineStarts[1]);

    std::vector<std::int32_t> placed;
    std::size_t procedures = 0, underTables = 0;
    ForEachInTreeOrder(tree, [&](NodeId node) {
        const std::optional<TDDEntry> e = tree.Entry(node);
        if (!e || e->Kind == dkHeader) return;
        placed.push_back(e->TextPos);
        if (e->Kind != dkProcedure) return;
        ++procedures;
        // Names keep the blanks that fill their column, so they are trimmed before the prefixes
        // are compared.
        const std::string name(TrimControls(e->Name()));
        const std::optional<TDDEntry> parent = tree.Entry(tree.Parent(node));
        // A parent with an entry is a table; one without is the group, for procedures that found
        // no table.
        if (parent) {
            ++underTables;
            const std::string table = QueryName(tree, tree.Parent(node));
            EXPECT_TRUE(name.starts_with("_1sp_" + table + "_")) << name << " under " << table;
        } else {
            EXPECT_FALSE(name.starts_with("_1sp_sc") || name.starts_with("_1sp__1s")) << name;
        }
    });
    // The tree has procedures after fields and indexes, not in file order, so the positions are
    // sorted first. Comparing whole vectors also catches an entry placed twice, since its position
    // would stand there twice.
    std::sort(placed.begin(), placed.end());
    EXPECT_EQ(placed, entryLines);
    EXPECT_EQ(procedures, 259u);
    EXPECT_EQ(underTables, 259u - 3u);  // the three period functions name no table
    const std::optional<TDDEntry> root = tree.Entry(Root(tree));
    ASSERT_TRUE(root);
    EXPECT_EQ(root->TextPos, header);

    // _1sp__1SCRDOC_Write runs from its P= line (line 204) to its "\}" (line 209).
    const TDDEntry* write = nullptr;
    for (const TDDEntry& e : target->placed)
        if (e.TextPos == lineStarts[203]) write = &e;
    ASSERT_NE(write, nullptr);
    EXPECT_EQ(write->Kind, dkProcedure);
    EXPECT_EQ(write->TextPos + write->TextLen + 2, lineStarts[209]);
    EXPECT_EQ(bytes.substr(static_cast<std::size_t>(lineStarts[208]), 4), "\\}\r\n");
}

}  // namespace
}  // namespace orvalen
