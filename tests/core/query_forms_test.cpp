// The metaname forms that real direct queries are written in, each with the shape it is met in,
// resolved against a small dictionary and the real ones; and the full names of tables that the
// file's comment lines give.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "find/dd_find.h"
#include "query/query_annotate.h"
#include "query/query_dictionary.h"
#include "query/query_resolve.h"
#include "query/query_scan.h"
#include "query/query_write.h"
#include "test_support.h"

namespace orvalen {
namespace {

using test::Cp;
using test::Utf;

// A document called so that its name is also a word of the metaname language, a journal with a
// common attribute and a register's flag, a table whose comment line gives its full name.
constexpr const char* kFormsText =
    "D=DDV7120|Склад|\r\n"
    "#==TABLE no 1      : Справочник Номенклатура\r\n"
    "# Name    |Descr                         |Type[A/S/U]|DBTableName|ReUsable\r\n"
    "T=SC84    |Справочник Номенклатура       |A          |SC84       |1\r\n"
    "F=ID      |ID object           |C   |9     |0\r\n"
    "F=SP85    |(P)Артикул          |C   |25    |0\r\n"
    "#==TABLE no 2      : Документ Счет\r\n"
    "T=DH500   |Документ Счет                 |A          |DH500      |1\r\n"
    "F=IDDOC   |ID Document         |C   |9     |0\r\n"
    "F=SP501   |(P)Клиент           |C   |9     |0\r\n"
    "F=SP502   |(P)Основание        |C   |13    |0\r\n"
    "#==TABLE no 3      : Документ (Мн.ч.) Рейс\r\n"
    "T=DT510   |Документ (Мн.ч.) Рейс         |A          |DT510      |1\r\n"
    "F=SP511   |(P)Заявка           |C   |9     |0\r\n"
    "#==TABLE no 4      :   Документ РеализацияОтгруженнойПродукции   \r\n"
    "# Name    |Descr                         |Type[A/S/U]|DBTableName|ReUsable\r\n"
    "T=DH1819  |Документ РеализацияОтгруженной|A          |DH1819     |1\r\n"
    "F=SP1820  |(P)Склад            |C   |9     |0\r\n"
    "#==TABLE no 5      : Документ РеализацияОтгруженнойУслуги\r\n"
    "T=DH12767 |Документ РеализацияОтгруженной|A          |DH12767    |1\r\n"
    "#==TABLE no 6      : Журналы\r\n"
    "T=1SJOURN |Журналы                       |A          |1SJOURN    |1\r\n"
    "F=IDDOC     |ID Document         |C   |9     |0\r\n"
    "F=IDDOCDEF  |ID Def Document     |C   |4     |0\r\n"
    "F=RF600     |Reg Action Flag     |N   |1     |0\r\n"
    "F=SP410     |(P)Фирма            |C   |9     |0\r\n"
    "F=SP411     |(P)Основание        |C   |13    |0\r\n"
    "T=RA600   |Регистр (Дв.) ОстаткиТоваров  |A          |RA600      |1\r\n"
    "F=SP601   |(P)Товар            |C   |9     |0\r\n"
    "T=SC99999 |Справочник Большой            |A          |SC99999    |1\r\n"
    "T=SC1679616|Справочник Огромный          |A          |SC1679616  |1\r\n";

enum class Dict { kForms, kMedium, kSql };

struct Case {
    Dict dict;
    std::string shape;     // where the form is met, as real queries write it
    std::string query;     // UTF-8
    std::string expected;  // UTF-8; empty when it has errors, since nothing is written then
    std::vector<std::string> messages;
};

class QueryFormsTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        forms_ = test::LoadBytes(Cp(kFormsText)).release();
        const std::string medium = test::SharedDictionary("medium.dd");
        const std::string sql = test::SharedDictionary("sql-excerpt.dds");
        if (!medium.empty()) medium_ = test::LoadPath(medium).release();
        if (!sql.empty()) sql_ = test::LoadPath(sql).release();
    }
    static void TearDownTestSuite() {
        delete forms_;
        delete medium_;
        delete sql_;
        forms_ = medium_ = sql_ = nullptr;
    }
    static const LoadedDictionary* Target(Dict dict) {
        return dict == Dict::kForms ? forms_ : dict == Dict::kMedium ? medium_ : sql_;
    }

