// Queries read and written with a configuration: the full identifiers the dictionary cuts,
// enumeration values, the last value of a periodic attribute, what a reference field points to;
// and that what resolves without the configuration resolves the same with it.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "config/config_pairing.h"
#include "configuration_sample.h"
#include "query/query_annotate.h"
#include "query/query_controller.h"
#include "query/query_dictionary.h"
#include "query/query_resolve.h"
#include "test_support.h"

namespace orvalen::test {
namespace {

const char* const kDictionary =
    "D=DDV7120|AccWare Data Dictionary (DDCP=1251RUS)|\r\n"
    "T=1SCONST |Константы                     |A          |1SCONST    |1         \r\n"
    "F=OBJID     |ID obj(0-cons )     |C   |9     |0        \r\n"
    "F=ID        |ID parameter        |C   |4     |0        \r\n"
    "F=DATE      |Fix date            |D   |8     |0        \r\n"
    "F=PARTNO    |no of part          |N   |3     |0        \r\n"
    "F=VALUE     |valume              |C   |23    |0        \r\n"
    "F=DOCID     |ID Document         |C   |9     |0        \r\n"
    "F=TIME      |Time                |C   |6     |0        \r\n"
    "F=ACTNO     |Action No           |N   |6     |0        \r\n"
    "F=LINENO    |LineNo              |N   |4     |0        \r\n"
    "F=TVALUE    |                    |C   |3     |0        \r\n"
    "I=IDD      |              |0     |ID,OBJID,DATE,TIME,DOCID,PARTNO                             "
    "|IDD        \r\n"
    "I=DOC      |              |0     |DOCID,ACTNO,PARTNO                                          "
    "|DOC        \r\n"
    "T=SC20    |Справочник Контрагенты        |A          |SC20       |1         \r\n"
    "F=ID        |ID object           |C   |9     |0        \r\n"
    "F=CODE      |object code         |C   |5     |0        \r\n"
    "F=DESCR     |object description  |C   |40    |0        \r\n"
    "F=SP22      |(P)АдресДоставкиПоУм|C   |60    |0        \r\n"
    "F=SP24      |(P)ОсновнойМенеджерП|C   |9     |0        \r\n"
    "I=IDD       |              |0     |ID                                                         "
    " |IDD        \r\n"
    "T=SC25    |Справочник Сотрудники         |A          |SC25       |1         \r\n"
    "F=ID        |ID object           |C   |9     |0        \r\n"
    "F=DESCR     |object description  |C   |25    |0        \r\n"
    "T=DH13    |Документ ЗаказПокупателяНаПост|A          |DH13       |1         \r\n"
    "F=IDDOC     |ID Document's       |C   |9     |0        \r\n"
    "F=SP19      |(P)Контрагент       |C   |9     |0        \r\n"
    "F=SP18      |(P)ДокументОснование|C   |9     |0        \r\n"
    "T=DT13    |Документ (Мн.ч.) ЗаказПокупате|A          |DT13       |1         \r\n"
    "F=IDDOC     |ID Document's       |C   |9     |0        \r\n"
    "F=LINENO    |LineNo              |N   |4     |0        \r\n"
    "F=SP15      |(P)Количество       |N   |10    |3        \r\n"
    "";

struct Pair {
    std::unique_ptr<RecordingTarget> dictionary = LoadBytes(Cp(kDictionary));
    Configuration config = ParseConfiguration(Cp(kSampleConfiguration));
    ConfigPairing pairing{dictionary->Tree(), config};
    QueryDictionary queries{dictionary->Tree()};
};

// The result's text, or its messages when it has errors.
std::string Resolved(const Pair& pair, const std::string& query, bool configured) {
    const QueryResult r = ResolveQuery(pair.queries, query, configured ? &pair.pairing : nullptr);
    if (!r.HasErrors()) return r.text;
    std::string messages;
    for (const QueryMessage& m : r.messages)
        if (m.error) messages += "error: " + m.text + "\n";
    return messages;
}

TEST(ConfigQuery, ResolvedWithTheConfiguration) {
    const Pair pair;
    struct Case {
        const char* query;
        const char* resolved;  // with the configuration; "error: ..." lines for errors
    } const cases[] = {
        // Identifiers whole, which the dictionary cut.
        {"select $к.АдресДоставкиПоУмолчанию from $Справочник.Контрагенты к",
         "select к.sp22 from sc20 к"},
        {"select * from $Документ.ЗаказПокупателяНаПоставку", "select * from dh13"},
        {"select * from $ДокументСтроки.ЗаказПокупателяНаПоставку", "select * from dt13"},
        {"select $ЗаказПокупателяНаПоставку.ДокументОснованиеЗаказа from dh13",
         "select sp18 from dh13"},
        // Enumeration values by their stored ids: 52 and 51 in base 36.
        {"where x = $Перечисление.СтатусыКонтрагентов.Постоянный", "where x = '    1G   '"},
        {"where x in ($Перечисление.статусыконтрагентов.НОВЫЙ)", "where x in ('    1F   ')"},
        {"where x = $Перечисление.СтатусыКонтрагентов.Удалён",
         "error: $Перечисление.СтатусыКонтрагентов.Удалён: у перечисления СтатусыКонтрагентов "
         "нет значения Удалён\n"},
        {"where x = $Перечисление.Статусы.Новый",
         "error: $Перечисление.Статусы.Новый: в конфигурации нет перечисления с именем Статусы; "
         "похожие: СтатусыКонтрагентов\n"},
        {"where x = $Перечисление.СтатусыКонтрагентов",
         "error: $Перечисление.СтатусыКонтрагентов: пишите $Перечисление.Имя.Значение\n"},
        // The last value of a periodic attribute, the arguments resolved where they stand.
        {"select $ПоследнееЗначение.Контрагенты.СтатусКонтрагента(к.id, :Д) from sc20 к",
         "select (SELECT TOP 1 c_last.value FROM 1sconst c_last WHERE c_last.id = '   N' AND "
         "c_last.objid = (к.id) AND c_last.date <= ( :Д) ORDER BY c_last.date DESC, "
         "c_last.time DESC, c_last.docid DESC) from sc20 к"},
        {"select $ПоследнееЗначение.Контрагенты.СтатусКонтрагента($д.Контрагент, (select "
         "max(date) from x)) from $Документ.ЗаказПокупателяНаПоставку д",
         "select (SELECT TOP 1 c_last.value FROM 1sconst c_last WHERE c_last.id = '   N' AND "
         "c_last.objid = (д.sp19) AND c_last.date <= ( (select max(date) from x)) ORDER BY "
         "c_last.date DESC, c_last.time DESC, c_last.docid DESC) from dh13 д"},
        {"select $ПоследнееЗначение.Контрагенты.АдресДоставкиПоУмолчанию(к.id, :Д) from sc20 к",
         "error: $ПоследнееЗначение.Контрагенты.АдресДоставкиПоУмолчанию: у справочника "
         "Контрагенты нет периодического реквизита АдресДоставкиПоУмолчанию\n"},
        {"select $ПоследнееЗначение.Контрагенты.СтатусКонтрагента(к.id) from sc20 к",
         "error: $ПоследнееЗначение.Контрагенты.СтатусКонтрагента: пишите "
         "$ПоследнееЗначение.Справочник.Реквизит(объект, дата)\n"},
        {"select $ИсторияРеквизита.Контрагенты.СтатусКонтрагента(к.id) from sc20 к",
         "error: $ИсторияРеквизита.Контрагенты.СтатусКонтрагента: периодические реквизиты и их "
         "номера: их хранит конфигурация (1Cv7.MD), а в словаре их нет\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(Resolved(pair, c.query, true), c.resolved);
    }
}

// What the dictionary alone resolves comes out the same with the configuration.
TEST(ConfigQuery, WhatResolvesWithoutItResolvesTheSame) {
    const Pair pair;
    const char* const queries[] = {
        "select $к.ОсновнойМенеджерПоПродажам from $Справочник.Контрагенты к",
        "select $Контрагенты.ОсновнойМенеджерПоПродажам, $ЗаказПокупателяНаПост.Контрагент from "
        "sc20, dh13",
        "select * from $Справочник.Сотрудники where id = $ПустойИД",
        "select $ВидДокумента.ЗаказПокупателяНаПост, $д.Количество from "
        "$ДокументСтроки.ЗаказПокупате д",
    };
    for (const char* query : queries) {
        SCOPED_TRACE(query);
        const QueryResult plain = ResolveQuery(pair.queries, query);
        ASSERT_FALSE(plain.HasErrors()) << Resolved(pair, query, false);
        EXPECT_EQ(Resolved(pair, query, true), plain.text);
    }
    // Without it, the forms that need it say so.
    EXPECT_EQ(Resolved(pair, "where x = $Перечисление.СтатусыКонтрагентов.Новый", false),
              "error: $Перечисление.СтатусыКонтрагентов.Новый: значения перечислений: их хранит "
              "конфигурация (1Cv7.MD), а в словаре их нет\n");
}

TEST(ConfigQuery, AnnotationsSayWhereAReferencePoints) {
    const Pair pair;
    const std::string query = "select д.sp19, д.sp18, sp15, sp22 from dh13 д, dt13, sc20";
    const QueryResult with = AnnotateQuery(pair.queries, query, &pair.pairing);
    EXPECT_EQ(with.text,
              "select д.sp19/*Контрагент → sc20*/, д.sp18/*ДокументОснованиеЗаказа → dh13*/, "
              "sp15/*Количество*/, sp22/*АдресДоставкиПоУмолчанию*/ from dh13/*Документ "
              "ЗаказПокупателяНаПост*/ д, dt13/*Документ (Мн.ч.) ЗаказПокупате*/, sc20/*Справочник "
              "Контрагенты*/");
    // In a query of Windows-1251, which has no arrow, an arrow of its own.
    const QueryResult cp =
        AnnotateQuery(pair.queries, Cp("select д.sp19 from dh13 д"), &pair.pairing);
    EXPECT_EQ(Utf(cp.text),
              "select д.sp19/*Контрагент -> sc20*/ from dh13/*Документ ЗаказПокупателяНаПост*/ д");
    // Annotated twice, once.
    EXPECT_EQ(AnnotateQuery(pair.queries, with.text, &pair.pairing).text, with.text);
}

// "Копировать как запрос" of a reference field joins the table its values are in.
TEST(ConfigQuery, ACopiedReferenceJoinsItsTable) {
    const Pair pair;
    const DictTree& tree = pair.dictionary->Tree();
    const auto node = [&](std::string_view table, std::string_view field) {
        const QueryDictionary::Table* t = pair.queries.FindTable(table);
        return QueryDictionary::FindField(*t, field)->node;
    };
    struct Case {
        const char* table;
        const char* field;
        const char* query;
    } const cases[] = {
        {"dh13", "sp19",
         "SELECT t.sp19 /*Контрагент*/, ref.descr\nFROM dh13 t\nLEFT JOIN sc20 ref ON ref.id = "
         "t.sp19\n"},
        // A document of its own kind: its header whole, by its iddoc.
        {"dh13", "sp18",
         "SELECT t.sp18 /*ДокументОснование*/, ref.*\nFROM dh13 t\nLEFT JOIN dh13 ref ON "
         "ref.iddoc = t.sp18\n"},
        // No reference, or none to a table of the dictionary: the field as without it.
        {"sc20", "sp22", "sc20.sp22 /*АдресДоставкиПоУм*/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        EXPECT_EQ(Utf(CopyAsQuery(pair.queries, tree, node(c.table, c.field), &pair.pairing)),
                  c.query);
    }
    EXPECT_EQ(Utf(CopyAsQuery(pair.queries, tree, node("dh13", "sp19"))),
              "dh13.sp19 /*Контрагент*/");
}

// The real SQL pair: an enumeration's value and a reference of a document's header.
TEST(ConfigQuery, TheRealSqlPair) {
    const std::filesystem::path folder = std::filesystem::path(ORVALEN_SHARED) / "realmd";
    if (!std::filesystem::exists(folder)) GTEST_SKIP() << "no " << folder;
    const auto dictionary = LoadPath((folder / "pair-sql.dds").string());
    const Configuration config = ReadConfigurationFile((folder / "pair-sql.md").string());
    const ConfigPairing pairing(dictionary->Tree(), config);
    const QueryDictionary queries(dictionary->Tree());
    const QueryResult resolved =
        ResolveQuery(queries,
                     "select $д.Контрагент from $Документ.РасхНакл д where $д.Контрагент <> "
                     "$Перечисление.ВидДокумента.РасхНакл",
                     &pairing);
    EXPECT_FALSE(resolved.HasErrors());
    EXPECT_EQ(resolved.text, "select д.sp25 from dh24 д where д.sp25 <> '     T   '");
    EXPECT_EQ(AnnotateQuery(queries, "select sp19 from dh13", &pairing).text,
              "select sp19/*Контрагент → sc20*/ from dh13/*Документ ПрихНакл*/");
}

// A SELECT indexes only the tables it names and joins, and writes what the whole index writes:
// a table alone, a document's header and rows with the journal whose flags are named after
// their registers, the table a reference points to with the configuration.
TEST(ConfigQuery, ASelectIndexesOnlyWhatItJoins) {
    const std::string journal =
        "T=1SJOURN |Журналы                       |A          |1SJOURN    |1         \r\n"
        "F=IDDOC     |ID Document         |C   |9     |0        \r\n"
        "F=DATE      |date                |D   |8     |0        \r\n"
        "F=RF30      |Reg Action Flag     |L   |1     |0        \r\n"
        "F=SP40      |(P)Автор            |C   |9     |0        \r\n"
        "T=RG30    |Регистр Остатки               |A          |RG30       |1         \r\n"
        "F=SP31      |(P)Товар            |C   |9     |0        \r\n"
        // A second table of a name the first keeps.
        "T=SC20    |Справочник Другой             |A          |SC20       |1         \r\n"
        "F=ID        |ID object           |C   |9     |0        \r\n";
    Pair pair;
    pair.dictionary = LoadBytes(Cp(kDictionary + journal));
    const DictTree& tree = pair.dictionary->Tree();
    const ConfigPairing pairing(tree, pair.config);
    const QueryDictionary whole(tree);
    struct Case {
        const char* key;
        bool configured;
        // The codes of the tables held, in tree order: the journal always, and the registers
        // its flags are named after.
        const char* held;
    } const cases[] = {
        {"sc25", false, "1sjourn sc25 rg30"},
        // Both of a name: the first is what a lookup finds.
        {"sc20", false, "1sjourn sc20 sc20 rg30"},
        {"dt13", false, "1sjourn dh13 dt13 rg30"},
        {"dh13.sp19", false, "1sjourn dh13 rg30"},
        // The table the reference points to, and not the other of its name.
        {"dh13.sp19", true, "1sjourn sc20 dh13 rg30"},
        {"dh13.sp18", true, "1sjourn dh13 rg30"},
        {"rg30", false, "1sjourn rg30"},
        {"nosuch.id", false, "1sjourn rg30"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const ConfigPairing* with = c.configured ? &pairing : nullptr;
        const QueryDictionary only = DictionaryForSelect(tree, c.key, with);
        std::string held;
        for (const QueryDictionary::Table& table : only.Tables())
            held.append(held.empty() ? "" : " ").append(table.code);
        EXPECT_EQ(held, c.held);
        const std::string_view key(c.key);
        const std::size_t dot = key.find('.');
        const QueryDictionary::Table* inWhole = whole.FindTable(key.substr(0, dot));
        const QueryDictionary::Table* inOnly = only.FindTable(key.substr(0, dot));
        ASSERT_EQ(inWhole == nullptr, inOnly == nullptr);
        if (inWhole == nullptr) continue;
        NodeId node = inWhole->node;
        if (dot != std::string_view::npos)
            node = QueryDictionary::FindField(*inWhole, key.substr(dot + 1))->node;
        const std::string written = CopyAsQuery(whole, tree, node, with);
        EXPECT_FALSE(written.empty());
        EXPECT_EQ(CopyAsQuery(only, tree, node, with), written);
    }
}

// Annotating reads the tables a query names and those with a field it names, and says what
// the whole index says: of a field of a table not joined, of codes shaped as the dictionary's
// that it does not have.
TEST(ConfigQuery, AnAnnotationIndexesOnlyWhatTheQueryNames) {
    const Pair pair;
    const DictTree& tree = pair.dictionary->Tree();
    struct Case {
        const char* query;
        const char* held;  // the codes of the tables held, in tree order
    } const cases[] = {
        {"select sp22 from sc20", "sc20"},
        // A field of a table the statement does not join: every table that has it is named.
        {"select sp19 from sc25", "sc25 dh13"},
        {"select d.sp19, l.sp15 from dh13 d join dt13 l on l.iddoc = d.iddoc", "dh13 dt13"},
        // Names not shaped as codes hold no table of their own, though every catalog has them.
        {"select descr, id, lineno from sc20", "sc20"},
        {"select c.descr from sc20 c where c.id = id and left(iddoc, 4) = '  2C'", "sc20"},
        // The document and the catalog a literal stands for the kind of.
        {"select id from sc25 where iddocdef = 13 or left(nosuch, 4) = '   K'", "sc20 sc25 dh13"},
        // Shaped as codes of this dictionary, but not of it.
        {"select sp999 from sc999", ""},
        {"select x from y", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        const QueryDictionary only = DictionaryForAnnotate(tree, Cp(c.query));
        std::string held;
        for (const QueryDictionary::Table& table : only.Tables())
            held.append(held.empty() ? "" : " ").append(table.code);
        EXPECT_EQ(held, c.held);
        for (const ConfigPairing* with :
             {static_cast<const ConfigPairing*>(nullptr), &pair.pairing}) {
            const QueryResult whole = AnnotateQuery(pair.queries, Cp(c.query), with);
            const QueryResult alone = AnnotateQuery(only, Cp(c.query), with);
            EXPECT_EQ(alone.text, whole.text);
            ASSERT_EQ(alone.messages.size(), whole.messages.size());
            for (std::size_t k = 0; k < whole.messages.size(); ++k)
                EXPECT_EQ(alone.messages[k].text, whole.messages[k].text);
            ASSERT_EQ(alone.links.size(), whole.links.size());
            for (std::size_t k = 0; k < whole.links.size(); ++k)
                EXPECT_EQ(alone.links[k].node, whole.links[k].node);
        }
    }
}

// Whether a bare column of no table of its statement may hold a kind is the whole dictionary's
// answer, though only the statement's tables are held: a text compared with it is named as a
// kind only where some field of that name is a reference of any kind.
TEST(ConfigQuery, AKindComparedWithAColumnOfNoTableOfItsStatement) {
    const std::unique_ptr<RecordingTarget> dictionary = LoadBytes(
        Cp("D=DDV7120|AccWare Data Dictionary (DDCP=1251RUS)|\r\n"
           "T=SC20    |Справочник Контрагенты        |A          |SC20       |1         \r\n"
           "F=ID        |ID object           |C   |9     |0        \r\n"
           "F=DESCR     |object description  |C   |40    |0        \r\n"
           "T=SC25    |Справочник Сотрудники         |A          |SC25       |1         \r\n"
           "F=ID        |ID object           |C   |9     |0        \r\n"
           "F=ANYREF    |reference           |C   |13    |0        \r\n"
           "T=DH13    |Документ Заказ                |A          |DH13       |1         \r\n"
           "F=IDDOC     |ID Document's       |C   |9     |0        \r\n"));
    const DictTree& tree = dictionary->Tree();
    const QueryDictionary whole(tree);
    struct Case {
        const char* column;
        bool named;  // whether '   K' is named as the kind of sc20
    } const cases[] = {
        {"anyref", true},  // a reference of any kind, of sc25
        {"iddoc", false},  // a document's id holds no kind
        {"nosuch", true},  // of no table: the dictionary cannot tell
        {"ANYREF", true},
    };
    for (const Case& c : cases) {
        const std::string query =
            std::string("select id from sc20 where left(") + c.column + ", 4) = '   K'";
        SCOPED_TRACE(query);
        const QueryDictionary only = DictionaryForAnnotate(tree, query);
        ASSERT_EQ(only.Tables().size(), 1U);
        const QueryResult expected = AnnotateQuery(whole, query, nullptr);
        EXPECT_EQ(expected.text.ends_with("'   K'/*Справочник Контрагенты*/"), c.named);
        EXPECT_EQ(AnnotateQuery(only, query, nullptr).text, expected.text);
    }
}

// Resolving indexes the tables its metanames reach and says what the whole index says: a cut
// description, a full name, an object of several tables, an alias of a table named by its
// code, the configuration's identifiers; an unknown name's candidates come from all tables.
TEST(ConfigQuery, AResolveIndexesOnlyWhatItsNamesReach) {
    const std::string more =
        "T=1SJOURN |Журналы                       |A          |1SJOURN    |1         \r\n"
        "F=IDDOC     |ID Document         |C   |9     |0        \r\n"
        "F=RF30      |Reg Action Flag     |L   |1     |0        \r\n"
        "F=SP40      |(P)Автор            |C   |9     |0        \r\n"
        "T=RG30    |Регистр Остатки               |A          |RG30       |1         \r\n"
        "F=SP31      |(P)Товар            |C   |9     |0        \r\n"
        // An object of two tables, which no flag names.
        "T=RA50    |Регистр (Дв.) Продажи         |A          |RA50       |1         \r\n"
        "F=SP51      |(P)Сумма            |N   |15    |2        \r\n"
        "T=RG50    |Регистр Продажи               |A          |RG50       |1         \r\n"
        "F=SP51      |(P)Сумма            |N   |15    |2        \r\n"
        // The comment line gives the whole name: the description is cut no more.
        "#==TABLE no 40     : Справочник ДвиженияДенежныхСредствПоСчетам\r\n"
        "T=SC40    |Справочник ДвиженияДенежныхСре|A          |SC40       |1         \r\n"
        "F=SP43      |(P)Счет             |C   |9     |0        \r\n"
        // Two cut alike.
        "T=SC41    |Справочник ОченьДлинноеНазвани|A          |SC41       |1         \r\n"
        "T=SC42    |Справочник ОченьДлинноеНазвани|A          |SC42       |1         \r\n";
    Pair pair;
    pair.dictionary = LoadBytes(Cp(kDictionary + more));
    const DictTree& tree = pair.dictionary->Tree();
    const ConfigPairing pairing(tree, pair.config);
    const QueryDictionary whole(tree);
    struct Case {
        const char* query;
        bool configured;
        // The codes of the tables held, in tree order: the journal and the registers its flags
        // are named after always.
        const char* held;
    } const cases[] = {
        {"select * from $Справочник.Контрагенты", false, "1sjourn sc20 rg30"},
        // Cut short: the one description that begins the name, with a warning.
        {"select * from $Документ.ЗаказПокупателяНаПоставку", false, "1sjourn dh13 rg30"},
        // Both the header's and the rows' cut descriptions begin it: the error names both.
        {"select $ЗаказПокупателяНаПоставку.Контрагент", false, "1sjourn dh13 dt13 rg30"},
        {"select * from $Справочник.ОченьДлинноеНазваниеСправочника", false,
         "1sjourn sc41 sc42 rg30"},
        {"select * from $Справочник.ОченьДлинноеНазвани", false, "1sjourn sc41 sc42 rg30"},
        // By the full name, or the description the full name begins with; a longer name is
        // another object, whose error offers the table by its full name.
        {"select $Справочник.ДвиженияДенежныхСредствПоСчетам.Счет", false, "1sjourn sc40 rg30"},
        {"select $ДвиженияДенежныхСредствПоСчетам.Счет", false, "1sjourn sc40 rg30"},
        {"select $Справочник.ДвиженияДенежныхСре", false, "1sjourn sc40 rg30"},
        {"select $Справочник.ДвиженияДенежныхСредствПоСчетамИКассам", false, "1sjourn rg30"},
        // An object of two tables: one field of the same code in both.
        {"select $Продажи.Сумма", false, "1sjourn rg30 ra50 rg50"},
        {"select $Регистр.Продажи, $ВидСправочника36.Сотрудники", false, "1sjourn sc25 rg30 ra50"},
        // The table an alias stands for, named by its code; the common attributes' journal.
        {"select $д.Контрагент, $ОбщийРеквизит.Автор from dh13 д", false, "1sjourn dh13 rg30"},
        // Unknown: the candidates of all tables.
        {"select $Справочник.Контрагент, $Контрагентт.Адрес, $д.Нет from sc99 д", false,
         "1sjourn rg30"},
        // No metaname: nothing to index but the journal.
        {"select sp19 from dh13", false, "1sjourn rg30"},
        // The configuration's identifiers whole: every table of the object.
        {"select * from $Документ.ЗаказПокупателяНаПоставку", true, "1sjourn dh13 dt13 rg30"},
        {"select $к.АдресДоставкиПоУмолчанию from $Справочник.Контрагенты к", true,
         "1sjourn sc20 rg30"},
        {"select $ПоследнееЗначение.Контрагенты.СтатусКонтрагента(к.id, :Д) from sc20 к", true,
         "1sconst 1sjourn rg30"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        const ConfigPairing* with = c.configured ? &pairing : nullptr;
        const std::string query = Cp(c.query);
        const QueryDictionary only = DictionaryForResolve(tree, query, with);
        std::string held;
        for (const QueryDictionary::Table& table : only.Tables())
            held.append(held.empty() ? "" : " ").append(table.code);
        EXPECT_EQ(held, c.held);
        const QueryResult inWhole = ResolveQuery(whole, query, with);
        const QueryResult alone = ResolveQuery(only, query, with);
        EXPECT_EQ(alone.text, inWhole.text);
        std::vector<std::string> wholeMessages;
        std::vector<std::string> aloneMessages;
        for (const QueryMessage& m : inWhole.messages) wholeMessages.push_back(m.text);
        for (const QueryMessage& m : alone.messages) aloneMessages.push_back(m.text);
        EXPECT_EQ(aloneMessages, wholeMessages);
        ASSERT_EQ(alone.links.size(), inWhole.links.size());
        for (std::size_t k = 0; k < inWhole.links.size(); ++k)
            EXPECT_EQ(alone.links[k].node, inWhole.links[k].node);
    }
}

}  // namespace
}  // namespace orvalen::test
