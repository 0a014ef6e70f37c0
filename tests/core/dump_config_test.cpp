// orvalen-dump with a configuration (--md): the outline and JSON with what it says of each node
// and the nodes it adds, find over its names, the configuration alone as JSON, and its errors.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "json_reader.h"
#include "test_support.h"

namespace orvalen {
namespace {

using test::JsonValue;
using test::ParseJson;
using test::Run;
using test::RunResult;

RunResult Dump(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {ORVALEN_DUMP};
    argv.insert(argv.end(), args.begin(), args.end());
    return Run(argv);
}

std::string Real(const char* name) {
    return (std::filesystem::path(ORVALEN_SHARED) / "realmd" / name).string();
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class DumpConfig : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!std::filesystem::exists(Real("pair-sql.md"))) GTEST_SKIP() << "no " << Real("");
    }
};

// The outline is the plain one with notes after the paired nodes' captions and the added nodes
// in their places: without them it is the plain one line for line.
TEST_F(DumpConfig, OutlineWithNotesAndAddedNodes) {
    const RunResult plain = Dump({Real("pair-sql.dds")});
    const RunResult md = Dump({"--md", Real("pair-sql.md"), Real("pair-sql.dds")});
    ASSERT_EQ(md.status, 0) << md.err;
    EXPECT_EQ(md.err, "");  // the pair fits
    const std::vector<std::string> lines = Lines(md.out);
    std::vector<std::string> stripped;
    bool inEnums = false;
    for (const std::string& line : lines) {
        if (line == "  Перечисления")
            inEnums = true;
        else if (line.size() > 2 && line[2] != ' ')
            inEnums = false;
        if (inEnums) continue;
        const std::size_t note = line.find("  ", line.find_first_not_of(' '));
        stripped.push_back(note == std::string::npos ? line : line.substr(0, note));
    }
    EXPECT_EQ(stripped, Lines(plain.out));
    const std::string expected[] = {
        "    sc20 Справочник Контрагенты  Справочник.Контрагенты",
        "      sp19  Контрагент: Справочник.Контрагенты (sc20)",
        "      sp25  Контрагент: Справочник.Контрагенты (sc20)",
        "  Перечисления",
        "    ВидДокумента",
        "      ПрихНакл  id 28",
    };
    for (const std::string& line : expected)
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
    // The group of the enumerations comes last, after the procedures'.
    const auto procedures = std::find(lines.begin(), lines.end(), "  Процедуры");
    const auto enums = std::find(lines.begin(), lines.end(), "  Перечисления");
    EXPECT_LT(procedures, enums);
    EXPECT_EQ(lines.end() - enums, 4);
}

// Periodic attributes stand under their catalog's table, whose values _1SCONST keeps.
TEST_F(DumpConfig, PeriodicAttributesUnderTheirCatalog) {
    const std::string dd = test::Cp(
        "D=DDV7120|AccWare Data Dictionary (DDCP=1251RUS)|\r\n"
        "T=SC100   |Справочник Сотрудники         |A          |SC100      |1         \r\n"
        "F=ID        |ID object           |C   |9     |0        \r\n");
    const test::TempDir dir;
    const RunResult md = Dump({"--md", Real("svodka.md"), dir.Write("1cv7.dd", dd)});
    ASSERT_EQ(md.status, 0) << md.err;
    const std::vector<std::string> lines = Lines(md.out);
    const auto table = std::find(lines.begin(), lines.end(),
                                 "    sc100 Справочник Сотрудники  Справочник.Сотрудники");
    ASSERT_NE(table, lines.end()) << md.out;
    ASSERT_GT(lines.end() - table, 2);
    EXPECT_EQ(table[1], "      id");
    EXPECT_EQ(table[2], "      Должность  Строка(60), периодический, в _1SCONST, id 108");
    // Said once, with counts, on standard error.
    EXPECT_EQ(Lines(md.err).size(), 1u) << md.err;
    EXPECT_TRUE(
        md.err.starts_with("orvalen-dump: Конфигурация не совпадает со словарём: в конфигурации "
                           "нет таблиц словаря: 0, полей: 0; в словаре нет таблиц конфигурации: "))
        << md.err;
}