    // No metaname is left where the server would see it: outside strings, comments and
    // bracketed names, neither alone nor glued to a name.
    static void ExpectNoMetanameLeft(const std::string& text, const std::string& shape) {
        const QueryScan scan(text, DetectQueryEncoding(text));
        for (std::uint32_t t = 0; t < scan.Tokens().size(); ++t) {
            const QueryTokenKind kind = scan.Tokens()[t].kind;
            const std::string_view token = scan.TokenText(t);
            EXPECT_NE(kind, QueryTokenKind::kMetaname) << shape << ": " << text;
            if (kind != QueryTokenKind::kWord) continue;
            for (std::size_t at = token.find('$'); at != std::string_view::npos;
                 at = token.find('$', at + 1))
                EXPECT_TRUE(at + 1 == token.size() ||
                            static_cast<unsigned char>(token[at + 1]) < 0x80)
                    << shape << ": " << text;
        }
    }

    void Run(const std::vector<Case>& cases) {
        int skipped = 0;
        for (const Case& c : cases) {
            const LoadedDictionary* target = Target(c.dict);
            if (target == nullptr) {
                ++skipped;
                continue;
            }
            const QueryDictionary dictionary(target->Tree());
            const QueryResult result = ResolveQuery(dictionary, c.query);
            std::vector<std::string> messages;
            for (const QueryMessage& m : result.messages) messages.push_back(FormatQueryMessage(m));
            EXPECT_EQ(messages, c.messages) << c.shape;
            EXPECT_EQ(result.HasErrors() ? std::string() : result.text, c.expected) << c.shape;
            if (!result.HasErrors()) ExpectNoMetanameLeft(result.text, c.shape);
            // The index of only what the query reaches says the same.
            const QueryResult alone =
                ResolveQuery(DictionaryForResolve(target->Tree(), c.query), c.query);
            std::vector<std::string> aloneMessages;
            for (const QueryMessage& m : alone.messages)
                aloneMessages.push_back(FormatQueryMessage(m));
            EXPECT_EQ(aloneMessages, messages) << c.shape;
            EXPECT_EQ(alone.text, result.text) << c.shape;
        }
        if (skipped > 0) GTEST_SKIP() << skipped << " cases need " << ORVALEN_SHARED << "/realdd";
    }

    static LoadedDictionary* forms_;
    static LoadedDictionary* medium_;
    static LoadedDictionary* sql_;
};
LoadedDictionary* QueryFormsTest::forms_ = nullptr;
LoadedDictionary* QueryFormsTest::medium_ = nullptr;
LoadedDictionary* QueryFormsTest::sql_ = nullptr;

TEST_F(QueryFormsTest, AnAliasOfTheStatementWinsOverAWordOfTheLanguage) {
    Run({
        {Dict::kForms,
         "from $Документ.Счет as Счет ... $Счет.Клиент",
         "select $Счет.Клиент from $Документ.Счет as Счет",
         "select Счет.sp501 from dh500 as Счет",
         {}},
        {Dict::kForms,
         "an alias Журнал over the journal",
         "select $Журнал.Фирма from $Справочник.Номенклатура Журнал",
         "",
         {"1:8: $Журнал.Фирма: нет поля с именем Фирма в sc84"}},
        // The metaname that a table of FROM is named by binds the alias, and is read as what
        // it names, in the block that binds it and in those inside it.
        {Dict::kForms,
         "an alias called after the kind of its table: from $Документ.Счет as Документ",
         "select $Документ.Клиент from $Документ.Счет as Документ "
         "where exists (select 1 from $Документ.Счет д where д.iddoc = Документ.iddoc)",
         "select Документ.sp501 from dh500 as Документ "
         "where exists (select 1 from dh500 д where д.iddoc = Документ.iddoc)",
         {}},
        // Without the alias the word keeps its meaning.
        {Dict::kForms,
         "$Счет.Клиент with no alias Счет",
         "select $Счет.Клиент from dh500",
         "",
         {"1:8: $Счет.Клиент: планы счетов, счета и виды субконто: их хранит конфигурация "
          "(1Cv7.MD), а в словаре их нет"}},
        // One message for one fault: the table FROM names, not again at each use of its alias.
        {Dict::kForms,
         "an unknown table in FROM, its alias used twice",
         "select $т.Клиент, $т.Основание from $Документ.Счёт т",
         "",
         {"1:37: $Документ.Счёт: нет документа с именем Счёт; похожие: Счет (dh500)"}},
        {Dict::kForms,
         "an alias of a code the dictionary lacks, used twice",
         "select $т.Клиент, $т.Основание from dh9 т",
         "",
         {"1:8: $т.Клиент: псевдоним т обозначает таблицу, которой в словаре нет"}},
    });
}

