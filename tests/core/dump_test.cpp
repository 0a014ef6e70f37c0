// orvalen-dump as scripts use it: the outline, the JSON value, exit codes and error reports.

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "json_reader.h"
#include "test_support.h"

namespace orvalen {
namespace {

using test::Cp;
using test::JsonValue;
using test::ParseJson;
using test::Run;
using test::RunResult;

RunResult Dump(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {ORVALEN_DUMP};
    argv.insert(argv.end(), args.begin(), args.end());
    return Run(argv);
}

std::string WithoutTrailingBlanks(const std::string& line) {
    return line.substr(0, line.find_last_not_of(' ') + 1);
}

// The text followed by blanks up to width characters; the sample pads its columns.
std::string Pad(const std::string& utf8, std::size_t width) {
    std::size_t chars = 0;
    for (char c : utf8) chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    return utf8 + std::string(width > chars ? width - chars : 0, ' ');
}
std::string Table(const std::string& descr) {
    return Pad(descr, 30);
}
std::string Table(const std::string& name, const std::string& descr) {
    return name + " " + Pad(descr, 30);
}
std::string Field(const std::string& name) {
    return Pad(name, 10);
}
std::string Index(const std::string& name) {
    return Pad(name, 9);
}

TEST(DumpOutline, ShowsTheSampleNodeByNode) {
    const std::vector<std::pair<int, std::string>> nodes = {
        {0, "Словарь данных"},
        {1, "Системные"},
        {2, Table("Константы")},
        {3, Field("objid")},
        {3, Field("id")},
        {3, Index("idd")},
        {2, Table("План счетов")},
        {3, Field("id")},
        {3, Field("code")},
        {1, "Справочники"},
        {2, Table("sc14", "Справочник Номенклатура")},
        {3, Field("id")},
        {3, Field("descr")},
        {3, Field("sp18")},
        {3, Field("sp19")},
        {3, Index("id")},
        {3, Index("descr")},
        {1, "Документы"},
        {2, Table("dh52", "Документ РасходнаяНакладная")},
        {3, Field("iddoc")},
        {3, Field("sp57")},
        {1, "Регистры"},
        {2, Table("ra70", "Регистр ОстаткиТоваров")},
        {3, Field("sp72")},
        {1, "Расчет"},
        {2, Table("cj80", "Журнал расчетов Зарплата")},
        {3, Field("id")},
        {1, "Бухгалтерия"},
        {2, Table("1soper", "Операции")},
        {3, Field("iddoc")},
        {3, Field("sum")},
        {2, Table("1sentry", "Проводки")},
        {3, Field("docid")},
        {1, Table("Обмен данными с филиалом")},
        {2, Field("node")},
        {2, Field("sent")},
    };
    // The captions' padding is no part of the lines.
    std::string expected;
    for (const auto& [depth, caption] : nodes)
        expected +=
            WithoutTrailingBlanks(std::string(static_cast<std::size_t>(depth) * 2, ' ') + caption) +
            "\n";

    const RunResult r = Dump({ORVALEN_SAMPLE});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, expected);
}

// The captions keep their values' padding; the lines end where they show. A field without a
// name gives an empty caption: its outline line is empty, its path ends in the separator.
TEST(DumpOutline, NoLineOfTheOutlineOrOfFindEndsInABlank) {
    test::TempDir dir;
    const std::string blankName =
        dir.Write("blank.dd", Cp("T=SC1     |Справочник Пустой   |A|SC1|1\r\n"
                                 "F=        |Без имени           |C|1|0\r\n"));
    std::vector<std::string> files = {ORVALEN_SAMPLE, blankName};
    if (const std::string sql = test::SharedDictionary("sql-excerpt.dds"); !sql.empty())
        files.push_back(sql);
    for (const std::string& file : files) {
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{file}, {"--find", "с", file}, {"--find", "и", file}}) {
            const RunResult r = Dump(args);
            ASSERT_EQ(r.status, 0) << r.err;
            ASSERT_FALSE(r.out.empty()) << file;
            for (std::size_t end = r.out.find('\n'); end != std::string::npos;
                 end = r.out.find('\n', end + 1))
                ASSERT_TRUE(end == 0 || r.out[end - 1] == '\n' || r.out[end - 1] != ' ')
                    << file << " " << args.front() << ": line ending at byte " << end;
        }
    }
    EXPECT_EQ(Dump({blankName}).out,
              "Словарь данных\n  Системные\n  Справочники\n    sc1 Справочник "
              "Пустой\n\n  Документы\n  Регистры\n  Расчет\n  Бухгалтерия\n");
    EXPECT_EQ(Dump({"--find", "без имени", blankName}).out,
              "Словарь данных / Справочники / sc1 Справочник Пустой /\n");
}