TEST_F(DumpConfig, JsonOfTheTreeAndOfTheConfiguration) {
    const RunResult md = Dump({"--md", Real("pair-sql.md"), "--json", Real("pair-sql.dds")});
    ASSERT_EQ(md.status, 0) << md.err;
    const JsonValue tree = ParseJson(md.out);
    const JsonValue* documents = &tree["children"].items[2];
    ASSERT_EQ((*documents)["caption"].text, "Документы");
    const JsonValue& dh13 = (*documents)["children"].items[0];
    EXPECT_EQ(dh13["config"]["code"].text, "dh13");
    EXPECT_EQ(dh13["config"]["identifier"].text, "ПрихНакл");
    const JsonValue& sp19 = dh13["children"].items[1];
    EXPECT_EQ(sp19["entry"]["Name"].text, "sp19                ");  // padded as the file has it
    EXPECT_EQ(sp19["config"]["type"].text, "Справочник.Контрагенты");
    EXPECT_EQ(sp19["config"]["target"].text, "sc20");
    EXPECT_EQ(dh13["children"].items[0]["config"].type, JsonValue::Type::Null);  // iddoc
    const JsonValue& enums = tree["children"].items.back();
    EXPECT_EQ(enums["caption"].text, "Перечисления");
    EXPECT_EQ(enums["children"].items[0]["children"].items[1]["config"]["number"].text, "29");
    // Without a configuration the JSON is as before: no member of it.
    EXPECT_EQ(Dump({"--json", Real("pair-sql.dds")}).out.find("\"config\""), std::string::npos);

    const RunResult alone = Dump({"--md", Real("pair-sql.md"), "--json"});
    ASSERT_EQ(alone.status, 0) << alone.err;
    const JsonValue config = ParseJson(alone.out);
    EXPECT_EQ(config["catalogs"].items[0]["code"].text, "sc20");
    const JsonValue& header = config["documents"].items[1]["header"].items[0];
    EXPECT_EQ(header["code"].text, "sp25");
    EXPECT_EQ(header["type"]["table"].text, "sc20");
    EXPECT_EQ(config["enumerations"].items[0]["values"].items.size(), 2u);
}

// The CSV has four columns more, the configuration's, and its rows are the plain CSV's.
TEST_F(DumpConfig, CsvWithTheConfigurationsColumns) {
    const RunResult plain = Dump({"--csv", Real("pair-sql.dds")});
    const RunResult md = Dump({"--md", Real("pair-sql.md"), "--csv", Real("pair-sql.dds")});
    ASSERT_EQ(md.status, 0) << md.err;
    // Row by row: the plain row, then the four columns (a procedure's source spans lines).
    std::size_t at = 0, rows = 0;
    for (std::size_t from = 0; from < plain.out.size(); ++rows) {
        std::size_t end = from;
        for (bool quoted = false; end < plain.out.size(); ++end) {
            if (plain.out[end] == '"') quoted = !quoted;
            if (!quoted && plain.out.compare(end, 2, "\r\n") == 0) break;
        }
        const std::string row = plain.out.substr(from, end - from);
        ASSERT_EQ(md.out.compare(at, row.size(), row), 0) << row;
        const std::size_t eol = md.out.find("\r\n", at + row.size());
        ASSERT_NE(eol, std::string::npos);
        const std::string more = md.out.substr(at + row.size(), eol - at - row.size());
        if (rows == 0) {
            EXPECT_EQ(more, ",identifier,synonym,configured type,target");
        } else if (row.starts_with("field,dh13,") && row.find(",sp19,") != std::string::npos) {
            EXPECT_EQ(more, ",Контрагент,,Справочник.Контрагенты,sc20");
        } else if (row.starts_with("table,sc20,")) {
            EXPECT_EQ(more, ",Контрагенты,,Справочник.Контрагенты,");
        } else if (row.starts_with("field,sc20,")) {
            EXPECT_EQ(more, ",,,,");
        }
        at = eol + 2;
        from = end + 2;
    }
    EXPECT_EQ(at, md.out.size());
    EXPECT_GT(rows, 100u);
}

