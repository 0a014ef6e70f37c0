// Whole dictionaries end to end: the bundled sample and the two real ones of the shared folder.
// The expected counts, captions and positions were taken from the files by hand (grep, awk).

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "test_support.h"

namespace orvalen {
namespace {

using test::ChildByCaption;
using test::Children;
using test::CountImage;
using test::Root;

struct LineFact {
    std::vector<const char*> path;  // captions from the root's child down to the node
    std::int32_t textPos;
    std::int32_t textLen;
    std::size_t children;
};

struct DictionaryCase {
    const char* name;
    const char* file;                   // a name in the shared folder, or nullptr for the sample
    std::array<std::size_t, 6> groups;  // tables in Системные .. Бухгалтерия
    std::vector<const char*> onRoot;    // captions hanging on the root after the groups
    std::size_t tables, fields, indexes;
    const char* dictVersion;
    const char* headerDescr;
    std::int32_t headerPos, headerLen;
    std::vector<LineFact> lines;
};

void PrintTo(const DictionaryCase& c, std::ostream* os) {
    *os << c.name;
}

class Dictionary : public ::testing::TestWithParam<DictionaryCase> {
  protected:
    std::string PathOrSkip() {
        const DictionaryCase& c = GetParam();
        if (c.file == nullptr) return ORVALEN_SAMPLE;
        return test::SharedDictionary(c.file);
    }
};

NodeId NodeAt(const DictTree& tree, const std::vector<const char*>& path) {
    NodeId node = Root(tree);
    for (const char* caption : path) {
        node = ChildByCaption(tree, node, caption);
        if (node == kNoNode) break;
    }
    return node;
}

TEST_P(Dictionary, LoadsIntoTheExpectedTree) {
    const DictionaryCase& c = GetParam();
    const std::string path = PathOrSkip();
    if (path.empty()) GTEST_SKIP() << "no " << c.file << " in " << ORVALEN_SHARED << "/realdd";

    const auto target = test::LoadPath(path);
    const DictTree& tree = target->Tree();
    const NodeId root = Root(tree);
    const std::vector<NodeId> top = Children(tree, root);
    ASSERT_EQ(top.size(), 6 + c.onRoot.size());
    for (std::size_t g = 0; g < 6; ++g) {
        EXPECT_EQ(tree.ChildCount(top[g]), c.groups[g]) << test::Utf(tree.Caption(top[g]));
        for (NodeId table : Children(tree, top[g])) EXPECT_EQ(tree.Image(table), kImageTable);
    }
    for (std::size_t i = 0; i < c.onRoot.size(); ++i)
        EXPECT_EQ(test::Utf(tree.Caption(top[6 + i])), c.onRoot[i]);
    EXPECT_EQ(CountImage(tree, root, kImageTable), c.tables);
    EXPECT_EQ(CountImage(tree, root, kImageField), c.fields);
    EXPECT_EQ(CountImage(tree, root, kImageIndex), c.indexes);
    EXPECT_EQ(tree.NodeCount(), 7 + c.tables + c.fields + c.indexes);
    EXPECT_EQ(target->placed.size(), 1 + c.tables + c.fields + c.indexes);

    const std::optional<TDDEntry> header = tree.Entry(root);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->DictVersion(), c.dictVersion);
    EXPECT_EQ(test::Utf(header->Descr()), c.headerDescr);
    EXPECT_EQ(header->TextPos, c.headerPos);
    EXPECT_EQ(header->TextLen, c.headerLen);

    for (const LineFact& fact : c.lines) {
        SCOPED_TRACE(fact.path.back());
        const NodeId node = NodeAt(tree, fact.path);
        ASSERT_NE(node, kNoNode);
        const std::optional<TDDEntry> entry = tree.Entry(node);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->TextPos, fact.textPos);
        EXPECT_EQ(entry->TextLen, fact.textLen);
        EXPECT_EQ(tree.ChildCount(node), fact.children);
        // The position and length select exactly the line in the text, when the breaks are
        // two bytes; otherwise they select it shifted by one per earlier line.
        const std::string_view bytes = target->Text()->FileBytes();
        if (bytes.find("\r\n") != std::string_view::npos) {
            const std::string_view line =
                bytes.substr(static_cast<std::size_t>(entry->TextPos), entry->TextLen);
            EXPECT_EQ(line.substr(0, 2), std::string(1, "DTFI"[entry->Kind]) + "=");
            EXPECT_EQ(bytes.substr(static_cast<std::size_t>(entry->TextPos + entry->TextLen), 2),
                      "\r\n");
        }
    }
}

// Every value of every entry cut at once, as the writers cut them, is the value cut alone.
void ExpectSlotsCutAsOne(const DictTree& tree) {
    ForEachInTreeOrder(tree, [&](NodeId node) {
        const std::optional<TDDEntry> e = tree.Entry(node);
        if (!e) return;
        TDDEntry::Slots slots;
        e->RawSlots(slots);
        for (int s = 0; s < TDDEntry::kSlots; ++s) {
            const std::string_view one = e->Raw(static_cast<TDDEntry::Slot>(s));
            EXPECT_EQ(slots[s], one) << test::Utf(std::string(e->ValueText())) << " slot " << s;
            EXPECT_EQ(slots[s].data() == one.data() || one.empty(), true);
        }
    });
}