// ---- JSON ----

const std::vector<std::string> kNodeKeys = {"caption", "image", "entry", "children"};

std::vector<std::string> EntryKeys(const std::string& kind) {
    std::vector<std::string> keys = {"Kind", "TextPos", "TextLen", "Descr"};
    if (kind == "dkHeader") keys.insert(keys.end(), {"DictVersion"});
    if (kind == "dkTable")
        keys.insert(keys.end(), {"FullName", "Name", "TableType", "TableName", "ReUsable"});
    if (kind == "dkField") keys.insert(keys.end(), {"Name", "FieldType", "FieldLen", "Precision"});
    if (kind == "dkIndex") keys.insert(keys.end(), {"Name", "Unique", "IndexFields", "DBName"});
    return keys;
}

// Checks the shape of every node and rebuilds the outline from the JSON value.
void Walk(const JsonValue& node, int depth, std::string& outline, std::vector<int>& kinds) {
    ASSERT_EQ(node.type, JsonValue::Type::Object);
    ASSERT_EQ(node.Keys(), kNodeKeys);
    ASSERT_EQ(node["caption"].type, JsonValue::Type::String);
    ASSERT_EQ(node["image"].type, JsonValue::Type::Number);
    ASSERT_EQ(node["children"].type, JsonValue::Type::Array);
    const JsonValue& entry = node["entry"];
    if (entry.type != JsonValue::Type::Null) {
        ASSERT_EQ(entry.type, JsonValue::Type::Object);
        const std::string kind = entry["Kind"].text;
        EXPECT_EQ(entry.Keys(), EntryKeys(kind)) << kind;
        EXPECT_EQ(entry["TextPos"].type, JsonValue::Type::Number);
        EXPECT_EQ(entry["TextLen"].type, JsonValue::Type::Number);
        const std::vector<std::string> names = {"dkHeader", "dkTable", "dkField", "dkIndex"};
        for (std::size_t k = 0; k < names.size(); ++k)
            if (kind == names[k]) ++kinds[k];
    }
    // The caption whole, as the outline shows it: without the blanks at its end.
    outline += WithoutTrailingBlanks(std::string(static_cast<std::size_t>(depth) * 2, ' ') +
                                     node["caption"].text) +
               "\n";
    for (const JsonValue& child : node["children"].items) Walk(child, depth + 1, outline, kinds);
}

TEST(DumpJson, GivesTheSameTreeAsTheOutlineWithEveryEntry) {
    const RunResult json = Dump({"--json", ORVALEN_SAMPLE});
    ASSERT_EQ(json.status, 0) << json.err;
    const JsonValue root = ParseJson(json.out);
    std::string outline;
    std::vector<int> kinds(4, 0);
    Walk(root, 0, outline, kinds);
    EXPECT_EQ(outline, Dump({ORVALEN_SAMPLE}).out);
    EXPECT_EQ(kinds, (std::vector<int>{1, 9, 17, 3}));

    EXPECT_EQ(root["image"].number, 0);
    const JsonValue& header = root["entry"];
    EXPECT_EQ(header["Kind"].text, "dkHeader");
    EXPECT_EQ(header["DictVersion"].text, "ddv7120");
    EXPECT_EQ(header["Descr"].text, "Торговый дом \"Северный ветер\" (ddcp=_custom)");
    EXPECT_EQ(header["TextPos"].number, 26);
    EXPECT_EQ(header["TextLen"].number, 55);

    const JsonValue& catalogs = root["children"].items.at(1);
    EXPECT_EQ(catalogs["caption"].text, "Справочники");
    EXPECT_EQ(catalogs["image"].number, 4);
    EXPECT_EQ(catalogs["entry"].type, JsonValue::Type::Null);
    const JsonValue& sc14 = catalogs["children"].items.at(0);
    EXPECT_EQ(sc14["image"].number, 1);
    const JsonValue& table = sc14["entry"];
    EXPECT_EQ(table["Name"].text, "sc14    ");
    EXPECT_EQ(table["Descr"].text, Table("Справочник Номенклатура"));
    EXPECT_EQ(table["TableType"].text, "a          ");
    EXPECT_EQ(table["TableName"].text, "sc14       ");
    EXPECT_EQ(table["ReUsable"].text, "1");
    EXPECT_EQ(table["TextPos"].number, 1451);
    const JsonValue& sp19 = sc14["children"].items.at(3)["entry"];
    EXPECT_EQ(sp19["Name"].text, Field("sp19"));
    EXPECT_EQ(sp19["Descr"].text, Pad("(p)ЦенаРозничная", 20));
    EXPECT_EQ(sp19["FieldType"].text, "n   ");
    EXPECT_EQ(sp19["FieldLen"].text, "12    ");
    EXPECT_EQ(sp19["Precision"].text, "2");
    const JsonValue& index = sc14["children"].items.at(5);
    EXPECT_EQ(index["image"].number, 3);
    EXPECT_EQ(index["entry"]["Unique"].text, "0     ");
    EXPECT_EQ(index["entry"]["IndexFields"].text, Pad("descr(upper)", 60));
    EXPECT_EQ(index["entry"]["DBName"].text, "descr");
    EXPECT_EQ(index["entry"]["TextPos"].number, 2071);
    EXPECT_EQ(index["entry"]["TextLen"].number, 106);
}

