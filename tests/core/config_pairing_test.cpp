// A configuration paired with its dictionary: the real pairs of the shared folder, where every
// configured table and field is found by its number, and a pair made here that does not fit.

#include "config/config_pairing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "test_support.h"

namespace orvalen::test {
namespace {

std::filesystem::path RealFolder() {
    return std::filesystem::path(ORVALEN_SHARED) / "realmd";
}

// The code of a node's entry, trimmed and lowered.
std::string NameOf(const DictTree& tree, NodeId node) {
    return LowerAscii(TrimControls(tree.Entry(node)->Raw(TDDField::Name)));
}

bool Configured(const std::string& table) {
    for (const char* letters : {"sc", "dh", "dt", "ra", "rg"})
        if (table.starts_with(letters) && table.size() > 2 &&
            table.find_first_not_of("0123456789", 2) == std::string::npos)
            return true;
    return false;
}

// The node of "table" or "table.field", kNoNode when there is none.
NodeId NodeOf(const DictTree& tree, std::string_view path) {
    const std::size_t dot = path.find('.');
    for (NodeId node = 0; node < tree.NodeCount(); ++node) {
        if (!tree.HasEntry(node) || tree.EntryKind(node) != dkTable ||
            NameOf(tree, node) != path.substr(0, dot))
            continue;
        if (dot == std::string_view::npos) return node;
        for (NodeId field = node + 1; field < tree.NodeCount(); ++field)
            if (tree.Parent(field) == node && NameOf(tree, field) == path.substr(dot + 1))
                return field;
    }
    return kNoNode;
}

struct RealPair {
    const char* dictionary;
    const char* configuration;
    std::size_t configuredTables;  // sc, dh, dt, ra, rg tables of the dictionary
};

TEST(ConfigPairing, RealPairsFitWhole) {
    if (!std::filesystem::exists(RealFolder())) GTEST_SKIP() << "no " << RealFolder();
    const RealPair pairs[] = {{"pair-dbf.dd", "pair-dbf.md", 0},
                              {"pair-sql.dds", "pair-sql.md", 3}};
    for (const RealPair& p : pairs) {
        SCOPED_TRACE(p.dictionary);
        const auto dictionary = LoadPath((RealFolder() / p.dictionary).string());
        const Configuration config =
            ReadConfigurationFile((RealFolder() / p.configuration).string());
        const DictTree& tree = dictionary->Tree();
        const ConfigPairing pairing(tree, config);
        EXPECT_FALSE(pairing.Mismatches().Any()) << pairing.MismatchText();
        EXPECT_EQ(pairing.MismatchText(), "");
        std::size_t tables = 0, fields = 0;
        for (NodeId node = 0; node < tree.NodeCount(); ++node) {
            if (!tree.HasEntry(node) || tree.EntryKind(node) != dkTable) continue;
            const std::string table = NameOf(tree, node);
            if (!Configured(table) && table != "1sjourn") continue;
            SCOPED_TRACE(table);
            const ConfigPairing::Table* t = pairing.TableOf(node);
            ASSERT_NE(t, nullptr);
            tables += Configured(table) ? 1 : 0;
            if (Configured(table)) {
                ASSERT_NE(t->object, nullptr);
                EXPECT_EQ("sc" + std::to_string(t->object->number), "sc" + table.substr(2));
            }
            for (NodeId field = node + 1; field < tree.NodeCount(); ++field) {
                if (tree.Parent(field) != node || tree.EntryKind(field) != dkField) continue;
                const std::string name = NameOf(tree, field);
                if (!name.starts_with("sp")) continue;
                const ConfigPairing::Field* f = pairing.FieldOf(field);
                ASSERT_NE(f, nullptr) << name;
                EXPECT_EQ("sp" + std::to_string(f->attribute->number), name);
                ++fields;
            }
        }
        EXPECT_EQ(tables, p.configuredTables);
        EXPECT_EQ(fields, p.configuredTables == 0 ? 0u : 2u);
    }
}

// What the window and the tools show of chosen nodes of the SQL pair.
TEST(ConfigPairing, NamesTypesAndTargetsOfTheSqlPair) {
    if (!std::filesystem::exists(RealFolder())) GTEST_SKIP() << "no " << RealFolder();
    const auto dictionary = LoadPath((RealFolder() / "pair-sql.dds").string());
    const Configuration config = ReadConfigurationFile((RealFolder() / "pair-sql.md").string());
    const DictTree& tree = dictionary->Tree();
    const ConfigPairing pairing(tree, config);
    struct Case {
        const char* path;
        const char* identifier;  // of the object or attribute
        const char* type;
        const char* target;  // the table a reference points to, "" for none
    } const cases[] = {
        {"sc20", "Контрагенты", "Справочник.Контрагенты", ""},
        {"dh13", "ПрихНакл", "Документ.ПрихНакл", ""},
        {"dh24", "РасхНакл", "Документ.РасхНакл", ""},
        {"dh13.sp19", "Контрагент", "Справочник.Контрагенты (sc20)", "sc20"},
        {"dh24.sp25", "Контрагент", "Справочник.Контрагенты (sc20)", "sc20"},
        {"sc20.descr", "", "", ""},
        {"1sconst", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const NodeId node = NodeOf(tree, c.path);
        ASSERT_NE(node, kNoNode);
        const ConfigPairing::Table* t = pairing.TableOf(node);
        const ConfigPairing::Field* f = pairing.FieldOf(node);
        const MdNamed* named = t != nullptr ? t->object : f != nullptr ? f->attribute : nullptr;
        EXPECT_EQ(named == nullptr ? "" : Utf(named->identifier), c.identifier);
        EXPECT_EQ(Utf(pairing.TypeOf(node)), c.type);
        const NodeId target = pairing.ReferenceTarget(node);
        EXPECT_EQ(target == kNoNode ? "" : NameOf(tree, target), c.target);
        // The pair's descriptions are whole: nothing replaces them.
        EXPECT_FALSE(pairing.FullDescription(node, tree.Entry(node)->Raw(TDDEntry::kDescrSlot)));
    }
}

// A configuration and a dictionary that do not fit: a table and fields only the dictionary
// has, tables and a field only the configuration needs, and a description cut short.
const char* const kConfig = R"({
{"MainDataContDef","40","10011","7120"},
{"SbCnts",
{"20","Клиенты","","","0","5","2","2","2","40","1","0","1","21","21","0","1","1",
{"Params",
{"22","АдресДоставкиПоУмолчанию","Куда везти","","S","60","0","0","0","0","0","1","0","0","1","0","0"},
{"23","Статус","","","E","0","0","50","0","0","1","1","0","0","1","0","0"},
{"24","Менеджер","","","B","0","0","25","0","0","0","1","0","0","1","0","0"}}},
{"25","Сотрудники","","","0","4","1","2","2","25","1","0","1","26","26","0","1","1"}},
{"Documents",
{"13","ЗаказПокупателяНаПоставку","","","5","0","2","2","18","-1","1","0","1","0","0",
{"Head Fields",
{"19","Клиент","","","B","0","0","20","0","0"},
{"18","ОснованиеДокумента","","","O","0","0","13","0","0"}},
{"Table Fields",
{"15","Количество","","","N","10","3","0","0","0","1"}}}},
{"Registers",
{"60","Остатки","","","0"," ","1","1",
{"Props",
{"61","Клиент","","","B","0","0","20","0","0","1","0"}}}},
{"EnumList",
{"50","Статусы","","",
{"EnumVal",
{"51","Новый","","",""}}}}})";

const char* const kDictionary =
    "D=DDV7120|AccWare Data Dictionary (DDCP=1251RUS)|\r\n"
    "T=SC20    |Справочник Клиенты            |A          |SC20       |1         \r\n"
    "F=ID        |ID object           |C   |9     |0        \r\n"
    "F=SP22      |(P)АдресДоставкиПоУм|C   |60    |0        \r\n"
    "F=SP24      |(P)Менеджер         |C   |9     |0        \r\n"
    "F=SP99      |(P)Лишний           |C   |9     |0        \r\n"
    "F=SP19      |(P)Клиент           |C   |9     |0        \r\n"
    "T=SC77    |Справочник Старый             |A          |SC77       |1         \r\n"
    "T=DH13    |Документ ЗаказПокупателяНаПост|A          |DH13       |1         \r\n"
    "F=IDDOC     |ID Document's       |C   |9     |0        \r\n"
    "F=SP19      |(P)Клиент           |C   |9     |0        \r\n"
    "F=SP18      |(P)ОснованиеДокумен |C   |9     |0        \r\n"
    "T=RA60    |Регистр Остатки               |A          |RA60       |1         \r\n"
    "F=SP61      |(P)Клиент           |C   |9     |0        \r\n";

TEST(ConfigPairing, WhatDoesNotFitIsCounted) {
    const auto dictionary = LoadBytes(Cp(kDictionary));
    const Configuration config = ParseConfiguration(Cp(kConfig));
    const DictTree& tree = dictionary->Tree();
    const ConfigPairing pairing(tree, config);
    const ConfigPairing::Mismatch& m = pairing.Mismatches();
    EXPECT_EQ(m.dictionaryTables, 1u);  // sc77
    EXPECT_EQ(m.dictionaryFields, 2u);  // sc20.sp99, sc20.sp19 (a document's)
    EXPECT_EQ(m.configTables, 3u);      // sc25, dt13, rg60
    EXPECT_EQ(m.configFields, 0u);      // sc20.sp23 is periodic: no field of sc20
    EXPECT_EQ(pairing.MismatchText(),
              "Конфигурация не совпадает со словарём: в конфигурации нет таблиц словаря: 1, "
              "полей: 2; в словаре нет таблиц конфигурации: 3, полей: 0");
    EXPECT_EQ(pairing.TableOf(NodeOf(tree, "sc77")), nullptr);
    EXPECT_EQ(pairing.FieldOf(NodeOf(tree, "sc20.sp19")), nullptr);
    EXPECT_NE(pairing.FieldOf(NodeOf(tree, "dh13.sp19")), nullptr);

    // Descriptions the dictionary cut at its bound are given whole, with the synonym; the
    // others stay as they are.
    struct Case {
        const char* path;
        const char* full;  // "" for none
        const char* type;
        const char* target;
    } const cases[] = {
        {"sc20.sp22", "(P)АдресДоставкиПоУмолчанию — Куда везти", "Строка(60)", ""},
        {"sc20.sp24", "", "Справочник.Сотрудники (sc25)", ""},  // no table sc25 to go to
        {"dh13", "Документ ЗаказПокупателяНаПоставку", "Документ.ЗаказПокупателяНаПоставку", ""},
        {"dh13.sp18", "", "Документ.ЗаказПокупателяНаПоставку (dh13)", "dh13"},
        {"dh13.sp19", "", "Справочник.Клиенты (sc20)", "sc20"},
        {"ra60.sp61", "", "Справочник.Клиенты (sc20)", "sc20"},
        {"sc20", "", "Справочник.Клиенты", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const NodeId node = NodeOf(tree, c.path);
        ASSERT_NE(node, kNoNode);
        const auto full =
            pairing.FullDescription(node, tree.Entry(node)->Raw(TDDEntry::kDescrSlot));
        EXPECT_EQ(full ? Utf(*full) : "", c.full);
        EXPECT_EQ(Utf(pairing.TypeOf(node)), c.type);
        const NodeId target = pairing.ReferenceTarget(node);
        EXPECT_EQ(target == kNoNode ? "" : NameOf(tree, target), c.target);
    }
}

}  // namespace
}  // namespace orvalen::test