TEST_F(DumpConfig, FindMatchesTheConfigurationsNames) {
    // Neither the dictionary's codes nor its descriptions hold "агент" for sp19; its identifier
    // does.
    const RunResult md =
        Dump({"--md", Real("pair-sql.md"), "--find", "КОНТРАГЕНТ", Real("pair-sql.dds")});
    ASSERT_EQ(md.status, 0) << md.err;
    EXPECT_EQ(md.out,
              "Словарь данных / Справочники / sc20 Справочник Контрагенты\n"
              "Словарь данных / Документы / dh13 Документ ПрихНакл / sp19\n"
              "Словарь данных / Документы / dh24 Документ РасхНакл / sp25\n");
    const RunResult value =
        Dump({"--md", Real("pair-sql.md"), "--find", "расхнакл", Real("pair-sql.dds")});
    EXPECT_EQ(value.out,
              "Словарь данных / Документы / dh24 Документ РасхНакл\n"
              "Словарь данных / Перечисления / ВидДокумента / РасхНакл\n");
}

// --annotate and --resolve read the query with the configuration.
TEST_F(DumpConfig, Queries) {
    const test::TempDir dir;
    const std::string annotate = dir.Write("a.sql", "select sp19 from dh13");
    const RunResult a =
        Dump({"--md", Real("pair-sql.md"), "--annotate", annotate, Real("pair-sql.dds")});
    EXPECT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(a.out, "select sp19/*Контрагент → sc20*/ from dh13/*Документ ПрихНакл*/");
    const std::string resolve =
        dir.Write("r.sql", "select 1 where x = $Перечисление.ВидДокумента.ПрихНакл");
    const RunResult r =
        Dump({"--md", Real("pair-sql.md"), "--resolve", resolve, Real("pair-sql.dds")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "select 1 where x = '     S   '");
    const RunResult select =
        Dump({"--md", Real("pair-sql.md"), "--select", "dh24.sp25", Real("pair-sql.dds")});
    EXPECT_EQ(
        select.out,
        "SELECT t.sp25 /*Контрагент*/, ref.descr\nFROM dh24 t\nLEFT JOIN sc20 ref ON ref.id = "
        "t.sp25\n");
    // Without it the value is an error, and nothing is written.
    const RunResult without = Dump({"--resolve", resolve, Real("pair-sql.dds")});
    EXPECT_EQ(without.status, 1);
    EXPECT_EQ(without.out, "");
}

TEST_F(DumpConfig, Errors) {
    const test::TempDir dir;
    const std::string text = dir.Write("text.md", "{\"MainDataContDef\"}");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    } const cases[] = {
        {{"--md", text, Real("pair-sql.dds")},
         1,
         "orvalen-dump: " + text + ": Not a configuration: not a compound file.\n"},
        {{"--md", dir.File("none.md"), Real("pair-sql.dds")},
         1,
         "orvalen-dump: " + dir.File("none.md") + ": File not found.\n"},
        // A dictionary given as the configuration: it is no compound file.
        {{"--md", Real("pair-sql.dds"), "--json"},
         1,
         "orvalen-dump: " + Real("pair-sql.dds") + ": Not a configuration: not a compound file.\n"},
    };
    for (const Case& c : cases) {
        const RunResult r = Dump(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(Dump({"--md", Real("pair-sql.md")}).status, 2);
    EXPECT_EQ(Dump({"--md"}).status, 2);
}

}  // namespace
}  // namespace orvalen