TEST_F(QueryFormsTest, KindsOfObjectsAreTheirNumbers) {
    Run({
        {Dict::kForms,
         "where j.iddocdef = $ВидДокумента.Счет",
         "select * from _1SJOURN j where j.iddocdef = $ВидДокумента.Счет",
         "select * from _1SJOURN j where j.iddocdef = 500",
         {}},
        // 500 is DW in base 36, 84 is 2C: four characters aligned right.
        {Dict::kForms,
         "left(sp502, 4) = $ВидДокумента36.Счет",
         "where left(sp502, 4) = $ВидДокумента36.Счет or sp502 like $ВидСправочника36.Номенклатура",
         "where left(sp502, 4) = '  DW' or sp502 like '  2C'",
         {}},
        {Dict::kForms,
         "$ВидСправочника.Номенклатура",
         "select $ВидСправочника.Номенклатура",
         "select 84",
         {}},
        // The largest number four characters hold, and the first they do not.
        {Dict::kForms,
         "a number of four digits in base 36",
         "select $ВидСправочника36.Большой, $ВидСправочника.Огромный",
         "select '255R', 1679616",
         {}},
        {Dict::kForms,
         "a number too large for four characters",
         "select $ВидСправочника36.Огромный",
         "",
         {"1:8: $ВидСправочника36.Огромный: номер 1679616 не умещается в четыре знака"}},
        {Dict::kMedium,
         "where IDDOCDEF = $ВидДокумента.Приход",
         "select iddoc from 1SJOURN where IDDOCDEF = $ВидДокумента36.Приход",
         "select iddoc from 1SJOURN where IDDOCDEF = '  6B'",
         {}},
        {Dict::kSql,
         "_1SJOURN.IDDOCDEF of an SQL dictionary is a number",
         "select iddoc from _1SJOURN where IDDOCDEF = $ВидДокумента.БыстраяПродажа",
         "select iddoc from _1SJOURN where IDDOCDEF = 4824",
         {}},
    });
}

TEST_F(QueryFormsTest, TheEmptyIdsAreQuotedTexts) {
    Run({
        {Dict::kForms,
         "where sp501 <> $ПустойИД, $ПустойИд",
         "select * from dh500 where sp501 <> $ПустойИД and sp501 <> $ПустойИд",
         "select * from dh500 where sp501 <> '     0   ' and sp501 <> '     0   '",
         {}},
        {Dict::kForms,
         "where sp502 = $ПустойИД13",
         "where sp502 = $ПустойИД13",
         "where sp502 = '   0     0   '",
         {}},
        {Dict::kForms,
         "a name after the empty id",
         "where sp502 = $ПустойИД.Счет",
         "",
         {"1:15: $ПустойИД.Счет: пишите $ПустойИД без имени после точки"}},
    });
}