TEST(DumpJson, ProceduresAndSqlTablesHaveTheirFields) {
    test::TempDir dir;
    const std::string path = dir.Write(
        "base.dds", test::Cp("D=ddSQLV7120|AccWare|\r\nP=_1sp_SC1_Fill |Заполнение |@i I "
                             "|{\\\r\n  SELECT 1\r\n\\}\r\nT=T1 |Справочник |SC1 |L\r\n"));
    const RunResult r = Dump({"--json", path});
    ASSERT_EQ(r.status, 0) << r.err;
    const JsonValue root = ParseJson(r.out);
    const JsonValue& table = root["children"].items[1]["children"].items[0];
    EXPECT_EQ(table["entry"].Keys(),
              (std::vector<std::string>{"Kind", "TextPos", "TextLen", "Descr", "FullName", "Name",
                                        "SQLTableName", "RecordLock"}));
    EXPECT_EQ(table["entry"]["SQLTableName"].text, "sc1 ");
    const JsonValue& procedure = table["children"].items[0]["entry"];
    EXPECT_EQ(procedure.Keys(), (std::vector<std::string>{"Kind", "TextPos", "TextLen", "Descr",
                                                          "Name", "Parameters", "Source"}));
    EXPECT_EQ(procedure["Kind"].text, "dkProcedure");
    EXPECT_EQ(procedure["Name"].text, "_1sp_sc1_fill ");
    EXPECT_EQ(procedure["Parameters"].text, "@i i ");
    EXPECT_EQ(procedure["Source"].text, "{\\\r\n  select 1\r\n\\}");
    EXPECT_EQ(procedure["TextPos"].text, "23");
    EXPECT_EQ(procedure["TextLen"].text, std::to_string(37 + 2 + 10 + 2 + 2));
    EXPECT_EQ(root["children"].items[6]["caption"].text, "Процедуры");
}

