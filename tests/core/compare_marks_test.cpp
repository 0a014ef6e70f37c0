// A comparison shown on the tree: the marks of each node, where lost entries stand, the order
// of the next and previous change, and what a view of the changes alone keeps.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dd_compare_marks.h"
#include "test_support.h"

namespace orvalen {
namespace {

using test::ChildByCaption;
using test::Cp;
using test::LoadBytes;
using test::Root;

using M = ComparisonMarks;

constexpr const char* kOld =
    "D=DDV7120|Торговля|\r\n"
    "T=1SCONST|Константы|A|1SCONST|1\r\nF=OBJID|ID|C|9|0\r\n"
    "T=SC14|Справочник Номенклатура|A|SC14|1\r\n"
    "F=CODE|Код|C|8|0\r\nF=SP19|Цена|N|12|2\r\nF=SP20|Вес|N|10|3\r\nF=SP21|Артикул|C|20|0\r\n"
    "I=IDD|По коду|1|CODE|IDD\r\n"
    "T=SC30|Справочник Склады|A|SC30|1\r\nF=CODE|Код|C|5|0\r\n";
// sp19 longer, sp20 gone, sp21 now sp40, sp50 new; sc30 gone, dh5 new; 1sconst as it was.
constexpr const char* kNew =
    "D=DDV7120|Торговля|\r\n"
    "T=1SCONST|Константы|A|1SCONST|1\r\nF=OBJID|ID|C|9|0\r\n"
    "T=SC14|Справочник Номенклатура|A|SC14|1\r\n"
    "F=CODE|Код|C|8|0\r\nF=SP19|Цена|N|14|2\r\nF=SP40|Артикул|C|20|0\r\nF=SP50|Страна|C|30|0\r\n"
    "I=IDD|По коду|1|CODE|IDD\r\n"
    "T=DH5|Документ Приход|A|DH5|1\r\nF=DOCNO|Номер|C|10|0\r\n";

struct Fixture {
    std::unique_ptr<test::RecordingTarget> olds = LoadBytes(Cp(kOld));
    std::unique_ptr<test::RecordingTarget> news = LoadBytes(Cp(kNew));
    const DictTree& tree = news->Tree();
    NodeId root = Root(tree);
    NodeId system = ChildByCaption(tree, root, "Системные");
    NodeId catalogs = ChildByCaption(tree, root, "Справочники");
    NodeId documents = ChildByCaption(tree, root, "Документы");
    NodeId sc14 = tree.Child(catalogs, 0);
    NodeId code = tree.Child(sc14, 0), sp19 = tree.Child(sc14, 1), sp40 = tree.Child(sc14, 2),
           sp50 = tree.Child(sc14, 3), idd = tree.Child(sc14, 4);
    NodeId dh5 = tree.Child(documents, 0);
    NodeId docno = tree.Child(dh5, 0);
    NodeId constants = tree.Child(system, 0);  // "Константы"
    M marks;
    Fixture() {
        EXPECT_NE(constants, kNoNode);  // a node with no change
        marks.Mark(tree, olds->Tree(), CompareTrees(olds->Tree(), tree));
    }
};

TEST(ComparisonMarks, EachNodeMarkedWithItsChangeAndItsParentsAsHoldingChanges) {
    Fixture f;
    ASSERT_TRUE(f.marks.Active());
    struct Case {
        NodeId node;
        int mark;
    };
    const Case cases[] = {
        {f.root, M::kHoldsChanges},
        {f.system, M::kNone},
        {f.constants, M::kNone},
        {f.catalogs, M::kHoldsChanges | M::kLostEntries},  // sc30
        {f.sc14, M::kHoldsChanges | M::kLostEntries},      // sp20
        {f.code, M::kNone},
        {f.sp19, M::kChanged},
        {f.sp40, M::kRenumbered},
        {f.sp50, M::kAdded},
        {f.idd, M::kNone},
        {f.documents, M::kHoldsChanges},
        {f.dh5, M::kAdded | M::kHoldsChanges},
        {f.docno, M::kAdded},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(f.marks.MarkOf(c.node), c.mark) << f.tree.Caption(c.node);
        EXPECT_EQ(f.marks.Kept(c.node), c.mark != M::kNone) << f.tree.Caption(c.node);
    }
    // The old value beside the new.
    const DictChange* changed = f.marks.ChangeOf(f.sp19);
    ASSERT_NE(changed, nullptr);
    const ChangeSides sides(f.olds->Tree(), f.tree);
    EXPECT_EQ(TrimmedValue(*sides.Old(*changed), TDDField::FieldLen), "12");
    EXPECT_EQ(TrimmedValue(*sides.New(*changed), TDDField::FieldLen), "14");
    ASSERT_NE(f.marks.ChangeOf(f.sp40), nullptr);
    EXPECT_EQ(ChangeName(*sides.Old(*f.marks.ChangeOf(f.sp40))), "sp21");
    EXPECT_EQ(f.marks.ChangeOf(f.sc14), nullptr);
    EXPECT_EQ(f.marks.ChangeOf(f.code), nullptr);
}

TEST(ComparisonMarks, LostEntriesStandWhereTheirTableOrGroupIs) {
    Fixture f;
    const ChangeSides sides(f.olds->Tree(), f.tree);
    std::vector<std::pair<std::string, NodeId>> lost;
    for (const M::Removed& r : f.marks.RemovedEntries())
        lost.emplace_back(ChangeName(*sides.Own(*r.change)), r.place);
    // sc30's field hangs on a table the new tree lacks: it has no place of its own.
    const std::vector<std::pair<std::string, NodeId>> expected = {
        {"sp20", f.sc14}, {"sc30", f.catalogs}, {"code", kNoNode}};
    EXPECT_EQ(lost, expected);
}

TEST(ComparisonMarks, NextAndPreviousChangeInTreeOrderWrappingAround) {
    Fixture f;
    const std::vector<NodeId> stops = {f.catalogs, f.sc14, f.sp19, f.sp40, f.sp50, f.dh5, f.docno};
    EXPECT_EQ(f.marks.Stops(), stops);
    struct Case {
        NodeId from;
        int step;
        NodeId to;
    };
    const Case cases[] = {
        {kNoNode, +1, f.catalogs}, {kNoNode, -1, f.docno},   {f.docno, +1, f.catalogs},
        {f.catalogs, -1, f.docno}, {f.code, +1, f.sp19},     {f.code, -1, f.sc14},
        {f.sp40, +1, f.sp50},      {f.sp40, -1, f.sp19},     {f.constants, -1, f.docno},
        {f.idd, +1, f.dh5},        {f.root, +1, f.catalogs},
    };
    for (const Case& c : cases)
        EXPECT_EQ(f.marks.Step(c.from, c.step), c.to)
            << f.tree.Caption(c.from == kNoNode ? f.root : c.from) << " " << c.step;
}

TEST(ComparisonMarks, NothingMarkedWithoutChangesOrOnceCleared) {
    Fixture f;
    M same;
    same.Mark(f.tree, f.tree, CompareTrees(f.tree, f.tree));
    EXPECT_TRUE(same.Active());
    EXPECT_TRUE(same.Stops().empty());
    EXPECT_EQ(same.Step(kNoNode, +1), kNoNode);
    EXPECT_EQ(same.MarkOf(f.root), M::kNone);
    f.marks.Clear();
    EXPECT_FALSE(f.marks.Active());
    EXPECT_EQ(f.marks.MarkOf(f.sp19), M::kNone);
    EXPECT_EQ(f.marks.ChangeOf(f.sp19), nullptr);
    EXPECT_EQ(f.marks.Step(kNoNode, +1), kNoNode);
}

}  // namespace
}  // namespace orvalen