TEST_F(QueryFormsTest, AMetanameResolvesWhereItStandsAfterADotOrGluedToAName) {
    Run({
        {Dict::kForms,
         "TD_EN.dbo.$Справочник.Фирмы as f",
         "select f.descr from TD_EN.dbo.$Справочник.Номенклатура as f",
         "select f.descr from TD_EN.dbo.sc84 as f",
         {}},
        // The alias of such a table serves $alias.Реквизит.
        {Dict::kForms,
         "an alias of a table named after a schema",
         "select $f.Артикул from dbo.$Справочник.Номенклатура f",
         "select f.sp85 from dbo.sc84 f",
         {}},
        {Dict::kForms,
         "Журнал.$ОбщийРеквизит.Фирма",
         "select Журнал.$ОбщийРеквизит.Фирма from _1SJOURN as Журнал",
         "select Журнал.sp410 from _1SJOURN as Журнал",
         {}},
        {Dict::kForms,
         "Счет.$ОбщийРеквизит.Основание",
         "select Счет.$ОбщийРеквизит.Основание from _1SJOURN Счет",
         "select Счет.sp411 from _1SJOURN Счет",
         {}},
        {Dict::kForms,
         "dbo.GetFullPath_$Справочник.Номенклатура(t.ID, '', 0)",
         "select dbo.GetFullPath_$Справочник.Номенклатура(t.ID, '', 0) from sc84 t",
         "select dbo.GetFullPath_sc84(t.ID, '', 0) from sc84 t",
         {}},
        // A $ before a Latin letter stays part of a T-SQL name; a bracketed name is the
        // query tool's own typed column and stays as written.
        {Dict::kForms,
         "[Ссылка $Справочник.X] and a$b",
         "select t.id as [Ссылка $Справочник.Номенклатура], a$b from sc84 t",
         "select t.id as [Ссылка $Справочник.Номенклатура], a$b from sc84 t",
         {}},
    });
}

TEST_F(QueryFormsTest, ThreePartsNameAFieldOfThatTable) {
    Run({
        {Dict::kForms,
         "$ДокументСтроки.Рейс.Заявка",
         "select $ДокументСтроки.Рейс.Заявка from $ДокументСтроки.Рейс",
         "select sp511 from dt510",
         {}},
        {Dict::kForms,
         "$Справочник.Контрагенты.схГУИдПредприятия",
         "where t.$Справочник.Номенклатура.Артикул = ''",
         "where t.sp85 = ''",
         {}},
        {Dict::kForms,
         "a field the table lacks",
         "select $Документ.Счет.Клиентъ",
         "",
         {"1:8: $Документ.Счет.Клиентъ: нет поля с именем Клиентъ в dh500; похожие: Клиент "
          "(sp501)"}},
        {Dict::kSql,
         "$ДокументСтроки.Имя.Реквизит on a real dictionary",
         "select $ДокументСтроки.БыстраяПродажа.Номенклатура from $ДокументСтроки.БыстраяПродажа",
         "select sp4812 from dt4824",
         {}},
    });
}

TEST_F(QueryFormsTest, CommonAttributesAreFieldsOfTheJournal) {
    Run({
        {Dict::kForms,
         "$ОбщийРеквизит.Фирма",
         "select $ОбщийРеквизит.Фирма from _1SJOURN",
         "select sp410 from _1SJOURN",
         {}},
        // Only what the configuration added: a system field's description is no attribute.
        {Dict::kForms,
         "a description of a system field",
         "select $ОбщийРеквизит.ID_Document, $ОбщийРеквизит.Фирмы from _1SJOURN",
         "",
         {"1:8: $ОбщийРеквизит.ID_Document: нет общего реквизита с именем ID_Document в "
          "\"1sjourn\"",
          "1:36: $ОбщийРеквизит.Фирмы: нет общего реквизита с именем Фирмы в \"1sjourn\"; "
          "похожие: Фирма (sp410)"}},
        {Dict::kSql,
         "a common attribute of the real SQL dictionary",
         "select j.$ОбщийРеквизит.Фирма from _1SJOURN j",
         "select j.sp4056 from _1SJOURN j",
         {}},
        {Dict::kMedium,
         "a dictionary whose journal has no common attribute",
         "select $ОбщийРеквизит.Фирма from 1SJOURN",
         "",
         {"1:8: $ОбщийРеквизит.Фирма: нет общего реквизита с именем Фирма в \"1sjourn\""}},
    });
}

