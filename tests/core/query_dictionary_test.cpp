// The query index of a dictionary whose tables are not as tidy as the platform writes them: an
// index before the fields it is over, a code twice in a table, a table of indexes alone, a code
// with a capital Cyrillic letter; what it finds must not depend on how it stores it.

#include "query/query_dictionary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "find/dd_find.h"
#include "test_support.h"

namespace orvalen::test {
namespace {

const char* const kUntidy =
    "D=DDV7120|AccWare Data Dictionary (DDCP=1251RUS)|\r\n"
    "T=SC10    |Справочник Товары             |A          |SC10       |1         \r\n"
    "F=ID        |ID object           |C   |9     |0        \r\n"
    "F=SP1       |(P)Цена             |N   |10    |2        \r\n"
    "I=VI1       |              |0     |SP1,SP3(UPPER),ID                                   |VI1 "
    "\r\n"
    "F=SP2       |(P)Цена             |N   |10    |2        \r\n"
    "F=SP1       |(P)Другая           |C   |5     |0        \r\n"
    "F=SP3       |(P)Количество       |N   |10    |3        \r\n"
    "F=SPЖ1      |(P)Вес              |N   |10    |3        \r\n"
    "T=SC20    |Справочник Пустой             |A          |SC20       |1         \r\n"
    "I=IDD       |              |0     |ID                                                  |IDD "
    "\r\n"
    "T=SC30    |Справочник Склады             |A          |SC30       |1         \r\n"
    "F=ID        |ID object           |C   |9     |0        \r\n"
    "F=SP1       |(P)Адрес            |C   |40    |0        \r\n";

std::string Codes(std::span<const QueryDictionary::Member> members) {
    std::string codes;
    for (const QueryDictionary::Member& m : members)
        codes.append(codes.empty() ? "" : " ").append(m.code);
    return codes;
}

TEST(QueryIndex, UntidyTablesAreFoundAsTheFileGivesThem) {
    const auto loaded = LoadBytes(Cp(kUntidy));
    const QueryDictionary whole(loaded->Tree());
    const QueryDictionary::Table* goods = whole.FindTable("sc10");
    ASSERT_NE(goods, nullptr);
    // The fields in the file's order, the index after them.
    EXPECT_EQ(Codes(goods->fields), Cp("id sp1 sp2 sp1 sp3 spЖ1"));
    EXPECT_EQ(Codes(goods->indexes), "vi1");
    struct Case {
        const char* key;    // folded
        const char* descr;  // of the field found, or "" for none
    } const fields[] = {
        {"sp1", "Цена"},                         // the first of a code twice
        {"sp3", "Количество"}, {"spж1", "Вес"},  // folded as the key
        {"SP3", ""},                             // a key is folded by who asks
        {"sp4", ""},
    };
    for (const Case& c : fields) {
        SCOPED_TRACE(c.key);
        const QueryDictionary::Member* field = QueryDictionary::FindField(*goods, Cp(c.key));
        EXPECT_EQ(field == nullptr ? "" : Utf(field->descr), c.descr);
    }
    // An index reads as the fields it is over that came before it in the file.
    const QueryDictionary::Member* index = QueryDictionary::FindIndex(*goods, "vi1");
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(Utf(index->descr), "Цена, sp3, id");
    // Fields of one description, in their order.
    const auto described = QueryDictionary::FieldsDescribed(*goods, FoldCp1251(Cp("Цена")));
    EXPECT_EQ(std::vector<std::uint32_t>(described.begin(), described.end()),
              (std::vector<std::uint32_t>{1, 2}));
    EXPECT_TRUE(QueryDictionary::FieldsDescribed(*goods, FoldCp1251(Cp("Масса"))).empty());
    // A table of indexes alone.
    const QueryDictionary::Table* empty = whole.FindTable("sc20");
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->fields.empty());
    EXPECT_NE(QueryDictionary::FindIndex(*empty, "idd"), nullptr);
    EXPECT_EQ(QueryDictionary::FindField(*empty, "id"), nullptr);
    // The tables of a code, each once, in the file's order.
    std::string owners;
    for (const std::uint32_t t : whole.FieldOwners("sp1"))
        owners.append(owners.empty() ? "" : " ").append(whole.Tables()[t].code);
    EXPECT_EQ(owners, "sc10 sc30");
    EXPECT_TRUE(whole.FieldOwners("sp9").empty());
}

// What the index hands out stays where it is when the index moves.
TEST(QueryIndex, AMovedIndexKeepsWhatItHandedOut) {
    const auto loaded = LoadBytes(Cp(kUntidy));
    QueryDictionary first(loaded->Tree());
    const QueryDictionary::Table* before = first.FindTable("sc30");
    ASSERT_NE(before, nullptr);
    const std::string_view descr = before->fields[1].descr;
    std::vector<QueryDictionary> moved;
    moved.push_back(std::move(first));
    const QueryDictionary::Table* after = moved.front().FindTable("sc30");
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->fields[1].descr.data(), descr.data());
    EXPECT_EQ(Utf(descr), "Адрес");
    EXPECT_EQ(QueryDictionary::FindField(*after, "sp1"), &after->fields[1]);
}