TEST(DumpJson, EscapesControlCharactersAndQuotes) {
    test::TempDir dir;
    // Control characters inside a line survive the trimming of its ends.
    const std::string descr = std::string("a\"b\\c\td\x01\x1F\x7F\x98") + Cp("Я№") + "e";
    const std::string path = dir.Write("ctl.dd",
                                       "T=X\x0C"
                                       "Y|" +
                                           descr + "|A|B|1\r\n");
    const RunResult r = Dump({"--json", path});
    ASSERT_EQ(r.status, 0) << r.err;
    for (char c : r.out)
        ASSERT_FALSE(static_cast<unsigned char>(c) < 0x20 && c != '\n') << "raw control character";
    EXPECT_NE(r.out.find(R"("caption":"a\"b\\c\td\u0001\u001f\u007f\u0098Я№e")"), std::string::npos)
        << r.out;
    const JsonValue root = ParseJson(r.out);
    const JsonValue& table = root["children"].items.at(6);
    EXPECT_EQ(table["caption"].text, "a\"b\\c\td\x01\x1F\x7F\xC2\x98Я№e");
    EXPECT_EQ(table["entry"]["Name"].text, "x\x0Cy");
    EXPECT_EQ(r.out.back(), '\n');
}

// A crafted dictionary cannot drive the terminal of whoever reads the text outputs: every
// control byte of its names and descriptions comes out escaped.
TEST(DumpText, NoControlByteReachesTheTerminal) {
    test::TempDir dir;
    // Within the value: what stands at its ends is trimmed as blanks are.
    const std::string hostile = "<\x1b[31m\x01\x7f\x98\x07>";
    const std::string old = dir.Write("old.dd", "D=DDV7120|x|\r\nT=SC1|" + Cp("Справочник") +
                                                    "|A|SC1|1\r\nF=SP1|plain|C|8|0\r\n");
    const std::string crafted = dir.Write(
        "crafted.dd", "D=DDV7120|x|\r\nT=SC1|" + Cp("Справочник") + hostile + "|A|SC1|1\r\nF=SP1|" +
                          hostile +
                          "|C|8|0\r\nF=SP\x1b"
                          "2|" +
                          hostile + "|C|8|0\r\nT=SC\x1b[2J|" + Cp("Справочник") + "|A|SC2|1\r\n");
    const std::string escaped = "<\\x1b[31m\\x01\\x7f\\x98\\x07>";
    const std::vector<std::vector<std::string>> runs = {
        {crafted}, {"--find", "sp", crafted}, {"--diff", old, crafted}, {"--diff", crafted, old}};
    for (const std::vector<std::string>& args : runs) {
        const RunResult r = Dump(args);
        ASSERT_EQ(r.status, 0) << r.err;
        for (char c : r.out) {
            const auto byte = static_cast<unsigned char>(c);
            ASSERT_FALSE((byte < 0x20 && c != '\n') || byte == 0x7F) << "raw control byte";
        }
        EXPECT_NE(r.out.find(escaped), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("\xC2\x98"), std::string::npos) << r.out;  // U+0098 unescaped
    }
    EXPECT_NE(Dump({crafted}).out.find(Cp1251ToUtf8(Cp("Справочник")) + escaped),
              std::string::npos);
    EXPECT_NE(Dump({"--find", "sp", crafted}).out.find("/ sp\\x1b2"), std::string::npos);
}

// A path or an option quoted in a message reaches the terminal escaped as the output does.
TEST(DumpText, NoControlByteOfAPathOrOptionReachesTheTerminal) {
    test::TempDir dir;
    // In a folder that is not there: on every system the load fails, for one reason or another.
    const std::string root = dir.Path().string();
    const std::string missing = root + "/\x1b]0;title\x07/\x1b[2J.dd";
    const std::string escaped = root + "/\\x1b]0;title\\x07/\\x1b[2J.dd";
    struct Case {
        std::vector<std::string> args;
        std::string begins;  // how standard error begins
    };
    for (const Case& c : {
             Case{{"--diff", ORVALEN_SAMPLE, missing}, "orvalen-dump: " + escaped + ": "},
             Case{{"--diff", ORVALEN_SAMPLE, ORVALEN_SAMPLE, "--check", missing},
                  "orvalen-dump: " + escaped + ": "},
             Case{{"--annotate", missing, ORVALEN_SAMPLE}, "orvalen-dump: " + escaped + ": "},
             Case{{"--select", "sc\x1b[2J", ORVALEN_SAMPLE},
                  "orvalen-dump: sc\\x1b[2J: такой таблицы в "},
             Case{{"--\x1b[2J", ORVALEN_SAMPLE}, "orvalen-dump: unknown option --\\x1b[2J\n"},
         }) {
        const RunResult r = Dump(c.args);
        EXPECT_NE(r.status, 0);
        EXPECT_EQ(r.err.substr(0, c.begins.size()), c.begins) << c.args[0];
        for (char ch : r.err) {
            const auto byte = static_cast<unsigned char>(ch);
            ASSERT_FALSE((byte < 0x20 && ch != '\n') || byte == 0x7F) << c.args[0] << ": " << r.err;
        }
    }
}

// An empty file is no dictionary (DumpFailure); one whose only entry finds no node, a field
// before any table, shows the frame alone.
TEST(DumpJson, NoEntryOnANodeGivesTheFrameWithoutEntries) {
    test::TempDir dir;
    const RunResult r = Dump({"--json", dir.Write("orphan.dd", "F=SP1|d|C|1|0\r\n")});
    ASSERT_EQ(r.status, 0) << r.err;
    const JsonValue root = ParseJson(r.out);
    EXPECT_EQ(root["caption"].text, "Словарь данных");
    EXPECT_EQ(root["entry"].type, JsonValue::Type::Null);
    std::vector<double> images;
    for (const JsonValue& group : root["children"].items) {
        images.push_back(group["image"].number);
        EXPECT_EQ(group["entry"].type, JsonValue::Type::Null);
        EXPECT_TRUE(group["children"].items.empty());
    }
    EXPECT_EQ(images, (std::vector<double>{8, 4, 5, 6, 7, 9}));
}

// ---- exit codes ----

constexpr const char* kNotADictionary =
    "orvalen-dump: Not a data dictionary: no header, table, field or index line in the file.\n";

struct FailCase {
    const char* name;
    std::vector<std::string> args;  // "@" stands for the temporary folder
    int status;
    const char* err;  // the whole standard error, or nullptr: only "Usage" in it
};

void PrintTo(const FailCase& c, std::ostream* os) {
    *os << c.name;
}

class DumpFailure : public ::testing::TestWithParam<FailCase> {};

TEST_P(DumpFailure, ExitsWithItsCodeAndWritesNothingToStandardOutput) {
    const FailCase& c = GetParam();
    test::TempDir dir;
#ifdef _WIN32
    for (const std::string& a : c.args)
        if (a.starts_with("@fifo")) GTEST_SKIP() << "POSIX only: a FIFO";
#else
    ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
#endif
    // Files in which no line is a dictionary's: a picture renamed, a README, nothing at all.
    dir.Write("picture.dd", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10", 20));
    dir.Write("readme.dd", "# Notes\r\n\r\nSee the other folder.\r\n    -- nobody\r\n");
    dir.Write("empty.dd", "");
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(a[0] == '@' ? dir.File(a.substr(1)) : a);
    const auto started = std::chrono::steady_clock::now();
    const RunResult r = Dump(args);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, "");
    if (c.err != nullptr)
        EXPECT_EQ(r.err, c.err);
    else
        EXPECT_NE(r.err.find("Usage: orvalen-dump"), std::string::npos) << r.err;
}

// A file with one dictionary line is a dictionary, even where that line finds no node; the
// comparison names the file that is none.
TEST(DumpNotADictionary, OneDictionaryLineIsEnoughAndTheComparisonNamesTheFile) {
    test::TempDir dir;
    const std::string orphan = dir.Write("orphan.dd", "# fields only\r\nF=SP1|d|C|1|0\r\n");
    const RunResult loaded = Dump({orphan});
    EXPECT_EQ(loaded.status, 0) << loaded.err;
    EXPECT_EQ(loaded.err, "");
    EXPECT_EQ(loaded.out.substr(0, loaded.out.find('\n')), "Словарь данных");

    const std::string readme = dir.Write("readme.dd", "Notes\r\n");
    const RunResult diff = Dump({"--diff", ORVALEN_SAMPLE, readme});
    EXPECT_EQ(diff.status, 1);
    EXPECT_EQ(diff.out, "");
    EXPECT_EQ(diff.err, "orvalen-dump: " + readme + ": " + std::string(kNotADictionary).substr(14));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DumpFailure,
    ::testing::Values(
        FailCase{"Missing", {"@missing.dd"}, 1, "orvalen-dump: File not found.\n"},
        FailCase{"MissingJson", {"--json", "@missing.dd"}, 1, "orvalen-dump: File not found.\n"},
        FailCase{"Folder", {"@"}, 1, "orvalen-dump: File access denied.\n"},
        FailCase{"Fifo", {"@fifo"}, 1, "orvalen-dump: File access denied.\n"},
        FailCase{"NotAFolder", {"@fifo/x.dd"}, 1, "orvalen-dump: Invalid filename.\n"},
        FailCase{"Picture", {"@picture.dd"}, 1, kNotADictionary},
        FailCase{"Readme", {"--csv", "@readme.dd"}, 1, kNotADictionary},
        FailCase{"Empty", {"--find", "a", "@empty.dd"}, 1, kNotADictionary},
        FailCase{"NoArguments", {}, 2, nullptr}, FailCase{"OnlyJson", {"--json"}, 2, nullptr},
        FailCase{"UnknownOption", {"--tree", "@missing.dd"}, 2, nullptr},
        FailCase{"TwoFiles", {"@a.dd", "@b.dd"}, 2, nullptr},
        FailCase{"DiffOneFile", {"--diff", "@a.dd"}, 2, nullptr},
        FailCase{"DiffThreeFiles", {"--diff", "@a.dd", "@b.dd", "@c.dd"}, 2, nullptr},
        FailCase{"DiffCsv", {"--diff", "--csv", "@a.dd", "@b.dd"}, 2, nullptr},
        FailCase{"DiffFind", {"--find", "x", "--diff", "@a.dd", "@b.dd"}, 2, nullptr},
        // An option with a value is given once: the second is refused, not taken.
        FailCase{"TwoFinds", {"--find", "a", "--find", "b", "@a.dd"}, 2, nullptr},
        FailCase{"TwoConfigurations", {"--md", "@a.md", "--md", "@b.md", "@a.dd"}, 2, nullptr},
        FailCase{
            "SameConfigurationTwice", {"--md", "@a.md", "--md", "@a.md", "@a.dd"}, 2, nullptr}),
    [](const auto& tc) { return tc.param.name; });

// ---- comparing ----

TEST(DumpDiff, NothingPrintedWhenNothingDiffersAndExitZeroEitherWay) {
    test::TempDir dir;
    const std::string a = dir.Write("a.dd", Cp("D=DDV7120|x|\r\nT=SC1|Справочник|A|SC1|1\r\n"
                                               "F=CODE|Код|C|8|0\r\n"));
    const std::string b = dir.Write("b.dd", Cp("D=DDV7120|x|\r\nT=SC1|Справочник|A|SC1|1\r\n"
                                               "F=CODE|Код|C|9|0\r\nF=NEW|Новое|C|1|0\r\n"));
    const RunResult same = Dump({"--diff", a, a});
    EXPECT_EQ(same.status, 0) << same.err;
    EXPECT_EQ(same.out, "");
    EXPECT_EQ(same.err, "");

    const RunResult text = Dump({"--diff", a, b});
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.out,
              "Таблиц: +0 −0 ~1; полей: +1 −0 ~1 >0; индексов: +0 −0 ~0 >0\n"
              "\n"
              "sc1 Справочник\n"
              "  ~ Поле sc1.code: FieldLen «8» → «9»\n"
              "  + Поле sc1.new «Новое»\n");
    EXPECT_EQ(text.err, "");

    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--diff", "--json", a, b}, {"--json", "--diff", a, b}}) {
        const RunResult json = Dump(args);
        EXPECT_EQ(json.status, 0) << json.err;
        const JsonValue root = ParseJson(json.out);
        EXPECT_EQ(root["old"].text, a);
        EXPECT_EQ(root["new"].text, b);
        ASSERT_EQ(root["changes"].items.size(), 2u) << json.out;
        EXPECT_EQ(root["changes"][0]["change"].text, "changed");
        EXPECT_EQ(root["changes"][0]["differs"][0].text, "FieldLen");
        EXPECT_EQ(root["changes"][1]["new"]["Name"].text, "new");
    }
    const RunResult none = Dump({"--diff", "--json", a, a});
    EXPECT_EQ(none.status, 0) << none.err;
    EXPECT_TRUE(ParseJson(none.out)["changes"].items.empty()) << none.out;
}