TEST_F(QueryFormsTest, FormsTheDictionaryCannotAnswerSayWhy) {
    const std::string virtualTable =
        "виртуальная таблица регистра: её разворачивает программа, которая выполняет запрос, по "
        "своим данным; из словаря её не написать";
    const std::string function =
        "функция метаязыка: её разворачивает программа, которая выполняет запрос; из словаря "
        "её не написать";
    Run({
        {Dict::kForms,
         "from $РегистрОстатки.ОстаткиТоваров(:Дата, , , Товар) as Ост",
         "select Ост.Товар from $РегистрОстатки.ОстаткиТоваров(:Дата, , , Товар) as Ост",
         "",
         {"1:23: $РегистрОстатки.ОстаткиТоваров: " + virtualTable}},
        {Dict::kForms,
         "$РегистрОбороты, $РегистрОстаткиОбороты",
         "select * from $РегистрОбороты.ОстаткиТоваров(,,День), "
         "$РегистрОстаткиОбороты.ОстаткиТоваров()",
         "",
         {"1:15: $РегистрОбороты.ОстаткиТоваров: " + virtualTable,
          "1:55: $РегистрОстаткиОбороты.ОстаткиТоваров: " + virtualTable}},
        {Dict::kForms,
         "$НачалоПериода(:Дата)",
         "where date >= $НачалоПериода(:Дата)",
         "",
         {"1:15: $НачалоПериода: " + function}},
        {Dict::kForms,
         "$ПоследнееЗначение.Номенклатура.Цена(t.id, :Дата)",
         "select $ПоследнееЗначение.Номенклатура.Цена(t.id, :Дата) from sc84 t",
         "",
         {"1:8: $ПоследнееЗначение.Номенклатура.Цена: периодические реквизиты и их номера: их "
          "хранит конфигурация (1Cv7.MD), а в словаре их нет"}},
        {Dict::kForms,
         "$Перечисление.Пол.Мужской",
         "where sp501 = $Перечисление.Пол.Мужской",
         "",
         {"1:15: $Перечисление.Пол.Мужской: значения перечислений: их хранит конфигурация "
          "(1Cv7.MD), а в словаре их нет"}},
        {Dict::kForms,
         "$Константа.ОсновнаяФирма",
         "where sp501 = $Константа.ОсновнаяФирма",
         "",
         {"1:15: $Константа.ОсновнаяФирма: номера констант: их хранит конфигурация (1Cv7.MD), а "
          "в словаре их нет"}},
        // A metaname where no name can stand is still reported, never left for the server.
        {Dict::kForms,
         "$алиас.*",
         "select $т.* from sc84 т",
         "",
         {"1:8: $т: метаимя стоит там, где его не прочесть"}},
    });
}

TEST_F(QueryFormsTest, FullNamesMatchBeforeTheDescriptionCutShort) {
    Run({
        // Two tables share the cut description; the full name tells them apart, and matches
        // exactly, so nothing is warned about.
        {Dict::kForms,
         "$Документ.РеализацияОтгруженнойПродукции",
         "select $д.Склад from $Документ.РеализацияОтгруженнойПродукции д",
         "select д.sp1820 from dh1819 д",
         {}},
        {Dict::kForms,
         "$Имя.Реквизит by the full name",
         "select $РеализацияОтгруженнойПродукции.Склад",
         "select sp1820",
         {}},
        {Dict::kForms,
         "a name that neither full name holds",
         "select * from $Документ.РеализацияОтгруженнойТары",
         "",
         {"1:15: $Документ.РеализацияОтгруженнойТары: нет документа с именем "
          "РеализацияОтгруженнойТары; похожие: РеализацияОтгруженнойУслуги (dh12767)"}},
        {Dict::kSql,
         "a full name of the real SQL dictionary",
         "select * from $Справочник.ДвиженияДенежныхСредств",
         "select * from sc4264",
         {}},
        {Dict::kMedium,
         "a full name of the real dictionary",
         "select * from $Справочник.ПородыКошекПорядокГрупп",
         "select * from sc331",
         {}},
        // A description the file gives whole on the comment line is cut no more: a longer
        // name that begins with it is another object, one this dictionary lacks.
        {Dict::kMedium,
         "a catalog added after the dictionary was written, named after one it has",
         "select * from $Справочник.ОкрасыКошекИсключенияНовые",
         "",
         {"1:15: $Справочник.ОкрасыКошекИсключенияНовые: нет справочника с именем "
          "ОкрасыКошекИсключенияНовые; похожие: ОкрасыКошекИсключения (sc177), ОкрасыКошек "
          "(sc51)"}},
        {Dict::kMedium,
         "$Имя.Реквизит of such an object",
         "select $ОкрасыКошекИсключенияНовые.ПородаСсылка",
         "",
         {"1:8: $ОкрасыКошекИсключенияНовые.ПородаСсылка: ОкрасыКошекИсключенияНовые — не объект "
          "словаря и не псевдоним таблицы оператора; похожие: ОкрасыКошекИсключения, ОкрасыКошек"}},
    });
}