TEST(QueryTableList, ManyTablesListedInTreeOrderAsOneWalkListsThem) {
    // More tables than one stretch of the list's reading holds: a prefix first met far on, one
    // early, and two tables whose description of 30 characters may have been cut, one near each
    // end.
    constexpr int kTables = 10000;
    const std::string cut = "catalog of a described kind xy";  // 30 characters
    std::string text = "D=DDV7120|x|\r\n";
    for (int k = 1; k <= kTables; ++k) {
        std::string code = "SC" + std::to_string(k);
        if (k == 7000) code = "DH" + std::to_string(k);
        if (k == 5) code = "RG" + std::to_string(k);
        const std::string descr =
            k == 3 || k == 9990 ? cut : "Справочник Номер" + std::to_string(k);
        text += "T=" + code + "|" + descr + "|A|" + code + "|1\r\n";
        text += "F=SP" + std::to_string(k) + "|(P)Поле|N|10|0\r\n";
    }
    const auto loaded = LoadBytes(Cp(text));
    const DictTree& tree = loaded->Tree();
    std::vector<NodeId> tables;
    std::vector<std::string> prefixes;
    ForEachInTreeOrder(tree, [&](NodeId node) {
        if (!tree.HasEntry(node) || tree.EntryKind(node) != dkTable) return true;
        tables.push_back(node);
        const std::string code = LowerAscii(TrimControls(tree.Entry(node)->Raw(TDDField::Name)));
        const auto prefix = CodePrefix(code);
        if (prefix && std::find(prefixes.begin(), prefixes.end(), *prefix) == prefixes.end())
            prefixes.emplace_back(*prefix);
        return false;
    });
    ASSERT_EQ(tables.size(), static_cast<std::size_t>(kTables));
    for (const bool descriptions : {false, true}) {
        const QueryDictionary::TableList list(tree, descriptions);
        EXPECT_EQ(list.Nodes(), tables) << descriptions;
        EXPECT_EQ(list.Prefixes(), prefixes) << descriptions;
        QueryDictionary::Only only;
        only.keys = {"sc9999", "rg5", "dh7000", "sc1"};
        const std::vector<NodeId> chosen = list.Choose(only);
        std::vector<std::string> codes;
        for (const NodeId node : chosen)
            codes.push_back(LowerAscii(TrimControls(tree.Entry(node)->Raw(TDDField::Name))));
        std::vector<std::string> inTreeOrder;
        for (const NodeId node : tables) {
            const std::string code =
                LowerAscii(TrimControls(tree.Entry(node)->Raw(TDDField::Name)));
            if (std::find(only.keys.begin(), only.keys.end(), code) != only.keys.end())
                inTreeOrder.push_back(code);
        }
        EXPECT_EQ(codes, inTreeOrder);
        EXPECT_EQ(codes.size(), only.keys.size());
        if (!descriptions) continue;
        std::vector<NodeId> begun;
        list.CutDescribedBy(cut + " and more", begun);
        std::vector<std::string> cutCodes;
        for (const NodeId node : begun)
            cutCodes.push_back(LowerAscii(TrimControls(tree.Entry(node)->Raw(TDDField::Name))));
        EXPECT_EQ(cutCodes, (std::vector<std::string>{"sc3", "sc9990"}));
    }
}

}  // namespace
}  // namespace orvalen::test