TEST_P(Dictionary, EveryEntryCutAtOnceAsValueByValue) {
    const std::string path = PathOrSkip();
    if (path.empty()) GTEST_SKIP() << "no " << GetParam().file;
    ExpectSlotsCutAsOne(test::LoadPath(path)->Tree());
}

TEST(EntrySlots, LinesShortOfTheirSeparatorsAreCutAsValueByValue) {
    // Values missing, values too long for their slot, a source over several lines with bars in
    // it, and separators only.
    const std::string longer(100, 'W');
    for (const std::string& text : {
             std::string("D=DDV7120|x|\r\nT=SC1\r\nF=SP1|d\r\nF=|||||||\r\nI=IDX|d|0|\r\nT=") +
                 longer + "|" + longer + "|A|" + longer + "|1|more|bars\r\nF=" + longer + "|" +
                 longer + "\r\n",
             std::string("D=ddSQLV7120|x|\r\nT=SC1|d|_SC1|\r\nP=_1sp__SC1_X|d\r\n"
                         "P=_1sp__SC1_Y|d|@p int|line|with|bars\r\nand | more\r\n|\r\n"
                         "I=I1|d|_I1|1|x\r\nF=F1\r\n"),
         }) {
        ExpectSlotsCutAsOne(test::LoadBytes(text)->Tree());
    }
}

TEST(EntrySlots, EachBarFoundWhereverItStandsInTheLine) {
    // A field's values of every length up to past a word of eight bytes, Latin and Cyrillic,
    // so that a bar stands at every place in the bytes searched at once, and after them.
    for (std::size_t name = 0; name <= 19; ++name) {
        for (std::size_t descr = 0; descr <= 19; descr += 3) {
            const std::string values[] = {std::string(name, 'N'), std::string(descr, '\xE4'), "C",
                                          std::string(name % 7, '7'), "0"};
            std::string line = "F=" + values[0];
            for (std::size_t v = 1; v < std::size(values); ++v) line += "|" + values[v];
            std::string text = "D=DDV7120|x|\r\nT=SC1|d|A|SC1|1\r\n" + line + "\r\n";
            const auto target = test::LoadBytes(text);
            const DictTree& tree = target->Tree();
            NodeId field = kNoNode;
            ForEachInTreeOrder(tree, [&](NodeId node) {
                if (tree.HasEntry(node) && tree.EntryKind(node) == dkField) field = node;
            });
            ASSERT_NE(field, kNoNode) << line;
            const std::optional<TDDEntry> e = tree.Entry(field);
            TDDEntry::Slots slots;
            e->RawSlots(slots);
            for (int s = 0; s < TDDEntry::kSlots; ++s) {
                EXPECT_EQ(e->Raw(static_cast<TDDEntry::Slot>(s)), values[s]) << line << " " << s;
                EXPECT_EQ(slots[s], values[s]) << line << " " << s;
            }
        }
    }
}

const char* const kSmall = "small-crlf.dd";
const char* const kMedium = "medium.dd";

INSTANTIATE_TEST_SUITE_P(
    Files, Dictionary,
    ::testing::Values(
        DictionaryCase{
            "Sample",
            nullptr,
            {2, 1, 1, 1, 1, 2},
            {"Обмен данными с филиалом      "},
            9,
            17,
            3,
            "ddv7120",
            "Торговый дом \"Северный ветер\" (ddcp=_custom)",
            26,
            55,
            {
                {{"Системные", "План счетов                   "}, 975, 76, 2},
                {{"Справочники", "sc14 Справочник Номенклатура       "}, 1451, 76, 6},
                {{"Справочники", "sc14 Справочник Номенклатура       ", "descr    "}, 2071, 106, 0},
                {{"Бухгалтерия", "1soper Операции                      "}, 3688, 76, 2},
                {{"Обмен данными с филиалом      ", "sent      "}, 4782, 55, 0},
            }},
        DictionaryCase{
            "SmallCrLf",
            kSmall,
            {8, 0, 0, 0, 0, 0},
            {},
            8,
            46,
            12,
            "ddv7120",
            "accware data dictionary (ddcp=_custom)",
            26,
            49,
            {
                {{"Системные", "Номеров документов            "}, 5568, 76, 3},
                {{"Системные", "Длинные строки                ", "main     "}, 7490, 106, 0},
            }},
        DictionaryCase{
            "MediumLf",
            kMedium,
            {8, 16, 10, 0, 0, 0},
            {},
            34,
            296,
            116,
            "ddv7120",
            "accware data dictionary (ddcp=_custom)",
            26,
            49,
            {
                {{"Справочники", "sc45 Справочник Кошки              "}, 7800, 76, 50},
                {{"Документы", "dh117 Документ ЗаявкаНаВыставку     "}, 36896, 76, 38},
                {{"Документы", "dt269 Документ (Мн.ч.) Трансфер     ", "idline   "}, 45855, 106, 0},
            }}),
    [](const auto& tc) { return tc.param.name; });

}  // namespace
}  // namespace orvalen
