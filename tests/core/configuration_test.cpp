// The configuration's metadata: its text read into objects, the errors of a damaged or foreign
// file, and the real configurations of the shared folder.

#include "config/configuration.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "compound_file_builder.h"
#include "test_support.h"

namespace orvalen::test {
namespace {

// A configuration of every kind of object, written as the configurator writes one (CR LF after
// each list's opening), with a list the reader does not know and a doubled quote.
const char* const kText = R"({
{"MainDataContDef","40","10011","7120"},
{"TaskItem",
{"1","Задача","","","","1","0","0","1","0"}},
{"GenJrnlFldDef",
{"151","Комментарий","Произвольный комментарий","","S","0","0","0","0","0","0"}},
{"DocSelRefObj",
{"30","Клиенты","","","0","B","20",
{"Refers",
{"19"},
{"41"}}}},
{"Consts",
{"33","СтавкаНДС","Ставка ""НДС""","для счетов","N","5","2","0","0","0","1"}},
{"SbCnts",
{"20","Клиенты","","","0","5","2","2","2","40","1","0","1","21","21","0","1","1",
{"Params",
{"22","АдресДоставкиПоУмолчанию","Адрес","","S","60","0","0","0","0","0","1","0","0","1","0","0"},
{"23","Статус","","","E","0","0","50","0","0","1","1","0","0","1","0","0"},
{"24","Менеджер","","","B","0","0","25","0","0","1","1","0","0","1","1","0"}},
{"Form",
{"21","ФормаСписка","",""}}},
{"25","Сотрудники","","","20","4","1","2","2","25","1","0","1","26","26","0","1","1",
{"Params"},
{"Form"}}},
{"Registers",
{"60","Остатки","","","0"," ","1","1",
{"Props",
{"61","Клиент","","","B","0","0","20","0","0","1","0"}},
{"Figures",
{"62","Сумма","","","N","15","2","0","0","0"}},
{"Flds",
{"63","Основание","","","O","0","0","13","0","0"}}}},
{"Documents",
{"13","Заказ","Заказ клиента","","5","0","2","2","18","-1","1","0","1","0","0",
{"12","","","",
{"Refers"}},"1","1","1","1","0","1",
{"Head Fields",
{"19","Клиент","","","B","0","0","20","0","0"},
{"14","ДатаОтгрузки","","","D","0","0","0","0","0"}},
{"Table Fields",
{"15","Количество","","","N","10","3","0","0","0","1"},
{"16","Вид","","","U","0","0","0","0","0","0"},
{"17","ЛюбойСправочник","","","B","0","0","0","0","0","0"}}}},
{"Journalisters",
{"18","Заказы","","","-1","1","16","16","1",
{"0","","","",
{"Refers"}},
{"JournalFld",
{"40","Клиент","","",
{"Refers",
{"19"}}}},
{"Form"}}},
{"EnumList",
{"50","Статусы","","",
{"EnumVal",
{"51","Новый","","","Новый клиент"},
{"52","Старый","","",""}}}},
{"CJ",
{"70","Зарплата","","",{"Deeper",{"71"}}}},
{"CRC","1"}})";