TEST(DumpDiff, VerboseListsWhatAnAddedTableHolds) {
    test::TempDir dir;
    const std::string a = dir.Write("a.dd", "D=DDV7120|x|\r\n");
    const std::string b =
        dir.Write("b.dd", Cp("D=DDV7120|x|\r\nT=SC1|Справочник|A|SC1|1\r\nF=CODE|Код|C|8|0\r\n"));
    const RunResult brief = Dump({"--diff", a, b});
    EXPECT_EQ(brief.status, 0) << brief.err;
    EXPECT_EQ(brief.out,
              "Таблиц: +1 −0 ~0; полей: +0 −0 ~0 >0; индексов: +0 −0 ~0 >0\n\n"
              "+ Таблица sc1 «Справочник»: полей 1, индексов 0\n");
    const RunResult verbose = Dump({"--diff", "--verbose", a, b});
    EXPECT_EQ(verbose.status, 0) << verbose.err;
    EXPECT_EQ(verbose.out, brief.out + "  + Поле sc1.code «Код»\n");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--verbose", a}, {"--diff", "--json", "--verbose", a, b}}) {
        const RunResult bad = Dump(args);
        EXPECT_EQ(bad.status, 2);
        EXPECT_EQ(bad.out, "");
    }
}

TEST(DumpDiff, CheckNamesWhatBreaksInEachQuery) {
    test::TempDir dir;
    const std::string a = dir.Write(
        "a.dd", Cp("T=DH1|Документ Заказ|A|DH1|1\r\nF=SP2|Комментарий|C|9|0\r\nF=SP3|Х|N|1|0\r\n"));
    const std::string b =
        dir.Write("b.dd", Cp("T=DH1|Документ Заказ|A|DH1|1\r\nF=SP4|Комментарий|C|9|0\r\n"));
    const std::string broken = dir.Write("broken.sql", "select sp2,\n sp3 from dh1");
    const std::string fine = dir.Write("fine.sql", "select sp4 from dh1");
    const RunResult r = Dump({"--diff", a, b, "--check", fine, broken});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, broken + ":1:8: поле sp2 таблицы dh1 перенумеровано в sp4\n" + broken +
                         ":2:2: поле sp3 таблицы dh1 удалено\n");
    EXPECT_EQ(r.err, "");
    const RunResult ok = Dump({"--diff", a, b, "--check", fine});
    EXPECT_EQ(ok.status, 0) << ok.err;
    EXPECT_EQ(ok.out, "");
    const RunResult missing = Dump({"--diff", a, b, "--check", dir.File("none.sql")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("none.sql: File not found."), std::string::npos) << missing.err;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--diff", a, b, "--check"},
          {a, "--check", fine},
          {"--diff", "--json", a, b, "--check", fine}}) {
        const RunResult bad = Dump(args);
        EXPECT_EQ(bad.status, 2);
        EXPECT_EQ(bad.out, "");
    }
}