// Annotating explains what a dictionary knows of the journal's columns: a kind of document
// compared with IDDOCDEF, a kind in a reference's first four characters, a register's flag.
TEST_F(QueryFormsTest, KindsAndRegisterFlagsAreExplained) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"select j.rf600 from 1SJOURN j where j.iddocdef = '  DW'",
         "select j.rf600/*Флаг движений регистра ОстаткиТоваров*/ from 1SJOURN/*Журналы*/ j "
         "where j.iddocdef = '  DW'/*Документ Счет*/"},
        // A list, the other side, a number of no document, a number compared with something
        // else: only the kinds are explained.
        {"where iddocdef in ('  DW', ' 1EJ') or '  DW' = j.IDDOCDEF or x = '  DW'",
         "where iddocdef in ('  DW'/*Документ Счет*/, ' 1EJ'/*Документ "
         "РеализацияОтгруженнойПродукции*/) or '  DW'/*Документ Счет*/ = j.IDDOCDEF or x = '  "
         "DW'"},
        // A reference's first four characters: a document's or a catalog's kind.
        {"where left(sp502, 4) = '  DW' and substring(sp502, 1, 4) <> '  2C' and "
         "left(sp502, 3) = '  DW'",
         "where left(sp502, 4) = '  DW'/*Документ Счет*/ and substring(sp502, 1, 4) <> "
         "'  2C'/*Справочник Номенклатура*/ and left(sp502, 3) = '  DW'"},
        // Only a reference of any kind (13 characters) begins with a kind: not a document's
        // id nor a reference to one catalog (9), qualified or bare; a column the dictionary
        // cannot tell (of a table it lacks, of a subquery) may.
        {"from 1SJOURN j where substring(j.iddoc, 1, 4) = '  2C' or left(iddoc, 4) = '  DW'",
         "from 1SJOURN/*Журналы*/ j where substring(j.iddoc, 1, 4) = '  2C' or left(iddoc, 4) "
         "= '  DW'"},
        {"from dh500 d where left(d.sp501, 4) = '  2C' or left(sp501, 4) = '  DW' or "
         "left(d.sp502, 4) = '  DW'",
         "from dh500/*Документ Счет*/ d where left(d.sp501/*Клиент*/, 4) = '  2C' or "
         "left(sp501/*Клиент*/, 4) = '  DW' or left(d.sp502/*Основание*/, 4) = '  DW'/*Документ "
         "Счет*/"},
        {"from 1SJOURN j where left(j.sp411, 4) = '  2C' or left(j.sp410, 4) = '  2C'",
         "from 1SJOURN/*Журналы*/ j where left(j.sp411/*Основание*/, 4) = '  2C'/*Справочник "
         "Номенклатура*/ or left(j.sp410/*Фирма*/, 4) = '  2C'"},
        {"from #refs t where left(t.ref, 4) = '  DW'",
         "from #refs t where left(t.ref, 4) = '  DW'/*Документ Счет*/"},
        {"from (select sp501 as r from dh500) t where left(t.r, 4) = '  DW'",
         "from (select sp501/*Клиент*/ as r from dh500/*Документ Счет*/) t where left(t.r, 4) = "
         "'  DW'/*Документ Счет*/"},
        // Annotated twice, explained once.
        {"where iddocdef = '  DW'/*Документ Счет*/", "where iddocdef = '  DW'/*Документ Счет*/"},
    };
    const QueryDictionary dictionary(forms_->Tree());
    for (const auto& [query, expected] : cases) {
        const QueryResult result = AnnotateQuery(dictionary, query);
        EXPECT_EQ(result.text, expected) << query;
    }
    if (sql_ == nullptr) GTEST_SKIP() << "no real dictionaries";
    const QueryDictionary real(sql_->Tree());
    EXPECT_EQ(AnnotateQuery(real, "select iddoc from _1SJOURN where iddocdef = 4824").text,
              "select iddoc from _1SJOURN/*Журналы*/ where iddocdef = 4824/*Документ "
              "БыстраяПродажа*/");
}

