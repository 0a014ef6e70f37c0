// The query commands against dictionaries made to break what they write: every code written is
// a plain name or quoted as the dialect quotes, and no description can end or open a comment.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crafted_dictionaries.h"
#include "query/query_annotate.h"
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

}  // namespace
}  // namespace orvalen
