// The query commands against dictionaries made to break what they write: every code written is
// a plain name or quoted as the dialect quotes, and no description can end or open a comment.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "compare/dd_diff.h"
#include "crafted_dictionaries.h"
#include "query/query_annotate.h"
#include "query/query_check.h"
#include "query/query_controller.h"
#include "query/query_dictionary.h"
#include "query/query_resolve.h"
#include "query/query_write.h"
#include "test_support.h"

namespace orvalen {
namespace {

using test::Cp;
using test::Utf;

struct Crafted {
    std::unique_ptr<test::RecordingTarget> target;
    QueryDictionary dictionary;
    explicit Crafted(const char* text)
        : target(test::LoadBytes(Cp(text))), dictionary(target->Tree()) {}
};

TEST(QueryHostileTest, CodesThatAreNoPlainNamesAreWrittenQuoted) {
    const Crafted dbf(test::kCraftedDbf);
    const Crafted sql(test::kCraftedSql);
    ASSERT_FALSE(dbf.dictionary.Sql());
    ASSERT_TRUE(sql.dictionary.Sql());
    struct Case {
        const Crafted* dict;
        std::string query;
        std::string resolved;
    };
    const std::vector<Case> cases = {
        {&dbf, "select $з.Пробел, $Злой.Скобка, $Злой.Кавычка from $Справочник.Злой з",
         "select з.\"sp6 x\", \"sp7]\", \"sp8\"\"\" from \"sc1;drop table x;--\" з"},
        {&sql, "select $з.Пробел, $Злой.Скобка, $Злой.Кавычка from $Справочник.Злой з",
         "select з.[sp6 x], [sp7]]], [sp8\"] from [sc1;drop table x;--] з"},
        // A reserved word is quoted too; a plain code is left as it is.
        {&sql, "select $Добрый.Пробел from $Справочник.Добрый", "select sp21 from [select]"},
    };
    for (const Case& c : cases) {
        const QueryResult result = ResolveQuery(c.dict->dictionary, c.query);
        EXPECT_FALSE(result.HasErrors()) << c.query;
        EXPECT_EQ(result.text, c.resolved) << c.query;
        // The links cover the codes written, quotes and all.
        for (const QueryLink& link : result.links) {
            const std::string written = result.text.substr(link.offset, link.length);
            EXPECT_TRUE(written.starts_with("\"") || written.starts_with("[") ||
                        IsPlainQueryName(written))
                << written;
        }
    }

    // The messages name the codes as the query would hold them.
    const QueryResult unknown =
        ResolveQuery(dbf.dictionary, "select $Злой.Нет from $Справочник.Злой");
    ASSERT_EQ(unknown.messages.size(), 1u);
    EXPECT_NE(unknown.messages[0].text.find("\"sc1;drop table x;--\""), std::string::npos)
        << unknown.messages[0].text;

    // A field's reference, from orvalen-dump --select and "Копировать как запрос" alike.
    const struct {
        const Crafted* dict;
        std::string reference;
    } references[] = {
        {&dbf, "\"sc1;drop table x;--\".\"sp6 x\" /*Пробел*/"},
        {&sql, "[sc1;drop table x;--].[sp6 x] /*Пробел*/"},
    };
    for (const auto& [dict, reference] : references) {
        const QueryDictionary::Table& table = dict->dictionary.Tables().front();
        const QueryDictionary::Member& field = table.fields[1];
        EXPECT_EQ(Utf(FieldReference(dict->dictionary, table, field)), reference);
        EXPECT_EQ(Utf(CopyAsQuery(dict->dictionary, dict->target->Tree(), field.node)), reference);
    }
    EXPECT_EQ(Utf(TableSelect(sql.dictionary, sql.dictionary.Tables().front())),
              "SELECT\n    sp5 AS [Цена/],\n    [sp6 x],\n    [sp7]]],\n    [sp8\"],\n"
              "    sp9 AS [*/drop table y/*]\nFROM [sc1;drop table x;--]\n");
}

// --check names what a new version breaks as a query would hold it.
TEST(QueryHostileTest, CheckQuotesTheCodesItNames) {
    std::string without(test::kCraftedDbf);
    const std::size_t line = without.find("F=sp6 x");
    without.erase(line, without.find('\n', line) + 1 - line);
    const auto oldDict = test::LoadBytes(Cp(test::kCraftedDbf));
    const auto newDict = test::LoadBytes(Cp(without));
    const std::vector<DictChange> changes = CompareTrees(oldDict->Tree(), newDict->Tree());
    const QueryChecker checker(oldDict->Tree(), newDict->Tree(), changes);
    std::vector<std::string> found;
    for (const QueryMessage& m : checker.Check("select t.\"sp6 x\" from \"sc1;drop table x;--\" t"))
        found.push_back(FormatQueryMessage(m));
    EXPECT_EQ(found, std::vector<std::string>{
                         "1:10: поле \"sp6 x\" таблицы \"sc1;drop table x;--\" удалено"});
}

TEST(QueryHostileTest, ADescriptionNeverEndsOrOpensAComment) {
    const Crafted dbf(test::kCraftedDbf);
    const QueryDictionary::Table& table = dbf.dictionary.Tables().front();
    // T-SQL nests comments: a "/" before the closing "*/" would open one that never closes.
    EXPECT_EQ(Utf(FieldReference(dbf.dictionary, table, table.fields[0])),
              "\"sc1;drop table x;--\".sp5 /*Цена/ */");
    const QueryResult annotated =
        AnnotateQuery(dbf.dictionary, "select sp5, sp9 from \"sc1;drop table x;--\"");
    EXPECT_EQ(annotated.text,
              "select sp5/*Цена/ */, sp9/** /drop table y/ **/ from \"sc1;drop table "
              "x;--\"/*Справочник Злой*/");
    EXPECT_EQ(AnnotateQuery(dbf.dictionary, annotated.text).text, annotated.text);
}

// A statement that joins one table under many aliases: its bare columns are ambiguous, each
// warned about in words of its own size, not the statement's; qualified ones and metanames of
// an alias are found in a look-up each. Quadratic, N = 100,000 took minutes and gigabytes.
TEST(QueryCostTest, ManyAliasesCostInProportionToTheQuery) {
    const auto target =
        test::LoadBytes(Cp("D=DDV7120|Склад|\r\n"
                           "T=SC84    |Справочник Номенклатура       |A          |SC84       |1\r\n"
                           "F=SP85    |(P)Артикул          |C   |25    |0\r\n"));
    const QueryDictionary dictionary(target->Tree());
    constexpr int kAliases = 100000;
    std::string from = " from ";
    std::string bare = "select ";
    std::string qualified = "select ";
    std::string metanames = "select ";
    for (int k = 0; k < kAliases; ++k) {
        const std::string alias = std::to_string(k).insert(0, 1, 'a');
        const std::string_view comma = k > 0 ? ", " : "";
        from.append(comma).append("sc84 ").append(alias);
        bare.append(comma).append("sp85");
        qualified.append(comma).append(alias).append(".sp85");
        metanames.append(comma).append("$").append(alias).append(".Артикул");
    }
    const auto started = std::chrono::steady_clock::now();
    const QueryResult annotatedBare = AnnotateQuery(dictionary, bare + from);
    // The first ten thousand warnings kept, the rest counted.
    ASSERT_EQ(annotatedBare.messages.size(), kMaxQueryMessages + 1);
    EXPECT_EQ(FormatQueryMessage(annotatedBare.messages[kMaxQueryMessages - 1]),
              "1:" + std::to_string(8 + 6 * (kMaxQueryMessages - 1)) +
                  ": sp85 неоднозначно: это поле таблиц sc84 ×100000; укажите таблицу");
    EXPECT_EQ(FormatQueryMessage(annotatedBare.messages.back()),
              "1:" + std::to_string(8 + 6 * kMaxQueryMessages) +
                  ": не показано сообщений: " + std::to_string(kAliases - kMaxQueryMessages));
    EXPECT_FALSE(annotatedBare.HasErrors());
    const QueryResult annotated = AnnotateQuery(dictionary, qualified + from);
    EXPECT_TRUE(annotated.messages.empty());
    EXPECT_EQ(annotated.links.size(), std::size_t{2 * kAliases});
    const QueryResult resolved = ResolveQuery(dictionary, metanames + from);
    EXPECT_FALSE(resolved.HasErrors());
    EXPECT_TRUE(resolved.text.starts_with("select a0.sp85, a1.sp85, "))
        << resolved.text.substr(0, 80);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // Well under a second in a release build; the limit leaves room for the sanitizers.
    EXPECT_LT(seconds, 20.0);
}

// A SELECT of a table whose fields share one description: each alias numbered in one step.
// Cubic, 4,000 fields took ten seconds.
TEST(QueryCostTest, ASelectOfFieldsOfOneDescriptionNumbersThemInOnePass) {
    constexpr int kFields = 4000;
    std::string text =
        "D=DDV7120|Склад|\r\nT=SC84    |Справочник Номенклатура       |A |SC84 |1\r\n";
    for (int k = 0; k < kFields; ++k)
        text += "F=SP" + std::to_string(100 + k) + "   |(P)Цена             |N   |9     |2\r\n";
    const auto target = test::LoadBytes(Cp(text));
    const QueryDictionary dictionary(target->Tree());
    const auto started = std::chrono::steady_clock::now();
    const std::string select = Utf(TableSelect(dictionary, dictionary.Tables().front()));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_TRUE(select.starts_with("SELECT\n    sp100 AS \"Цена\",\n    sp101 AS \"Цена_2\",\n"));
    EXPECT_NE(select.find("    sp4099 AS \"Цена_4000\"\nFROM sc84\n"), std::string::npos);
    EXPECT_LT(seconds, 5.0);
}

// A long query is read piece by piece, each cut just after a ";" that ends a statement: the
// pieces' answers joined are the whole's, places and links counted in the whole.
TEST(QueryCostTest, ALongQueryIsAnsweredPieceByPieceAsAWhole) {
    const std::string small = "select ';' from a; -- ;\nselect 2; select [a;b]";
    std::vector<std::string> pieces;
    for (const QueryPiece& piece : CutQuery(small, QueryEncoding::kUtf8, 1))
        pieces.push_back(small.substr(piece.offset, piece.length) + "@" +
                         std::to_string(piece.start.line) + ":" +
                         std::to_string(piece.start.column));
    EXPECT_EQ(pieces, (std::vector<std::string>{"select ';' from a;@1:1", " -- ;\nselect 2;@1:19",
                                                " select [a;b]@2:10"}));

    const auto target =
        test::LoadBytes(Cp("D=DDV7120|Склад|\r\n"
                           "T=SC84    |Справочник Номенклатура       |A          |SC84       |1\r\n"
                           "F=SP85    |(P)Артикул          |C   |25    |0\r\n"));
    const QueryDictionary dictionary(target->Tree());
    const std::string statement = "select n.sp85, sp1 -- ;\nfrom sc84 n where n.sp85 = ';';\n";
    const QueryResult one = AnnotateQuery(dictionary, statement);
    ASSERT_EQ(one.messages.size(), 1u);
    ASSERT_EQ(one.links.size(), 3u);
    std::string query;
    std::size_t count = 0;
    while (query.size() <= 3 * kQueryPieceBytes) {
        query += statement;
        ++count;
    }
    ASSERT_GE(CutQuery(query, QueryEncoding::kUtf8).size(), 3u);
    const QueryResult whole = AnnotateQuery(dictionary, query);
    std::string expected;
    for (std::size_t k = 0; k < count; ++k) expected += one.text;
    EXPECT_EQ(whole.text, expected);
    // Ten thousand messages, across the pieces; the rest counted in the last.
    ASSERT_GT(count, kMaxQueryMessages);
    ASSERT_EQ(whole.messages.size(), kMaxQueryMessages + 1);
    for (const std::size_t k : {std::size_t{0}, kMaxQueryMessages / 2, kMaxQueryMessages - 1}) {
        const QueryMessage& m = whole.messages[k];
        EXPECT_EQ(m.line, one.messages[0].line + 2 * k) << k;
        EXPECT_EQ(m.column, one.messages[0].column);
        EXPECT_EQ(m.text, one.messages[0].text);
    }
    EXPECT_EQ(whole.messages.back().line, one.messages[0].line + 2 * kMaxQueryMessages);
    EXPECT_EQ(whole.messages.back().text,
              "не показано сообщений: " + std::to_string(count - kMaxQueryMessages));
    ASSERT_EQ(whole.links.size(), 3 * count);
    for (const std::size_t k : {std::size_t{0}, count / 2, count - 1}) {
        const QueryLink& link = whole.links[3 * k + 2];
        EXPECT_EQ(link.offset, one.links[2].offset + k * one.text.size());
        EXPECT_EQ(link.line, one.links[2].line + 2 * k);
    }
    EXPECT_EQ(AnnotateQuery(dictionary, whole.text).text, whole.text);
}

}  // namespace
}  // namespace orvalen