TEST(Configuration, ObjectsOfEveryKind) {
    const Configuration c = ParseConfiguration(Cp(kText));
    ASSERT_EQ(c.catalogs.size(), 2u);
    const MdCatalog& clients = c.catalogs[0];
    EXPECT_EQ(clients.number, 20);
    EXPECT_EQ(Utf(clients.identifier), "Клиенты");
    EXPECT_EQ(clients.codeLength, 5);
    EXPECT_EQ(clients.descrLength, 40);
    EXPECT_EQ(c.catalogs[1].owner, 20);
    ASSERT_EQ(clients.attributes.size(), 3u);
    EXPECT_EQ(Utf(clients.attributes[0].identifier), "АдресДоставкиПоУмолчанию");
    EXPECT_EQ(Utf(clients.attributes[0].synonym), "Адрес");
    EXPECT_FALSE(clients.attributes[0].periodic);
    EXPECT_TRUE(clients.attributes[1].periodic);
    EXPECT_TRUE(clients.attributes[2].periodic);

    ASSERT_EQ(c.constants.size(), 1u);
    EXPECT_EQ(Utf(c.constants[0].synonym), "Ставка \"НДС\"");
    EXPECT_EQ(Utf(c.constants[0].comment), "для счетов");
    ASSERT_EQ(c.commonAttributes.size(), 1u);
    EXPECT_EQ(c.commonAttributes[0].number, 151);
    ASSERT_EQ(c.selections.size(), 1u);
    EXPECT_EQ(c.selections[0].refers, (std::vector<int>{19, 41}));
    EXPECT_EQ(c.selections[0].type.target, 20);

    ASSERT_EQ(c.documents.size(), 1u);
    const MdDocument& order = c.documents[0];
    EXPECT_EQ(order.journal, 18);
    EXPECT_EQ(order.numberLength, 5);
    EXPECT_EQ(order.header.size(), 2u);
    EXPECT_EQ(order.table.size(), 3u);
    ASSERT_EQ(c.registers.size(), 1u);
    EXPECT_EQ(c.registers[0].dimensions.size(), 1u);
    EXPECT_EQ(c.registers[0].resources.size(), 1u);
    EXPECT_EQ(c.registers[0].attributes.size(), 1u);
    ASSERT_EQ(c.journals.size(), 1u);
    ASSERT_EQ(c.journals[0].columns.size(), 1u);
    EXPECT_EQ(c.journals[0].columns[0].refers, std::vector<int>{19});
    ASSERT_EQ(c.enums.size(), 1u);
    ASSERT_EQ(c.enums[0].values.size(), 2u);
    EXPECT_EQ(Utf(c.enums[0].values[0].presentation), "Новый клиент");
    // What the reader does not know is passed over, named.
    EXPECT_EQ(c.skipped, (std::vector<std::string>{"TaskItem", "CJ", "CRC"}));
}

// Each number found again as what it is, with its owner, and its type in words.
TEST(Configuration, NumbersAndTypes) {
    const Configuration c = ParseConfiguration(Cp(kText));
    using K = Configuration::Kind;
    struct Case {
        int number;
        K kind;
        const char* owner;  // the owner's identifier, "" for none
        const char* type;   // the type in words, "" for an object without one
    } const cases[] = {
        {20, K::kCatalog, "", ""},
        {22, K::kCatalogAttribute, "Клиенты", "Строка(60)"},
        {23, K::kCatalogAttribute, "Клиенты", "Перечисление.Статусы"},
        {24, K::kCatalogAttribute, "Клиенты", "Справочник.Сотрудники"},
        {33, K::kConstant, "", "Число(5.2)"},
        {151, K::kCommonAttribute, "", "Строка"},
        {13, K::kDocument, "", ""},
        {19, K::kHeaderAttribute, "Заказ", "Справочник.Клиенты"},
        {14, K::kHeaderAttribute, "Заказ", "Дата"},
        {15, K::kTableAttribute, "Заказ", "Число(10.3)"},
        {16, K::kTableAttribute, "Заказ", "Неопределенный"},
        {17, K::kTableAttribute, "Заказ", "Справочник"},
        {60, K::kRegister, "", ""},
        {61, K::kDimension, "Остатки", "Справочник.Клиенты"},
        {62, K::kResource, "Остатки", "Число(15.2)"},
        {63, K::kRegisterAttribute, "Остатки", "Документ.Заказ"},
        {18, K::kJournal, "", ""},
        {40, K::kJournalColumn, "Заказы", ""},
        {50, K::kEnum, "", ""},
        {52, K::kEnumValue, "Статусы", ""},
        {30, K::kSelection, "", ""},
        {70, K::kNone, "", ""},  // of a list passed over
        {99, K::kNone, "", ""},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.number);
        const Configuration::Found f = c.Find(t.number);
        EXPECT_EQ(f.kind, t.kind);
        if (t.kind == K::kNone) {
            EXPECT_EQ(f.object, nullptr);
            continue;
        }
        ASSERT_NE(f.object, nullptr);
        EXPECT_EQ(f.object->number, t.number);
        EXPECT_EQ(f.owner == nullptr ? "" : Utf(f.owner->identifier), t.owner);
        const MdAttribute* a = c.Attribute(t.number);
        EXPECT_EQ(a == nullptr ? "" : Utf(TypeInWords(c, a->type)), t.type);
    }
    EXPECT_EQ(TableCode(K::kCatalog, 20), "sc20");
    EXPECT_EQ(TableCode(K::kDocument, 13), "dh13");
    EXPECT_EQ(TableCode(K::kEnum, 50), "");
}