// A query pasted with the module's string around it is one quoted name to SQL: said once,
// where the string opens, the text left as it is, by both commands. A quoted name that is a
// name (a caption of blanks and words, one word of SQL) is none.
TEST_F(QueryFormsTest, AQueryInsideTheModulesStringIsWarnedAbout) {
    const std::string warning =
        "запрос, похоже, стоит в строке языка модуля (в кавычках \"…\"), и ничего в нём не "
        "прочитано: вставьте запрос без этих кавычек";
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"ТекстЗапроса = \"\n|SELECT $Спр.Артикул\n|FROM $Справочник.Номенклатура AS Спр\n|\";",
         {"1:16: " + warning}},
        {"Текст = \"select sp85 from sc84\";", {"1:9: " + warning}},
        {"Текст = \"$Справочник.Номенклатура\"", {"1:9: " + warning}},
        // Two strings: one warning, at the first.
        {"А = \"select sp85\"; Б = \"from sc84\";", {"1:5: " + warning}},
        // Never closed, the string runs to the end.
        {"Текст = \"\n|select sp85\n|from sc84", {"1:9: " + warning}},
        {"select sp85 as \"Артикул товара\", 1 as \"from\", 2 as \"$\" from sc84", {}},
    };
    const QueryDictionary dictionary(forms_->Tree());
    for (const auto& [query, messages] : cases) {
        for (const bool resolve : {false, true}) {
            const QueryResult result =
                resolve ? ResolveQuery(dictionary, query) : AnnotateQuery(dictionary, query);
            std::vector<std::string> got;
            for (const QueryMessage& m : result.messages) got.push_back(FormatQueryMessage(m));
            if (messages.empty()) {
                for (const std::string& m : got)
                    EXPECT_EQ(m.find("строке языка модуля"), std::string::npos) << query;
                continue;
            }
            EXPECT_EQ(got, messages) << query << (resolve ? " resolved" : " annotated");
            EXPECT_EQ(result.text, query) << query;
            EXPECT_FALSE(result.HasErrors()) << query;
        }
    }
}

// The most common query of all, for a document's header or rows: the header with its rows and
// the journal, by the document's id, under readable aliases.
TEST_F(QueryFormsTest, ADocumentsQueryJoinsItsHeaderRowsAndJournal) {
    const QueryDictionary dictionary(forms_->Tree());
    const QueryDictionary::Table* header = dictionary.FindTable("dh500");
    const QueryDictionary::Table* rowsAlone = dictionary.FindTable("dt510");
    const QueryDictionary::Table* catalog = dictionary.FindTable("sc84");
    ASSERT_TRUE(header != nullptr && rowsAlone != nullptr && catalog != nullptr);
    // The journal's flags of registers stay out; a repeated name is numbered; the kind is the
    // journal's four characters in base 36 in a DBF dictionary.
    EXPECT_EQ(Utf(DocumentSelect(dictionary, *header)),
              "SELECT\n"
              "    jour.iddoc,\n"
              "    jour.sp410 AS \"Фирма\",\n"
              "    jour.sp411 AS \"Основание\",\n"
              "    head.sp501 AS \"Клиент\",\n"
              "    head.sp502 AS \"Основание_2\"\n"
              "FROM \"1sjourn\" AS jour\n"
              "JOIN dh500 AS head ON head.iddoc = jour.iddoc\n"
              "WHERE jour.iddocdef = '  DW'\n"
              "ORDER BY jour.iddoc\n");
    // Rows without their header, and a catalog, have no such query.
    EXPECT_EQ(DocumentSelect(dictionary, *rowsAlone), "");
    EXPECT_EQ(DocumentSelect(dictionary, *catalog), "");
}