// A query written for another database uses no code of OLD that NEW could break: said once on
// standard error, so that silence does not pass for a query that nothing breaks.
TEST(DumpDiff, CheckSaysWhenMostCodesOfAQueryAreNotInOld) {
    test::TempDir dir;
    const std::string a = dir.Write(
        "a.dd", Cp("T=DH1|Документ Заказ|A|DH1|1\r\nF=SP2|Комментарий|C|9|0\r\nF=SP3|Х|N|1|0\r\n"));
    const std::string b =
        dir.Write("b.dd", Cp("T=DH1|Документ Заказ|A|DH1|1\r\nF=SP4|Комментарий|C|9|0\r\n"));
    const std::string other = dir.Write("other.sql", "select d.sp7, sp8 from dh9 d");
    const std::string one = dir.Write("one.sql", "select sp9 from t");
    const std::string half = dir.Write("half.sql", "select sp9 from dh1");
    const RunResult r = Dump({"--diff", a, b, "--check", other, one, half});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "orvalen-dump: " + other + ": 3 из 3 кодов запроса нет в " + a +
                         "\norvalen-dump: " + one + ": 1 из 1 кода запроса нет в " + a + "\n");
    // Said beside what the query's codes of OLD lose.
    const std::string mixed = dir.Write("mixed.sql", "select d.sp2, d.sp7, sp8, sp9 from dh1 d");
    const RunResult m = Dump({"--diff", a, b, "--check", mixed});
    EXPECT_EQ(m.status, 1) << m.err;
    EXPECT_EQ(m.out, mixed + ":1:10: поле sp2 таблицы dh1 перенумеровано в sp4\n");
    EXPECT_EQ(m.err, "orvalen-dump: " + mixed + ": 3 из 5 кодов запроса нет в " + a + "\n");
}

