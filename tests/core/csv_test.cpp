// orvalen-dump --csv and --find as scripts use them: the CSV read back with a strict RFC 4180
// reader, the paths that --find prints, and their exit codes.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "test_support.h"

namespace orvalen {
namespace {

using test::Cp;
using test::Run;
using test::RunResult;
using Rows = std::vector<std::vector<std::string>>;

RunResult Dump(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {ORVALEN_DUMP};
    argv.insert(argv.end(), args.begin(), args.end());
    return Run(argv);
}

// RFC 4180 as strictly as it reads: every record ends in CR LF, a quote stands only around a
// whole field or doubled inside one. Any other text is a failure with the byte it stopped at.
Rows ReadCsv(const std::string& text) {
    Rows rows;
    std::vector<std::string> row;
    std::string field;
    std::size_t i = 0;
    const auto fail = [&](const char* what) {
        ADD_FAILURE() << what << " at byte " << i;
        return Rows{};
    };
    while (i < text.size()) {
        field.clear();
        if (text[i] == '"') {
            for (++i;; ++i) {
                if (i == text.size()) return fail("unterminated quoted field");
                if (text[i] != '"') {
                    field += text[i];
                } else if (i + 1 < text.size() && text[i + 1] == '"') {
                    field += '"';
                    ++i;
                } else {
                    ++i;
                    break;
                }
            }
        } else {
            for (; i < text.size() && text[i] != ',' && text[i] != '\r'; ++i) {
                if (text[i] == '"' || text[i] == '\n') return fail("quote or LF in a bare field");
                field += text[i];
            }
        }
        row.push_back(field);
        if (i < text.size() && text[i] == ',') {
            ++i;
        } else if (text.compare(i, 2, "\r\n") == 0) {
            i += 2;
            rows.push_back(row);
            row.clear();
        } else {
            return fail("no comma or CR LF after a field");
        }
    }
    return rows;
}

const std::vector<std::string> kHeader = {
    "kind",      "table name", "table description", "name",         "description", "type", "length",
    "precision", "unique",     "index fields",      "database name"};
// After the columns of either kind of dictionary: the table's full name, from the comment line
// before it, where the file gives one longer than the description.
const std::string kFullName = "full name";

// Padded columns as the configurator writes them; a field before the first table hangs on the
// root, after the groups; 1SCONST is a system table, so it comes first.
constexpr const char* kDictionary =
    "D=DDV7120|Тестовая база|\r\n"
    "F=SP19      |Поле без таблицы    |C   |1     |0        \r\n"
    "#==TABLE no 2      : Справочник КонтрагентыИПоставщики\r\n"
    "T=SC172   |Справочник Контрагенты        |A          |SC172      |1         \r\n"
    "F=SP1234    |Цена, \"опт\"         |N   |12    |2        \r\n"
    "F=DESCR     |Наименование ёЁ     |C   |50    |0        \r\n"
    "I=IDD       |Главный       |1     |SP1234,DESCR(UPPER)      |IDD_SC172  \r\n"
    "T=1SCONST |Константы                     |A          |1SCONST    |1         \r\n"
    "F=ID        |ID parameter        |C   |9     |0        \r\n";

class DumpExport : public ::testing::Test {
  protected:
    void SetUp() override { path_ = dir_.Write("base.dd", Cp(kDictionary)); }
    const std::string& Path() const { return path_; }

