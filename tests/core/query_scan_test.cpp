// The query scanner: tokens with every byte and its place, the names of a query and what they
// stand for, aliases per query block, statements.

#include "query/query_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "test_support.h"

namespace orvalen {
namespace {

using test::Cp;

std::string Joined(const QueryScan& scan) {
    std::string out;
    for (std::uint32_t t = 0; t < scan.Tokens().size(); ++t) out += scan.TokenText(t);
    return out;
}

// The text of a name as written, from its first token to its last.
std::string NameText(const QueryScan& scan, const QueryReference& name) {
    const std::uint32_t first = scan.Tokens()[name.first].offset;
    return std::string(scan.Text().substr(first, scan.TokenEnd(scan.LastToken(name)) - first));
}

// The names of a query, one word each: T table, A alias, C column,
// I index, F function, N a result column's name.
std::string Roles(std::string_view query) {
    const QueryScan scan(query, QueryEncoding::kUtf8);
    std::string out;
    for (const QueryReference& name : scan.Names()) {
        const char* role = "";
        switch (name.role) {
            case QueryNameRole::kTable:
                role = "T:";
                break;
            case QueryNameRole::kAlias:
                role = "A:";
                break;
            case QueryNameRole::kColumn:
                role = "C:";
                break;
            case QueryNameRole::kIndex:
                role = "I:";
                break;
            case QueryNameRole::kFunction:
                role = "F:";
                break;
            case QueryNameRole::kColumnAlias:
                role = "N:";
                break;
        }
        if (!out.empty()) out += ' ';
        out += role + NameText(scan, name);
    }
    return out;
}

std::string TableLabel(const QueryScan& scan, const QueryTable* table) {
    if (table == nullptr) return "?";
    if (table->name == kNoQueryIndex) return "(derived)";
    return std::string(scan.LastKey(scan.Names()[table->name]));
}

// Each column with what it is bound to: a qualified one the table its qualifier names, a
// bare one the tables it may belong to, block by block outwards ({sc84 dh1}{sc9}).
std::string Bindings(std::string_view query) {
    const QueryScan scan(query, QueryEncoding::kUtf8);
    std::string out;
    for (const QueryReference& name : scan.Names()) {
        if (name.role != QueryNameRole::kColumn && name.role != QueryNameRole::kIndex) continue;
        if (!out.empty()) out += ' ';
        out += NameText(scan, name) + "=";
        if (name.role == QueryNameRole::kIndex) {
            const std::uint32_t table = scan.NameTable(name);
            out += TableLabel(scan, table == kNoQueryIndex ? nullptr : &scan.Tables()[table]);
        } else if (name.partCount > 1) {
            out += TableLabel(scan, scan.BoundTable(name.scope, scan.PartKey(scan.PartToken(
                                                                    name, name.partCount - 2))));
        } else {
            for (std::uint32_t s = name.scope; s != kNoQueryIndex; s = scan.Scopes()[s].parent) {
                out += '{';
                const std::vector<std::uint32_t>& level = scan.ScopeTables(s);
                for (std::size_t k = 0; k < level.size(); ++k) {
                    if (k > 0) out += ' ';
                    out += TableLabel(scan, &scan.Tables()[level[k]]);
                }
                out += '}';
            }
        }
    }
    return out;
}

std::vector<std::string> Statements(std::string_view query) {
    const QueryScan scan(query, QueryEncoding::kUtf8);
    std::vector<std::string> out;
    for (const QueryStatement& st : scan.Statements()) {
        std::string text;
        for (std::uint32_t t = st.first; t < st.end; ++t) text += scan.TokenText(t);
        out.push_back(text);
    }
    return out;
}

TEST(QueryScanTest, TokensKeepEveryByteWithItsKindAndPlace) {
    struct Case {
        std::string text;
        std::vector<std::pair<QueryTokenKind, std::string>> tokens;
    };
    using K = QueryTokenKind;
    const std::vector<Case> cases = {
        {"select n.sp85 from sc84 n",
         {{K::kWord, "select"},
          {K::kSpace, " "},
          {K::kWord, "n"},
          {K::kSymbol, "."},
          {K::kWord, "sp85"},
          {K::kSpace, " "},
          {K::kWord, "from"},
          {K::kSpace, " "},
          {K::kWord, "sc84"},
          {K::kSpace, " "},
          {K::kWord, "n"}}},
        {"[dbo].[sc]]84]\"a\"\"b\"",
         {{K::kBracketed, "[dbo]"},
          {K::kSymbol, "."},
          {K::kBracketed, "[sc]]84]"},
          {K::kQuoted, "\"a\"\"b\""}}},
        {"'it''s sc84'--sp85 here\r\n/* sc84 */x",
         {{K::kString, "'it''s sc84'"},
          {K::kLineComment, "--sp85 here"},
          {K::kSpace, "\r\n"},
          {K::kBlockComment, "/* sc84 */"},
          {K::kWord, "x"}}},
        {"1sjourn 12 1.5 1e5 0x1f 12.x",
         {{K::kWord, "1sjourn"},
          {K::kSpace, " "},
          {K::kNumber, "12"},
          {K::kSpace, " "},
          {K::kNumber, "1.5"},
          {K::kSpace, " "},
          {K::kNumber, "1e5"},
          {K::kSpace, " "},
          {K::kNumber, "0x1f"},
          {K::kSpace, " "},
          {K::kNumber, "12"},
          {K::kSymbol, "."},
          {K::kWord, "x"}}},
        {"@id=@@rowcount $Справочник.Товары $1",
         {{K::kVariable, "@id"},
          {K::kSymbol, "="},
          {K::kVariable, "@@rowcount"},
          {K::kSpace, " "},
          {K::kMetaname, "$Справочник"},
          {K::kSymbol, "."},
          {K::kWord, "Товары"},
          {K::kSpace, " "},
          {K::kSymbol, "$"},
          {K::kNumber, "1"}}},
        // Left open, each runs to the end of the text.
        {"x 'open", {{K::kWord, "x"}, {K::kSpace, " "}, {K::kString, "'open"}}},
        {"/* open", {{K::kBlockComment, "/* open"}}},
        {"[open", {{K::kBracketed, "[open"}}},
        // A byte-order mark is a blank wherever UTF-8 has one, never a part of a word.
        {"\xEF\xBB\xBFselect x\xEF\xBB\xBF\xEF\xBB\xBF y",
         {{K::kSpace, "\xEF\xBB\xBF"},
          {K::kWord, "select"},
          {K::kSpace, " "},
          {K::kWord, "x"},
          {K::kSpace, "\xEF\xBB\xBF\xEF\xBB\xBF "},
          {K::kWord, "y"}}},
        {"#temp--", {{K::kWord, "#temp"}, {K::kLineComment, "--"}}},
        {"", {}},
    };
    for (const Case& c : cases) {
        const QueryScan scan(c.text, QueryEncoding::kUtf8);
        std::vector<std::pair<QueryTokenKind, std::string>> got;
        for (std::uint32_t t = 0; t < scan.Tokens().size(); ++t)
            got.emplace_back(scan.Tokens()[t].kind, std::string(scan.TokenText(t)));
        EXPECT_EQ(got, c.tokens) << c.text;
        EXPECT_EQ(Joined(scan), c.text);
    }
}

TEST(QueryScanTest, APiecesLastTokenEndsWhereThePieceDoes) {
    // A token ends where the next one begins; the last one of a piece of a longer query (as a
    // long query is read) where the piece ends, whatever the query goes on with.
    struct Case {
        std::string piece;
        std::string rest;
        std::string last;
    };
    const std::vector<Case> cases = {
        {"select n.sp85 from sc84 n;", "select 1", ";"},
        {"select n.sp85 from sc84 n", "x;select 1", "n"},
        {"select 'it''s'", "s';select 1", "'it''s'"},
        {"select 'open", "';select 1", "'open"},
        {"x -- the row", "\nselect 1", "-- the row"},
        {"x /* a */", "*/;y", "/* a */"},
        {"x [sc84]", "]];y", "[sc84]"},
        {"x  ", " \n y", "  "},
    };
    for (const Case& c : cases) {
        const std::string whole = c.piece + c.rest;
        const QueryScan scan(std::string_view(whole).substr(0, c.piece.size()),
                             QueryEncoding::kUtf8, QueryPlace{3, 5});
        ASSERT_FALSE(scan.Tokens().empty()) << c.piece;
        const auto last = static_cast<std::uint32_t>(scan.Tokens().size() - 1);
        EXPECT_EQ(scan.TokenText(last), c.last) << c.piece;
        EXPECT_EQ(scan.TokenEnd(last), c.piece.size()) << c.piece;
        EXPECT_EQ(Joined(scan), c.piece);
    }
}

TEST(QueryScanTest, KeysAreLoweredWindows1251NamesWithoutTheirQuotes) {
    // A key that is its part's text is read there, the others kept apart: the two kinds side by
    // side, over more tokens than the 64 of a word of bits, each part's key its own.
    std::string many;
    std::string manyKeys;
    for (int k = 0; k < 40; ++k) {
        many += k % 3 == 0 ? "[Sp85] sc84 " : "SP85 sc84 ";
        manyKeys += k > 0 ? " sp85 sc84" : "sp85 sc84";
    }
    const std::vector<std::tuple<std::string, QueryEncoding, std::string>> cases = {
        {"select N.SP85, n.sp85, [N].[Sp]]85], \"n\".\"s\"\"p\", db..sc84 from SC84 n",
         QueryEncoding::kUtf8, "n.sp85 n.sp85 n.sp]85 n.s\"p db..sc84 sc84 n"},
        {"select Сц.Поле, сц.поле from sc84 сц", QueryEncoding::kUtf8,
         Cp("сц.поле сц.поле sc84 сц")},
        {Cp("select Сц.Поле, сц.поле from sc84 сц"), QueryEncoding::kCp1251,
         Cp("сц.поле сц.поле sc84 сц")},
        {"select $Справочник.Номенклатура, x.中 from t x", QueryEncoding::kUtf8,
         Cp("справочник.номенклатура x.? t x")},
        {many, QueryEncoding::kUtf8, manyKeys},
    };
    for (const auto& [query, encoding, keys] : cases) {
        const QueryScan scan(query, encoding);
        std::string got;
        for (const QueryReference& name : scan.Names())
            for (std::uint32_t k = 0; k < name.partCount; ++k)
                got.append(k > 0         ? "."
                           : got.empty() ? ""
                                         : " ")
                    .append(scan.PartKey(scan.PartToken(name, k)));
        EXPECT_EQ(got, keys) << query;
    }
}

TEST(QueryScanTest, LinesAndColumnsCountCharactersOfTheTextsEncoding) {
    // Two-byte letters count one column in UTF-8, one byte one column in Windows-1251.
    const std::string utf8 = "-- Товары\r\nselect\tсц.sp85\nfrom sc84 сц";
    for (const auto& [text, encoding] :
         {std::pair{utf8, QueryEncoding::kUtf8}, std::pair{Cp(utf8), QueryEncoding::kCp1251}}) {
        const QueryScan scan(text, encoding);
        QueryPlaces at(scan);
        std::vector<std::string> places;
        for (const QueryToken& t : scan.Tokens()) {
            if (t.kind != QueryTokenKind::kWord) continue;
            const QueryPlace place = at.Of(t.offset);
            places.push_back(std::to_string(place.line) + ":" + std::to_string(place.column));
        }
        // Asked out of the order of the text, a place is the same.
        const QueryPlace last = at.Of(scan.Tokens().back().offset);
        EXPECT_EQ(at.Of(scan.Tokens()[2].offset).line, 2u);
        EXPECT_EQ(at.Of(scan.Tokens().back().offset).column, last.column);
        EXPECT_EQ(places, (std::vector<std::string>{"2:1", "2:8", "2:11", "3:1", "3:6", "3:11"}));
        EXPECT_EQ(Joined(scan), text);
    }
    // A byte-order mark before the text takes no column; in Windows-1251 only there is it one.
    const std::string bom = "\xEF\xBB\xBF";
    for (const auto& [text, encoding, places] :
         {std::tuple{bom + "update sc84\nset", QueryEncoding::kUtf8, "1:1 1:8 2:1"},
          std::tuple{bom + Cp("update sc84 п"), QueryEncoding::kCp1251, "1:1 1:8 1:13"},
          std::tuple{"x" + bom + "y", QueryEncoding::kUtf8, "1:1 1:3"},
          std::tuple{"x" + bom + "y", QueryEncoding::kCp1251, "1:1"}}) {
        const QueryScan scan(text, encoding);
        QueryPlaces at(scan);
        std::string got;
        for (const QueryToken& t : scan.Tokens())
            if (t.kind == QueryTokenKind::kWord) {
                const QueryPlace place = at.Of(t.offset);
                if (!got.empty()) got += ' ';
                got += std::to_string(place.line);
                got += ':';
                got += std::to_string(place.column);
            }
        EXPECT_EQ(got, places) << text;
        EXPECT_EQ(Joined(scan), text);
    }
    EXPECT_EQ(DetectQueryEncoding(utf8), QueryEncoding::kUtf8);
    EXPECT_EQ(DetectQueryEncoding(Cp(utf8)), QueryEncoding::kCp1251);
    EXPECT_EQ(DetectQueryEncoding(""), QueryEncoding::kUtf8);
}

TEST(QueryScanTest, NamesTakeTheirRoleFromWhereTheyStand) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"select n.sp85, n.descr from sc84 n join dt1457 d on d.sp1460 = n.id",
         "C:n.sp85 C:n.descr T:sc84 A:n T:dt1457 A:d C:d.sp1460 C:n.id"},
        {"select * from sc84 as n, rg307 r, [dbo].[sc172] with (nolock)",
         "T:sc84 A:n T:rg307 A:r T:[dbo].[sc172]"},
        {"select dbo.sc84.sp85 from dbo.sc84, db..sc85 x",
         "C:dbo.sc84.sp85 T:dbo.sc84 T:db..sc85 A:x"},
        {"select count(*) as cnt, n.* from sc84 n (nolock) where isnull(n.sp85, '') <> ''",
         "F:count N:cnt T:sc84 A:n F:isnull C:n.sp85"},
        {"select id from sc84 with (index(vi85, vip85)) where sp85 = 'sc84'",
         "C:id T:sc84 I:vi85 I:vip85 C:sp85"},
        {"select id from sc84 n (index = vi85) order by n.id", "C:id T:sc84 A:n I:vi85 C:n.id"},
        {"update sc84 set sp85 = 1 from sc84 n where n.id = @id",
         "T:sc84 C:sp85 T:sc84 A:n C:n.id"},
        {"insert into sc84 (sp85, sp86) select x.a from dt1 x",
         "T:sc84 C:sp85 C:sp86 C:x.a T:dt1 A:x"},
        {"delete sc84 where sp85 = 0; delete from sc85 where sp1 = 0",
         "T:sc84 C:sp85 T:sc85 C:sp1"},
        {"select * from $Справочник.Номенклатура n where $n.Артикул = 1 and $Номенклатура.Вес > 0",
         "T:$Справочник.Номенклатура A:n C:$n.Артикул C:$Номенклатура.Вес"},
        {"select t.a from sc84 left join sc85 t on t.id = sc84.id where /* from sc9 s */ 'sc10' > "
         "''",
         "C:t.a T:sc84 T:sc85 A:t C:t.id C:sc84.id"},
        {"select x.v from (select sp85 v from sc84) x", "C:x.v C:sp85 C:v T:sc84 A:x"},
        {"select a from @tab t, dbo.fn(1, 2) f", "C:a A:t T:dbo.fn A:f"},
        // A name left open at the end is none yet.
        {"select a from [sc84", "C:a"},
        {"select a from sc84 n where n.\"sp85", "C:a T:sc84 A:n C:n"},
        {"", ""},
    };
    for (const auto& [query, roles] : cases) EXPECT_EQ(Roles(query), roles) << query;
}