std::string Prefixed(std::string_view text) {
    std::string out;
    if (text.size() < 0xFF) {
        out += static_cast<char>(text.size());
    } else if (text.size() < 0xFFFE) {
        out += '\xFF';
        out += static_cast<char>(text.size() & 0xFF);
        out += static_cast<char>(text.size() >> 8);
    } else {
        out += "\xFF\xFF\xFF";
        for (int i = 0; i < 4; ++i) out += static_cast<char>((text.size() >> (8 * i)) & 0xFF);
    }
    return out + std::string(text);
}

TEST(Configuration, LengthBeforeTheText) {
    const std::string shortText = Cp(R"({{"MainDataContDef","1"}})");
    const std::string longText = Cp(kText);
    std::string hugeTextBuilt = longText;
    hugeTextBuilt.insert(hugeTextBuilt.size() - 1,
                         ",\r\n{\"Pad\",\"" + std::string(70000, 'x') + "\"}");
    const std::string hugeText = hugeTextBuilt;
    for (const std::string* text : {&shortText, &longText, &hugeText}) {
        const std::string stream = Prefixed(*text);
        EXPECT_EQ(MetadataTextOfStream(stream), *text);
        // Bytes after the text are not its.
        EXPECT_EQ(MetadataTextOfStream(stream + std::string(5, '\0')), *text);
        EXPECT_THROW(MetadataTextOfStream(stream.substr(0, stream.size() - 1)), NotAConfiguration);
    }
    EXPECT_THROW(MetadataTextOfStream(""), NotAConfiguration);
    EXPECT_THROW(MetadataTextOfStream("\xFF\x01"), NotAConfiguration);
}

TEST(Configuration, MalformedTextsAreNoConfiguration) {
    struct Case {
        const char* text;
        const char* message;
    } const cases[] = {
        {"", "the metadata text is malformed at byte 0"},
        {"{", "the metadata text is malformed at byte 1"},
        {R"({{"MainDataContDef"})", "the metadata text is malformed at byte 20"},
        {R"({{"MainDataContDef"}}})", "the metadata text is malformed at byte 21"},
        {R"({{"MainDataContDef","1}})", "the metadata text is malformed at byte 24"},
        {R"({{"MainDataContDef",}})", "the metadata text is malformed at byte 20"},
        {R"({{"MainDataContDef" "1"}})", "the metadata text is malformed at byte 20"},
        {R"({{"MainDataContDef"},x})", "the metadata text is malformed at byte 21"},
        {R"({{"MainDataContDef"}}{})", "the metadata text is malformed at byte 21"},
        {R"({{"SbCnts"}})", "the metadata text does not begin with its description"},
        {R"({"MainDataContDef"})", "the metadata text does not begin with its description"},
        {"{}", "the metadata text does not begin with its description"},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.text);
        try {
            (void)ParseConfiguration(t.text);
            ADD_FAILURE() << "read as a configuration";
        } catch (const NotAConfiguration& e) {
            EXPECT_EQ(e.what(), std::string("Not a configuration: ") + t.message);
        }
    }
    // Nesting past any configuration's depth is refused before it costs the stack.
    const std::string deep = R"({{"MainDataContDef"},)" + std::string(100000, '{');
    EXPECT_THROW((void)ParseConfiguration(deep), NotAConfiguration);
    // Blanks, line breaks and trailing zero bytes between values are no part of them.
    EXPECT_NO_THROW(
        (void)ParseConfiguration(std::string(" {\r\n{ \"MainDataContDef\" } }\0\0", 28)));
}

TEST(Configuration, FilesThatAreNoConfiguration) {
    const std::string text = Prefixed(Cp(kText));
    const BuiltCompoundFile good = BuildCompoundFile({{"Metadata/Main MetaData Stream", text}});
    EXPECT_EQ(ReadConfiguration(good.bytes).catalogs.size(), 2u);

    BuiltCompoundFile looped = good;
    const auto& chain = looped.chains["Metadata/Main MetaData Stream"];
    looped.SetMiniNext(chain[2], chain[0]);
    struct Case {
        const char* name;
        std::string bytes;
        const char* message;
    } const cases[] = {
        {"a document of a word processor",
         BuildCompoundFile({{"WordDocument", std::string(5000, 'w')}, {"1Table", "t"}}).bytes,
         "it holds no metadata stream"},
        {"the stream outside its storage",
         BuildCompoundFile({{"Main MetaData Stream", text}}).bytes, "it holds no metadata stream"},
        {"another stream's text",
         BuildCompoundFile({{"Metadata/Main MetaData Stream", Prefixed("<xml/>")}}).bytes,
         "the metadata text is malformed at byte 0"},
        {"a metadata stream looped", looped.bytes,
         "the stream \"Main MetaData Stream\" runs in a loop"},
        {"a truncated file", good.bytes.substr(0, 1000),
         "a sector of the allocation table is out of the file"},
        {"a text file", kText, "not a compound file"},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        try {
            (void)ReadConfiguration(t.bytes);
            ADD_FAILURE() << "read as a configuration";
        } catch (const NotAConfiguration& e) {
            EXPECT_EQ(e.what(), std::string("Not a configuration: ") + t.message);
        }
    }
}

