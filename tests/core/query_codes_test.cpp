// Queries against a dictionary: codes annotated with their descriptions, metanames resolved to
// codes, on the real dictionaries and on a small one with registers; the SELECT written for a
// table.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "query/query_annotate.h"
#include "query/query_dictionary.h"
#include "query/query_resolve.h"
#include "query/query_write.h"
#include "test_support.h"

namespace orvalen {
namespace {

using test::Cp;
using test::Utf;

// What the real dictionaries lack: registers, a field of two tables of one statement, two
// descriptions cut short alike.
constexpr const char* kSmallText =
    "D=DDV7120|Склад|\r\n"
    "T=SC84    |Справочник Номенклатура       |A          |SC84       |1\r\n"
    "F=ID      |ID object           |C   |9     |0\r\n"
    "F=SP85    |(P)Артикул          |C   |25    |0\r\n"
    "F=SP900   |(P)Общий            |C   |9     |0\r\n"
    "T=SC172   |Справочник Контрагенты        |A          |SC172      |1\r\n"
    "F=SP900   |(P)Общий            |C   |9     |0\r\n"
    "T=RA200   |Регистр (Дв.) ОстаткиТоваров  |A          |RA200      |1\r\n"
    "F=SP201   |(P)Товар            |C   |9     |0\r\n"
    "F=SP202   |(P)Количество       |N   |14    |3\r\n"
    "T=RG200   |Регистр ОстаткиТоваров        |A          |RG200      |1\r\n"
    "F=SP201   |(P)Товар            |C   |9     |0\r\n"
    "F=SP202   |(P)Количество       |N   |14    |3\r\n"
    "T=SC300   |Справочник ДлинноеНазваниеСпра|A          |SC300      |1\r\n"
    "T=SC301   |Справочник ДлинноеНазваниеСпра|A          |SC301      |1\r\n"
    "T=SC302   |Справочник \x1b[31mКрасный       |A          |SC302      |1\r\n"
    "F=SP303   |(P)Конец*/Начало/*  |C   |9     |0\r\n"
    "F=SP304   |(P)Цена/            |N   |9     |2\r\n"
    "T=DH400   |Документ ПоступлениеТоваровИУс|A          |DH400      |1\r\n"
    "F=SP401   |(P)Склад            |C   |9     |0\r\n"
    "T=1SJOURN |Журналы                       |A          |1SJOURN    |1\r\n"
    "F=IDDOC     |ID Document         |C   |9     |0\r\n"
    "F=IDDOCDEF  |ID Def Document     |C   |4     |0\r\n"
    "F=RF200     |Reg Action Flag     |N   |1     |0\r\n"
    "F=SP410     |(P)Фирма            |C   |9     |0\r\n";

struct Dictionaries {
    std::unique_ptr<test::RecordingTarget> small = test::LoadBytes(Cp(kSmallText));
    std::unique_ptr<test::RecordingTarget> medium;
    std::unique_ptr<test::RecordingTarget> sql;
    Dictionaries() {
        const std::string mediumPath = test::SharedDictionary("medium.dd");
        const std::string sqlPath = test::SharedDictionary("sql-excerpt.dds");
        if (!mediumPath.empty()) medium = test::LoadPath(mediumPath);
        if (!sqlPath.empty()) sql = test::LoadPath(sqlPath);
    }
};

enum class Dict { kSmall, kMedium, kSql };

struct Case {
    Dict dict;
    std::string query;     // UTF-8
    std::string expected;  // UTF-8
    std::vector<std::string> messages;
};

class QueryCodesTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { dictionaries_ = new Dictionaries; }
    static void TearDownTestSuite() {
        delete dictionaries_;
        dictionaries_ = nullptr;
    }
    const LoadedDictionary* Target(Dict dict) const {
        switch (dict) {
            case Dict::kSmall:
                return dictionaries_->small.get();
            case Dict::kMedium:
                return dictionaries_->medium.get();
            case Dict::kSql:
                return dictionaries_->sql.get();
        }
        return nullptr;
    }
    // Each case, or a note that the real dictionaries are missing.
    template <typename Run>
    void ForEachCase(const std::vector<Case>& cases, Run run) {
        int skipped = 0;
        for (const Case& c : cases) {
            const LoadedDictionary* target = Target(c.dict);
            if (target == nullptr) {
                ++skipped;
                continue;
            }
            const QueryDictionary dictionary(target->Tree());
            const QueryResult result = run(dictionary, c.query);
            std::vector<std::string> messages;
            for (const QueryMessage& m : result.messages) messages.push_back(FormatQueryMessage(m));
            EXPECT_EQ(result.text, c.expected) << c.query;
            EXPECT_EQ(messages, c.messages) << c.query;
            EXPECT_EQ(result.HasErrors(),
                      std::any_of(result.messages.begin(), result.messages.end(),
                                  [](const QueryMessage& m) { return m.error; }));
        }
        if (skipped > 0) GTEST_SKIP() << skipped << " cases need " << ORVALEN_SHARED << "/realdd";
    }