TEST(DumpDiff, AFileThatCannotBeLoadedIsNamedWithItsReason) {
    test::TempDir dir;
    const std::string good = dir.Write("good.dd", "T=ZZ|Other|A|ZZ|1");
    const std::string missing = dir.File("missing.dd");
    const std::string folder = dir.Path().string();
    struct Case {
        std::string oldPath, newPath, err;
    };
    for (const Case& c : {
             Case{missing, good, "orvalen-dump: " + missing + ": File not found.\n"},
             Case{good, folder, "orvalen-dump: " + folder + ": File access denied.\n"},
             Case{missing, folder,
                  "orvalen-dump: " + missing + ": File not found.\norvalen-dump: " + folder +
                      ": File access denied.\n"},
         }) {
        for (const char* format : {"--diff", "--json"}) {
            std::vector<std::string> args = {"--diff", c.oldPath, c.newPath};
            if (std::string_view(format) == "--json") args.insert(args.begin(), format);
            const RunResult r = Dump(args);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, c.err);
        }
    }
}

TEST(DumpUsage, HelpGoesToStandardOutputAndSucceeds) {
    for (const char* option : {"--help", "-h"}) {
        const RunResult r = Dump({option});
        EXPECT_EQ(r.status, 0) << option;
        EXPECT_EQ(r.out.rfind("Usage: orvalen-dump", 0), 0u) << option;
        EXPECT_EQ(r.err, "") << option;
    }
}