std::filesystem::path RealFolder() {
    return std::filesystem::path(ORVALEN_SHARED) / "realmd";
}

// The real configurations: how many objects of each kind each has, and a table of the names
// and types of chosen numbers, as the configurator shows them.
TEST(Configuration, RealConfigurations) {
    if (!std::filesystem::exists(RealFolder())) GTEST_SKIP() << "no " << RealFolder();
    const Configuration dbf = ReadConfigurationFile((RealFolder() / "pair-dbf.md").string());
    const Configuration sql = ReadConfigurationFile((RealFolder() / "pair-sql.md").string());
    const Configuration svodka = ReadConfigurationFile((RealFolder() / "svodka.md").string());
    struct Counts {
        const Configuration* c;
        std::size_t catalogs, documents, registers, journals, enums, constants, common;
    } const counts[] = {
        {&dbf, 0, 1, 0, 1, 0, 0, 0},
        {&sql, 1, 2, 0, 1, 1, 1, 0},
        {&svodka, 8, 1, 1, 1, 0, 1, 11},
    };
    for (const Counts& n : counts) {
        EXPECT_EQ(n.c->catalogs.size(), n.catalogs);
        EXPECT_EQ(n.c->documents.size(), n.documents);
        EXPECT_EQ(n.c->registers.size(), n.registers);
        EXPECT_EQ(n.c->journals.size(), n.journals);
        EXPECT_EQ(n.c->enums.size(), n.enums);
        EXPECT_EQ(n.c->constants.size(), n.constants);
        EXPECT_EQ(n.c->commonAttributes.size(), n.common);
    }
    struct Case {
        const Configuration* c;
        int number;
        const char* identifier;
        const char* owner;
        const char* type;
        bool periodic;
    } const cases[] = {
        {&sql, 20, "Контрагенты", "", "", false},
        {&sql, 19, "Контрагент", "ПрихНакл", "Справочник.Контрагенты", false},
        {&sql, 25, "Контрагент", "РасхНакл", "Справочник.Контрагенты", false},
        {&sql, 31, "новый1", "", "Строка(10)", false},
        {&sql, 28, "ПрихНакл", "ВидДокумента", "", false},
        {&sql, 22, "Контрагент", "Склад", "", false},
        {&dbf, 12, "Новый1", "", "", false},
        {&svodka, 113, "Email", "Районы", "Справочник.EMail", false},
        {&svodka, 114, "Руководитель", "Районы", "Справочник.Сотрудники", true},
        {&svodka, 108, "Должность", "Сотрудники", "Строка(60)", true},
        {&svodka, 336, "п2", "ТипСводки", "Строка(25)", false},
        {&svodka, 333, "ЧислоКол", "", "Число(2)", false},
        {&svodka, 244, "Район", "Сводка", "Справочник.Районы", false},
        {&svodka, 247, "к1", "Сводка", "Число(10.2)", false},
        {&svodka, 135, "Хозяйство", "Сводка", "Справочник.Хозяйства", false},
        {&svodka, 151, "Комментарий", "", "Строка", false},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.number);
        const Configuration::Found f = t.c->Find(t.number);
        ASSERT_NE(f.object, nullptr);
        EXPECT_EQ(Utf(f.object->identifier), t.identifier);
        EXPECT_EQ(f.owner == nullptr ? "" : Utf(f.owner->identifier), t.owner);
        const MdAttribute* a = t.c->Attribute(t.number);
        EXPECT_EQ(a == nullptr ? "" : Utf(TypeInWords(*t.c, a->type)), t.type);
        EXPECT_EQ(a != nullptr && a->periodic, t.periodic);
    }
    EXPECT_EQ(Utf(svodka.constants[0].synonym), "Максимальное число колонок");
    EXPECT_EQ(svodka.catalogs[6].owner, 0);
    EXPECT_EQ(Utf(svodka.Find(svodka.catalogs[7].owner).object->identifier), "ТипСводки");
}

}  // namespace
}  // namespace orvalen::test