    static Dictionaries* dictionaries_;
};
Dictionaries* QueryCodesTest::dictionaries_ = nullptr;

TEST_F(QueryCodesTest, AnnotatesTheCodesAQueryUses) {
    const std::vector<Case> cases = {
        // Aliases, with and without AS; a system column explains itself; a table's full name
        // from its comment line rather than its description cut short.
        {Dict::kSql,
         "select n.sp85, n.descr from sc84 n join dt4824 as d on d.sp4812 = n.id",
         "select n.sp85/*Артикул*/, n.descr from sc84/*Справочник Номенклатура*/ n join "
         "dt4824/*Документ (Мн.ч.) БыстраяПродажа*/ as d on d.sp4812/*Номенклатура*/ = n.id",
         {}},
        // A subquery sees the outer alias; a bare field of its own table.
        {Dict::kSql,
         "select id from sc84 n where exists (select 1 from dt4824 d where sp4812 = n.id and "
         "n.sp85 > '')",
         "select id from sc84/*Справочник Номенклатура*/ n where exists (select 1 from "
         "dt4824/*Документ (Мн.ч.) БыстраяПродажа*/ d where sp4812/*Номенклатура*/ = n.id and "
         "n.sp85/*Артикул*/ > '')",
         {}},
        // Brackets, a schema, any case; an index hint; the SQL name of a system table.
        {Dict::kSql,
         "select [SP85], sc84.sp86 from [dbo].[SC84] with (index(vi85)), dbo._1SJOURN j",
         "select [SP85]/*Артикул*/, sc84.sp86/*БазоваяЕдиница*/ from "
         "[dbo].[SC84]/*Справочник Номенклатура*/ with (index(vi85/*Артикул, row_id*/)), "
         "dbo._1SJOURN/*Журналы*/ j",
         {}},
        // Strings and comments are never touched, whatever codes they hold.
        {Dict::kSql,
         "select 'sc84.sp85' /* sc84 */ -- sp85\nfrom sc84",
         "select 'sc84.sp85' /* sc84 */ -- sp85\nfrom sc84/*Справочник Номенклатура*/",
         {}},
        // Already annotated, by this or by hand: left alone.
        {Dict::kSql,
         "select n.sp85/*Артикул*/ from sc84/*Справочник Номенклатура*/ n, sc172 -- Контрагенты\n",
         "select n.sp85/*Артикул*/ from sc84/*Справочник Номенклатура*/ n, sc172 -- Контрагенты\n",
         {}},
        // Unknown codes of the dictionary's shape, a field of another table: warnings.
        {Dict::kSql,
         "select sp1, n.sp4812, x.sp85, n.sp99999 from sc99999 x, sc84 n",
         "select sp1, n.sp4812, x.sp85, n.sp99999 from sc99999 x, sc84/*Справочник "
         "Номенклатура*/ n",
         {"1:8: sp1 — не поле словаря", "1:15: sp4812 — не поле sc84 «Справочник Номенклатура»",
          "1:33: sp99999 — не поле словаря", "1:46: sc99999 — не таблица словаря"}},
        // A bare field of two tables of its block is ambiguous.
        {Dict::kSql,
         "select sp85 from sc84 a, sc84 b",
         "select sp85 from sc84/*Справочник Номенклатура*/ a, sc84/*Справочник Номенклатура*/ b",
         {"1:8: sp85 неоднозначно: это поле таблиц sc84 ×2; укажите таблицу"}},
        // Each table once, counted, in the order of the statement.
        {Dict::kSmall,
         "select sp900 from sc172 c, sc84 a, sc84 b",
         "select sp900 from sc172/*Справочник Контрагенты*/ c, sc84/*Справочник "
         "Номенклатура*/ a, sc84/*Справочник Номенклатура*/ b",
         {"1:8: sp900 неоднозначно: это поле таблиц sc172, sc84 ×2; укажите таблицу"}},
        {Dict::kSmall,
         "select sp900 from sc84 join sc172 on 1 = 1 where sp85 = ''",
         "select sp900 from sc84/*Справочник Номенклатура*/ join sc172/*Справочник "
         "Контрагенты*/ on 1 = 1 where sp85/*Артикул*/ = ''",
         {"1:8: sp900 неоднозначно: это поле таблиц sc84, sc172; укажите таблицу"}},
        // A field of no table of its statement: where it is, every table that has it (a
        // register's movements and totals share their fields).
        {Dict::kSmall,
         "select sp202 from sc84",
         "select sp202 from sc84/*Справочник Номенклатура*/",
         {"1:8: sp202 — поле ни одной таблицы своего оператора (оно есть в ra200, rg200)"}},
        {Dict::kSmall,
         "select sp85 from sc172",
         "select sp85 from sc172/*Справочник Контрагенты*/",
         {"1:8: sp85 — поле ни одной таблицы своего оператора (оно есть в sc84)"}},
        // CR LF kept; statements keep their aliases apart.
        {Dict::kMedium,
         "select k.sp25\r\nfrom sc45 k;\r\nselect k.sp25 from sc48 k\r\n",
         "select k.sp25/*Номер*/\r\nfrom sc45/*Справочник Кошки*/ k;\r\nselect k.sp25 from "
         "sc48/*Справочник ПородыКошек*/ k\r\n",
         {"3:10: sp25 — не поле sc48 «Справочник ПородыКошек»"}},
        {Dict::kMedium, "select iddoc from 1SJOURN", "select iddoc from 1SJOURN/*Журналы*/", {}},
        // A description can neither close the comment nor send a control character.
        {Dict::kSmall,
         "select sp303 from sc302",
         "select sp303/*Конец* /Начало/ **/ from sc302/*Справочник  [31mКрасный*/",
         {}},
        {Dict::kSmall,
         "select sp304 from sc302",
         "select sp304/*Цена/ */ from sc302/*Справочник  [31mКрасный*/",
         {}},
        // A byte-order mark is kept and sticks to no word; the columns count from after it.
        {Dict::kSmall,
         "\xEF\xBB\xBFupdate sc84 set sp85 = 1, sp1 = 2",
         "\xEF\xBB\xBFupdate sc84/*Справочник Номенклатура*/ set sp85/*Артикул*/ = 1, sp1 = 2",
         {"1:27: sp1 — не поле словаря"}},
        // A name or string left open at the end gets no comment inside it.
        {Dict::kSmall, "select 1 from[sc84", "select 1 from[sc84", {}},
        {Dict::kSmall, "select 1 from \"sc84", "select 1 from \"sc84", {}},
        {Dict::kSmall, "select 'sc84 from sc84", "select 'sc84 from sc84", {}},
        {Dict::kSql, "", "", {}},
    };
    ForEachCase(cases,
                [](const QueryDictionary& d, const std::string& q) { return AnnotateQuery(d, q); });
}

TEST_F(QueryCodesTest, AnnotatingTwiceChangesNothingMore) {
    for (const Dict dict : {Dict::kSql, Dict::kMedium}) {
        const LoadedDictionary* target = Target(dict);
        if (target == nullptr) GTEST_SKIP() << "no real dictionaries";
        const QueryDictionary dictionary(target->Tree());
        // A query naming every table and each of its fields, through an alias.
        std::string query;
        for (const QueryDictionary::Table& table : dictionary.Tables()) {
            query += "select ";
            for (const QueryDictionary::Member& field : table.fields)
                query.append("t.").append(field.code).append(", ");
            query.append("1 from ").append(table.code).append(" t;\n");
        }
        const QueryResult once = AnnotateQuery(dictionary, Utf(query));
        EXPECT_TRUE(once.messages.empty()) << FormatQueryMessage(once.messages.front());
        EXPECT_NE(once.text, Utf(query));
        EXPECT_EQ(AnnotateQuery(dictionary, once.text).text, once.text);
        // Every code annotated names its node.
        std::size_t fields = 0;
        for (const QueryDictionary::Table& table : dictionary.Tables())
            fields += table.fields.size() + 1;
        EXPECT_EQ(once.links.size(), fields);
    }
}

TEST_F(QueryCodesTest, ResolvesMetanamesToCodes) {
    const std::vector<Case> cases = {
        {Dict::kSql,
         "select $н.Артикул, $Номенклатура.БазоваяЕдиница from $Справочник.Номенклатура н",
         "select н.sp85, sp86 from sc84 н",
         {}},
        // Any case; an alias given with AS; a document's rows.
        {Dict::kMedium,
         "select $с.вид_прихода, $д.ОбщаяСумма from $ДокументСтроки.Приход as с join "
         "$документ.приход д on д.iddoc = с.iddoc",
         "",
         {"1:8: $с.вид_прихода: нет поля с именем вид_прихода в dt227; похожие: ВидПрихода "
          "(sp230)"}},
        {Dict::kMedium,
         "select $с.ВидПрихода, $д.ОбщаяСумма from $ДокументСтроки.Приход as с join "
         "$документ.приход д on д.iddoc = с.iddoc",
         "select с.sp230, д.sp229 from dt227 as с join dh227 д on д.iddoc = с.iddoc",
         {}},
        // A register's movements and totals share their fields' codes.
        {Dict::kSmall,
         "select $ОстаткиТоваров.Товар from $Регистр.ОстаткиТоваров, $РегистрИтоги.ОстаткиТоваров",
         "select sp201 from ra200, rg200",
         {}},
        // Descriptions the platform cut short: the file's full name of the table matches
        // exactly; without one, the cut description is taken with a warning.
        {Dict::kSql,
         "select * from $ДокументСтроки.БыстраяПродажа\r\n",
         "select * from dt4824\r\n",
         {}},
        {Dict::kSmall,
         "select $п.Склад from $Документ.ПоступлениеТоваровИУслуг п",
         "select п.sp401 from dh400 п",
         {"1:22: $Документ.ПоступлениеТоваровИУслуг: взята dh400: её описание «Документ "
          "ПоступлениеТоваровИУс» словарь хранит обрезанным"}},
        {Dict::kMedium,
         "select $ВыставкаКошек.КолвоЖивотныхНаЭкспертизу",
         "",
         {"1:8: $ВыставкаКошек.КолвоЖивотныхНаЭкспертизу: так начинаются несколько обрезанных "
          "описаний: КолвоЖивотныхНаЭк (dt88.sp222), КолвоЖивотныхНаЭк (dt88.sp226)"}},
        {Dict::kSmall,
         "select * from $Справочник.ДлинноеНазваниеСправочника",
         "",
         {"1:15: $Справочник.ДлинноеНазваниеСправочника: так начинаются несколько обрезанных "
          "описаний: sc300 «Справочник ДлинноеНазваниеСпра», sc301 «Справочник "
          "ДлинноеНазваниеСпра»"}},
        // Unknown names, with the candidates.
        {Dict::kMedium,
         "select $Кошки.Порда from $Справочник.Кошка",
         "",
         {"1:8: $Кошки.Порда: нет поля с именем Порда в sc45; похожие: Порода (sp26)",
          "1:26: $Справочник.Кошка: нет справочника с именем Кошка; похожие: Кошки (sc45)"}},
        {Dict::kMedium,
         "select $Кошка.Порода",
         "",
         {"1:8: $Кошка.Порода: Кошка — не объект словаря и не псевдоним таблицы оператора; "
          "похожие: Кошки"}},
        // What only the running platform knows.
        {Dict::kMedium,
         "select $ПоследнееЗначение.Кошки.Клуб(id, :Дата), $Перечисление.Пол.Кот",
         "",
         {"1:8: $ПоследнееЗначение.Кошки.Клуб: периодические реквизиты и их номера: их хранит "
          "конфигурация (1Cv7.MD), а в словаре их нет",
          "1:50: $Перечисление.Пол.Кот: значения перечислений: их хранит конфигурация "
          "(1Cv7.MD), а в словаре их нет"}},
        // Strings and comments hold metanames untouched; the rest stays byte for byte.
        {Dict::kMedium,
         "select '$Справочник.Кошки' /* $Кошки.Порода */, $Кошки.Порода\n",
         "select '$Справочник.Кошки' /* $Кошки.Порода */, sp26\n",
         {}},
        {Dict::kSmall,
         "\xEF\xBB\xBFselect $Номенклатура.Артикул from $Справочник.Номенклатура",
         "\xEF\xBB\xBFselect sp85 from sc84",
         {}},
        {Dict::kSql, "", "", {}},
    };
    ForEachCase(cases, [](const QueryDictionary& d, const std::string& q) {
        QueryResult result = ResolveQuery(d, q);
        if (result.HasErrors()) result.text.clear();  // with an error nothing is written
        return result;
    });
}

TEST_F(QueryCodesTest, AQueryInWindows1251IsWrittenBackInIt) {
    const LoadedDictionary* target = Target(Dict::kMedium);
    if (target == nullptr) GTEST_SKIP() << "no real dictionaries";
    const QueryDictionary dictionary(target->Tree());
    const std::string query = Cp("select к.sp25, $к.Порода from $Справочник.Кошки к -- Кошки\n");
    const QueryResult resolved = ResolveQuery(dictionary, query);
    EXPECT_EQ(resolved.encoding, QueryEncoding::kCp1251);
    EXPECT_EQ(resolved.text, Cp("select к.sp25, к.sp26 from sc45 к -- Кошки\n"));
    const QueryResult annotated = AnnotateQuery(dictionary, resolved.text);
    EXPECT_EQ(annotated.text,
              Cp("select к.sp25/*Номер*/, к.sp26/*Порода*/ from sc45/*Справочник Кошки*/ к -- "
                 "Кошки\n"));
    // Messages are UTF-8 whatever the query, their columns counted in characters.
    const QueryResult unknown = ResolveQuery(dictionary, Cp("select ёж, $Кошки.Ёж"));
    ASSERT_EQ(unknown.messages.size(), 1u);
    EXPECT_TRUE(FormatQueryMessage(unknown.messages[0]).starts_with("1:12: $Кошки.Ёж: нет поля"))
        << FormatQueryMessage(unknown.messages[0]);
}

TEST_F(QueryCodesTest, LinksNameTheNodesOfTheCodesWritten) {
    const LoadedDictionary* target = Target(Dict::kMedium);
    if (target == nullptr) GTEST_SKIP() << "no real dictionaries";
    const DictTree& tree = target->Tree();
    const QueryDictionary dictionary(tree);
    for (const bool resolve : {false, true}) {
        const QueryResult result =
            resolve ? ResolveQuery(dictionary, "select $к.Порода from $Справочник.Кошки к")
                    : AnnotateQuery(dictionary, "select к.sp26 from sc45 к");
        std::vector<std::string> links;
        for (const QueryLink& link : result.links)
            links.push_back(result.text.substr(link.offset, link.length) + "=" +
                            Utf(QueryName(tree, link.node)));
        EXPECT_EQ(links, (std::vector<std::string>{"sp26=sc45.sp26", "sc45=sc45"}));
    }
}

TEST_F(QueryCodesTest, WritesASelectOfATableAndAFieldsReference) {
    const QueryDictionary dictionary(Target(Dict::kSmall)->Tree());
    const QueryDictionary::Table* table = dictionary.FindTable("sc84");
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(Utf(TableSelect(dictionary, *table)),
              "SELECT\n    id,\n    sp85 AS \"Артикул\",\n    sp900 AS \"Общий\"\nFROM sc84\n");
    EXPECT_EQ(Utf(FieldReference(dictionary, *table, table->fields[1])), "sc84.sp85 /*Артикул*/");
}

// Queries made of pieces that stress the scanner (quotes and comments left open, brackets,
// dots, metanames, bytes of either encoding, CR and LF): every byte comes back, annotating
// twice changes nothing more, and no answer points outside its text.
TEST_F(QueryCodesTest, AnyTextComesBackWholeAndAnnotatesOnce) {
    const QueryDictionary dictionary(Target(Dict::kSmall)->Tree());
    const std::vector<std::string> pieces = {"select ",
                                             "from ",
                                             "sc84",
                                             "sp85",
                                             "sp900",
                                             "n",
                                             ".",
                                             "..",
                                             ",",
                                             " ",
                                             "(",
                                             ")",
                                             ";",
                                             "'",
                                             "''",
                                             "\"",
                                             "[",
                                             "]",
                                             "/*",
                                             "*/",
                                             "--",
                                             "\r\n",
                                             "\n",
                                             "\r",
                                             "$",
                                             "$Справочник",
                                             ".Номенклатура",
                                             "$n.Артикул",
                                             "join ",
                                             "as ",
                                             "with (index(",
                                             "union ",
                                             "1sjourn",
                                             "\xff",
                                             "\xc0\xe0",
                                             "\xd0",
                                             "@id",
                                             "0x1f",
                                             "12.5",
                                             "*",
                                             "=",
                                             "ё",
                                             "sc172 x",
                                             "\xEF\xBB\xBF",
                                             "/*Цена/*/"};
    std::mt19937 random(20261224);
    for (int run = 0; run < 2000; ++run) {
        std::string query;
        const int count = static_cast<int>(random() % 40);
        for (int k = 0; k < count; ++k) query += pieces[random() % pieces.size()];
        const QueryScan scan(query, DetectQueryEncoding(query));
        std::string joined;
        for (std::uint32_t t = 0; t < scan.Tokens().size(); ++t) joined += scan.TokenText(t);
        ASSERT_EQ(joined, query);
        for (const QueryResult& result :
             {AnnotateQuery(dictionary, query), ResolveQuery(dictionary, query)}) {
            for (const QueryLink& link : result.links)
                ASSERT_LE(link.offset + link.length, result.text.size()) << query;
            ASSERT_EQ(result.encoding, DetectQueryEncoding(query));
        }
        const QueryResult once = AnnotateQuery(dictionary, query);
        ASSERT_EQ(AnnotateQuery(dictionary, once.text).text, once.text) << query;
    }
}

}  // namespace
}  // namespace orvalen