// The full name is the comment line's when it is longer than the description and begins with
// it, trimmed; nothing otherwise.
TEST(TableFullName, IsTheCommentLinesNameWhenItHoldsMoreThanTheDescription) {
    const std::string text =
        "D=DDV7120|Склад|\n"
        "#==TABLE no 1      :   Документ РеализацияОтгруженнойПродукции  \r\n"
        "# Name    |Descr                         |Type[A/S/U]|DBTableName|ReUsable\n"
        "T=DH1819  |Документ РеализацияОтгруженной|A          |DH1819     |1\n"
        "#==TABLE no 2      : Справочник Номенклатура\n"
        "T=SC84    |Справочник Номенклатура       |A          |SC84       |1\n"
        "#==TABLE no 3      : Справочник Другое\n"
        "T=SC85    |Справочник ДругоеИмяСправочник|A          |SC85       |1\n"
        "#==TABLE no 4      : Справочник ГруппыSKUТоваровДляОтчетов\n"
        "#==PROCEDURE x\n"
        "T=SC86    |Справочник ГруппыSKUТоваровДл|A          |SC86       |1\n"
        "#==TABLE no 5      : Справочник ВалютыИКурсыВалютЦентрБанка\n"
        "F=SP1     |(P)Поле             |C   |9     |0\n"
        "T=SC87    |Справочник ВалютыИКурсыВалютЦе|A          |SC87       |1\n"
        "#==TABLE no 6      : Справочник ЕдиницыSKUИзмеренияДляОтчетов\n"
        "T=SC88    |Справочник ЕдиницыSKUИзмерения|A          |SC88       |1\n";
    const auto target = test::LoadBytes(Cp(text));
    const DictTree& tree = target->Tree();
    std::vector<std::string> names;
    ForEachInTreeOrder(tree, [&](NodeId node) {
        const auto entry = tree.Entry(node);
        if (entry && entry->Kind == dkTable)
            names.push_back(Utf(TrimControls(entry->Name())) + "=" + Utf(entry->FullName()));
    });
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{
                         "dh1819=Документ РеализацияОтгруженнойПродукции",
                         "sc84=",  // no longer than the description
                         "sc85=",  // shorter, and not its beginning
                         "sc86=",  // another comment line stands between
                         "sc87=",  // a line of another entry stands between
                         "sc88=Справочник ЕдиницыskuИзмеренияДляОтчетов",  // lowered as a value
                     }));
}

TEST(TableFullName, TheRealDictionariesHoldSomeFullNames) {
    // How many tables of each real dictionary have a fuller name in their comment line, as
    // counted from the file by hand.
    const std::vector<std::pair<std::string, std::size_t>> expected = {
        {"medium.dd", 8}, {"sql-excerpt.dds", 8}, {"small-crlf.dd", 0}};
    for (const auto& [name, count] : expected) {
        const std::string path = test::SharedDictionary(name);
        if (path.empty()) GTEST_SKIP() << "no real dictionaries";
        const auto target = test::LoadPath(path);
        const QueryDictionary dictionary(target->Tree());
        std::size_t full = 0;
        for (const QueryDictionary::Table& table : dictionary.Tables()) {
            if (table.fullName.empty()) continue;
            ++full;
            EXPECT_TRUE(table.fullName.starts_with(table.descr)) << Utf(table.fullName);
            EXPECT_GT(table.fullName.size(), table.descr.size());
        }
        EXPECT_EQ(full, count) << name;
    }
}

}  // namespace
}  // namespace orvalen