  private:
    test::TempDir dir_;
    std::string path_;
};

TEST_F(DumpExport, CsvHasARowPerEntryInTreeOrder) {
    const RunResult r = Dump({"--csv", Path()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::vector<std::string> header = kHeader;
    header.push_back(kFullName);
    const std::string full = "Справочник КонтрагентыИПоставщики";
    const Rows want = {
        header,
        {"table", "1sconst", "Константы", "", "", "a", "", "", "", "", "1sconst", ""},
        {"field", "1sconst", "Константы", "id", "id parameter", "c", "9", "0", "", "", "", ""},
        {"table", "sc172", "Справочник Контрагенты", "", "", "a", "", "", "", "", "sc172", full},
        {"field", "sc172", "Справочник Контрагенты", "sp1234", "Цена, \"опт\"", "n", "12", "2", "",
         "", "", full},
        {"field", "sc172", "Справочник Контрагенты", "descr", "Наименование ёЁ", "c", "50", "0", "",
         "", "", full},
        {"index", "sc172", "Справочник Контрагенты", "idd", "Главный", "", "", "", "1",
         "sp1234,descr(upper)", "idd_sc172", full},
        {"field", "", "", "sp19", "Поле без таблицы", "c", "1", "0", "", "", "", ""},
    };
    EXPECT_EQ(ReadCsv(r.out), want);
    // The writer's own quoting, not only what a reader makes of it.
    EXPECT_NE(r.out.find(",\"Цена, \"\"опт\"\"\",n,"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(",\"sp1234,descr(upper)\","), std::string::npos) << r.out;
}

TEST(DumpCsvValues, QuotedWhereverWhatCallsForQuotesStands) {
    // Values read eight bytes at a time: a comma or a quote in the first word, in a later one,
    // in the bytes after the last whole word, or nowhere; Latin capitals lowered in each; and a
    // table's own values, which each of its rows repeats, quoted too.
    struct Case {
        const char* descr;  // as the file has it
        const char* value;  // as the CSV reader gives it back
        const char* text;   // as the CSV has it
    };
    const Case cases[] = {
        {"ABCDEFGHIJKLMNOP", "abcdefghijklmnop", ",abcdefghijklmnop,"},
        {"abc,DEFGH", "abc,defgh", ",\"abc,defgh\","},
        {"abcdefgh,IJK", "abcdefgh,ijk", ",\"abcdefgh,ijk\","},
        {"abcdefghijklmnop\"Q", "abcdefghijklmnop\"q", ",\"abcdefghijklmnop\"\"q\","},
        {"ЖЖЖЖЖЖЖЖ,abc", "ЖЖЖЖЖЖЖЖ,abc", ",\"ЖЖЖЖЖЖЖЖ,abc\","},
        {"abcdefG", "abcdefg", ",abcdefg,"},
    };
    std::string dictionary = "D=DDV7120|x|\r\nT=SC1|Цены, \"скидки\"|A|SC1|1\r\n";
    for (std::size_t k = 0; k < std::size(cases); ++k)
        dictionary += "F=SP" + std::to_string(k) + "|" + cases[k].descr + "|C|1|0\r\n";
    test::TempDir dir;
    const RunResult r = Dump({"--csv", dir.Write("base.dd", Cp(dictionary))});
    ASSERT_EQ(r.status, 0) << r.err;
    const Rows rows = ReadCsv(r.out);
    ASSERT_EQ(rows.size(), 2 + std::size(cases)) << r.out;
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        const std::vector<std::string>& row = rows[2 + k];
        ASSERT_EQ(row.size(), kHeader.size() + 1);
        EXPECT_EQ(row[2], "Цены, \"скидки\"");
        EXPECT_EQ(row[4], cases[k].value);
        EXPECT_NE(r.out.find(cases[k].text), std::string::npos) << cases[k].text;
    }
    EXPECT_NE(r.out.find("field,sc1,\"Цены, \"\"скидки\"\"\",sp5,abcdefg,c,1,0,,,,\r\n"),
              std::string::npos)
        << r.out;
}

TEST(DumpCsvReal, MatchesTheLoadedEntries) {
    const std::string path = test::SharedDictionary("medium.dd");
    if (path.empty()) GTEST_SKIP() << "no medium.dd in " << ORVALEN_SHARED << "/realdd";
    const RunResult r = Dump({"--csv", path});
    ASSERT_EQ(r.status, 0) << r.err;
    const Rows rows = ReadCsv(r.out);
    ASSERT_FALSE(rows.empty());
    std::vector<std::string> header = kHeader;
    header.push_back(kFullName);
    EXPECT_EQ(rows[0], header);

    const auto target = test::LoadPath(path);
    std::map<std::string, std::size_t> want, got;
    std::vector<std::string> tableDescrs;
    for (const TDDEntry& e : target->placed) {
        if (e.Kind == dkHeader) continue;
        ++want[e.Kind == dkTable ? "table" : e.Kind == dkField ? "field" : "index"];
        if (e.Kind == dkTable) tableDescrs.push_back(test::Utf(TrimControls(e.Descr())));
    }
    std::vector<std::string> csvDescrs;
    std::size_t fullNames = 0;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        ASSERT_EQ(rows[i].size(), header.size()) << "row " << i;
        ++got[rows[i][0]];
        if (rows[i][0] == "table") csvDescrs.push_back(rows[i][2]);
        // A full name holds the whole of what its description keeps.
        if (rows[i][0] == "table" && !rows[i].back().empty()) {
            ++fullNames;
            EXPECT_TRUE(rows[i].back().starts_with(rows[i][2])) << rows[i].back();
        }
    }
    EXPECT_EQ(fullNames, 8u);
    EXPECT_EQ(got, want);
    EXPECT_GT(want["field"], want["table"]);
    // The tree puts the system tables first, so compare the Cyrillic texts as sets.
    std::sort(tableDescrs.begin(), tableDescrs.end());
    std::sort(csvDescrs.begin(), csvDescrs.end());
    EXPECT_EQ(csvDescrs, tableDescrs);
}

// An SQL dictionary: procedures get rows, and the columns parameters and source follow.
constexpr const char* kSqlDictionary =
    "D=ddSQLV7120|AccWare Data Dictionary\r\n"
    "P=_1sp__1SCONST_Write |Запись |@Id C(9), @Val Y |{\\\r\n"
    "DECLARE @Day int\r\n"
    "\\}\r\n"
    "P=_1sp_GetPeriod |Период |@Date D |SELECT 1\r\n"
    "T=1SCONST |Константы |_1SCONST |\r\n"
    "I=PK__1SCONST | |1 |ROW_ID |1\r\n";

TEST(DumpSql, CsvHasProcedureRowsAndTheirColumns) {
    test::TempDir dir;
    const RunResult r = Dump({"--csv", dir.Write("base.dds", Cp(kSqlDictionary))});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> header = kHeader;
    header.insert(header.end(), {"parameters", "source", kFullName});
    const Rows want = {
        header,
        {"table", "1sconst", "Константы", "", "", "", "", "", "", "", "_1sconst", "", "", ""},
        {"index", "1sconst", "Константы", "pk__1sconst", "", "1", "", "", "1", "row_id", "", "", "",
         ""},
        {"procedure", "1sconst", "Константы", "_1sp__1sconst_write", "Запись", "", "", "", "", "",
         "", "@id c(9), @val y", "{\\\r\ndeclare @day int\r\n\\}", ""},
        {"procedure", "", "", "_1sp_getperiod", "Период", "", "", "", "", "", "", "@date d",
         "select 1", ""},
    };
    EXPECT_EQ(ReadCsv(r.out), want);

    const RunResult found = Dump({"--find", "getperiod", dir.File("base.dds")});
    EXPECT_EQ(found.status, 0) << found.err;
    EXPECT_EQ(found.out, "Словарь данных / Процедуры / _1sp_getperiod\n");
}

struct FindCase {
    const char* query;  // UTF-8, as typed on the command line
    std::string out;
};

TEST_F(DumpExport, FindPrintsThePathOfEachMatch) {
    const std::string table = "Словарь данных / Справочники / sc172 Справочник Контрагенты";
    const std::vector<FindCase> cases = {
        {"SC172", table + "\n"},
        {"контрАГЕНТЫ", table + "\n"},
        {"цена, \"ОПТ\"", table + " / sp1234\n"},
        {"ЁЁ", table + " / descr\n"},
        {"id", "Словарь данных / Системные / Константы / id\n" + table + " / idd\n"},
        {" Sp19\t", "Словарь данных / sp19\n"},
        // Best first: the name that begins with it before the ones that only hold it.
        {"D",
         table + " / descr\nСловарь данных / Системные / Константы / id\n" + table + " / idd\n"},
        {"SC172.sp1234", table + " / sp1234\n"},
        // Characters that Windows-1251 lacks stand in no dictionary.
        {"ё中", ""},
        {"\U0001F600", ""},
        {"Тестовая", ""},
        {"no such text", ""},
        {"", ""},
    };
    for (const FindCase& c : cases) {
        SCOPED_TRACE(c.query);
        const RunResult r = Dump({"--find", c.query, Path()});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
    }
    EXPECT_EQ(Dump({"--find=sp1234", Path()}).out, table + " / sp1234\n");
}

struct UsageCase {
    std::vector<std::string> args;  // "FILE" stands for the dictionary, "MISSING" for no file
    int status;
    const char* err;  // what stderr begins with
};

// On Windows the arguments come as UTF-16, which always converts to valid UTF-8: the rows
// with bytes that are not UTF-8 are Linux's alone.
TEST_F(DumpExport, ExitCodesAsForTheOtherModes) {
    const std::vector<UsageCase> cases = {
        {{"--csv", "FILE", "FILE"}, 2, "Usage:"},
        {{"--csv", "--json", "FILE"}, 2, "orvalen-dump: choose one"},
        {{"--find", "a", "--csv", "FILE"}, 2, "orvalen-dump: choose one"},
        {{"--find", "a", "--find", "b", "FILE"}, 2, "orvalen-dump: choose one"},
        {{"FILE", "--find"}, 2, "orvalen-dump: --find needs"},
        {{"--csv"}, 2, "Usage:"},
        {{"--csv", "MISSING"}, 1, "orvalen-dump: "},
        {{"--find", "x", "MISSING"}, 1, "orvalen-dump: "},
#ifndef _WIN32
        // Not UTF-8: a stray byte, a lead byte without its continuation (once read as Ё), an
        // overlong form, a surrogate.
        {{"--find", "\xFF", "FILE"}, 2, "orvalen-dump: the text to find is not valid UTF-8\n"},
        {{"--find", "\xD0\x01", "FILE"}, 2, "orvalen-dump: the text to find is not valid"},
        {{"--find", "\xC1\x81", "FILE"}, 2, "orvalen-dump: the text to find is not valid"},
        {{"--find=\xED\xA0\x80", "FILE"}, 2, "orvalen-dump: the text to find is not valid"},
#endif
    };
    for (const UsageCase& c : cases) {
        std::vector<std::string> args;
        for (const std::string& a : c.args)
            args.push_back(a == "FILE" ? Path() : a == "MISSING" ? Path() + ".missing" : a);
        const RunResult r = Dump(args);
        SCOPED_TRACE(testing::PrintToString(c.args));
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
    }
    const RunResult help = Dump({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--csv"), std::string::npos);
    EXPECT_NE(help.out.find("--find TEXT"), std::string::npos);
}

}  // namespace
}  // namespace orvalen