TEST(QueryScanTest, AliasesAreBoundPerBlockAndSubqueriesSeeTheirOuterOnes) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        // A subquery sees its own aliases and those around it; its own come first.
        {"select n.sp85 from sc84 n where exists (select 1 from dt1457 d "
         "where d.sp1460 = n.id and sp1 = 0)",
         "n.sp85=sc84 d.sp1460=dt1457 n.id=sc84 sp1={dt1457}{sc84}"},
        {"select n.a from sc84 n where n.id in (select n.b from sc85 n)",
         "n.a=sc84 n.id=sc84 n.b=sc85"},
        // A table named without an alias is its own qualifier; an unknown qualifier binds
        // to nothing.
        {"select sc84.sp85, z.sp1 from sc84", "sc84.sp85=sc84 z.sp1=?"},
        // The branches of a UNION are blocks of their own.
        {"select n.a from sc84 n union all select n.b from sc85 n", "n.a=sc84 n.b=sc85"},
        // Separate statements do not share aliases.
        {"select n.a from sc84 n; select n.b, c from sc85 m", "n.a=sc84 n.b=? c={sc85}"},
        {"select n.a from sc84 n select n.b from sc85 m", "n.a=sc84 n.b=?"},
        {"select x.v, v from (select sp85 v from sc84 where n.id = 1) x, sc9 n",
         "x.v=(derived) v={(derived) sc9} sp85={sc84}{(derived) sc9} v={sc84}{(derived) sc9} "
         "n.id=sc9"},
        {"select s.b from [dbo].[sc84] as [s]", "s.b=sc84"},
        {"select ц.sp85 from sc84 Ц", "ц.sp85=sc84"},
        {"select id from sc84 n with (index(vi85))", "id={sc84} vi85=sc84"},
    };
    for (const auto& [query, bindings] : cases) EXPECT_EQ(Bindings(query), bindings) << query;
}

TEST(QueryScanTest, StatementsEndAtSemicolonsAndAtATopLevelSelect) {
    using V = std::vector<std::string>;
    const std::vector<std::pair<std::string, V>> cases = {
        {"select 1; select 2;", V{"select 1;", " select 2;", ""}},
        {"select a from b\nselect c from d", V{"select a from b\n", "select c from d"}},
        {"select a from b union select c from d", V{"select a from b union select c from d"}},
        {"select a from b where a in (select c from d)",
         V{"select a from b where a in (select c from d)"}},
        {"insert into t select a from b", V{"insert into t select a from b"}},
        {"with c as (select 1 x) select x from c", V{"with c as (select 1 x) select x from c"}},
        {"update t set a = 1 select a from t", V{"update t set a = 1 ", "select a from t"}},
        {"select ';' -- select\nfrom t", V{"select ';' -- select\nfrom t"}},
        {"", V{""}},
    };
    for (const auto& [query, statements] : cases) EXPECT_EQ(Statements(query), statements) << query;
}

}  // namespace
}  // namespace orvalen