TEST(DumpUsage, DoubleDashLetsAFileNameStartWithADash) {
    test::TempDir dir;
    dir.Write("-x.dd", "T=ZZ|Other|A|ZZ|1");
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path());
    const RunResult r = Dump({"--", "-x.dd"});
    std::filesystem::current_path(before);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\n  other\n"), std::string::npos) << r.out;
}

// A shell passes exact names: blanks around the path are part of it, unlike in the window.
TEST(DumpUsage, UsesThePathExactlyAsGiven) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX only: Windows drops the blanks that end a name, and a tab is no "
                    "character of a name";
#endif
    test::TempDir dir;
    const std::string plain = dir.Write("x.dd", "T=AA|Plain|A|AA|1");
    const std::string blank = dir.Write("x.dd ", "T=BB|Blank|A|BB|1");
    struct Case {
        std::string path;
        const char* outline;  // a line of the outline, or nullptr: the file is not found
        const char* csv;      // the table's CSV row
    };
    const std::vector<Case> cases = {
        {plain, "\n  plain\n", "\r\ntable,aa,plain,"},
        {blank, "\n  blank\n", "\r\ntable,bb,blank,"},
        {" " + plain, nullptr, nullptr},
        {plain + "\t", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        const RunResult outline = Dump({c.path});
        const RunResult csv = Dump({"--csv", c.path});
        if (c.outline == nullptr) {
            for (const RunResult& r : {outline, csv}) {
                EXPECT_EQ(r.status, 1) << "[" << c.path << "]";
                EXPECT_EQ(r.out, "");
                EXPECT_EQ(r.err, "orvalen-dump: File not found.\n");
            }
            continue;
        }
        EXPECT_EQ(outline.status, 0) << outline.err;
        EXPECT_NE(outline.out.find(c.outline), std::string::npos) << "[" << c.path << "]\n"
                                                                  << outline.out;
        EXPECT_EQ(csv.status, 0) << csv.err;
        EXPECT_NE(csv.out.find(c.csv), std::string::npos) << "[" << c.path << "]\n" << csv.out;
    }
}

// Whatever the tool writes, the usage asked for included, a failing write is reported.
TEST(DumpOutput, AFailingWriteIsReportedInEveryForm) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX only: a full device through the shell";
#else
    const std::vector<std::vector<std::string>> forms = {
        {"--help"},
        {ORVALEN_SAMPLE},
        {"--json", ORVALEN_SAMPLE},
        {"--csv", ORVALEN_SAMPLE},
        {"--find", "a", ORVALEN_SAMPLE},
        {"--diff", "--json", ORVALEN_SAMPLE, ORVALEN_SAMPLE},
    };
    for (const std::vector<std::string>& args : forms) {
        std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" >/dev/full",
                                         ORVALEN_DUMP};
        argv.insert(argv.end(), args.begin(), args.end());
        const RunResult r = test::Run(argv);
        EXPECT_EQ(r.status, 1) << args[0];
        EXPECT_EQ(r.err, "orvalen-dump: cannot write the output: No space left on device\n")
            << args[0];
    }
#endif
}

// Root reads every file, so the unreadable file is tried by the tool run as nobody.
TEST(DumpAccess, UnreadableFileIsAccessDenied) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX only: a file's mode bits and another user";
#else
    test::TempDir dir;
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
    const std::string readable = dir.Write("readable.dd", "T=ZZ|Other|A|ZZ|1");
    const std::string locked = dir.Write("locked.dd", "T=ZZ|Other|A|ZZ|1");
    ASSERT_EQ(::chmod(readable.c_str(), 0644), 0);
    ASSERT_EQ(::chmod(locked.c_str(), 0), 0);

    std::vector<std::string> prefix;
    if (::geteuid() == 0) {
        if (::access("/usr/bin/setpriv", X_OK) != 0)
            GTEST_SKIP() << "running as root without setpriv";
        prefix = {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                  ORVALEN_DUMP};
    } else {
        prefix = {ORVALEN_DUMP};
    }
    auto run = [&](const std::string& path) {
        std::vector<std::string> argv = prefix;
        argv.push_back(path);
        return test::Run(argv);
    };
    const RunResult control = run(readable);
    if (control.status != 0)
        GTEST_SKIP() << "cannot run the tool as an unprivileged user: " << control.err;
    EXPECT_NE(control.out.find("other"), std::string::npos);

    const RunResult r = run(locked);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "orvalen-dump: File access denied.\n");
#endif
}

}  // namespace
}  // namespace orvalen
