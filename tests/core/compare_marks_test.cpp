// A comparison shown on the tree: the marks of each node, where lost entries stand and the
// ghost nodes that show them, the order of the next and previous change, and what a view of
// the changes alone keeps.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "compare/dd_compare_marks.h"
#include "comparison_pair.h"
#include "test_support.h"
#include "view/dd_expansion.h"

namespace orvalen {
namespace {

using test::ChildByCaption;
using test::Cp;
using test::LoadBytes;
using test::Root;

using M = ComparisonMarks;

constexpr const char* kOld = test::kComparedOld;
constexpr const char* kNew = test::kComparedNew;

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
    // The ghosts, in the order of the removed entries: sp20 after sp19, sc30 after sc14, and
    // sc30's field under it; a ghost is a stop, the tables and groups that lost them are not.
    ASSERT_EQ(f.marks.GhostCount(), 3U);
    const auto base = static_cast<NodeId>(f.tree.NodeCount());
    const NodeId sp20 = base, sc30 = base + 1, sc30code = base + 2;
    const std::vector<NodeId> stops = {f.sp19, sp20,     f.sp40, f.sp50,
                                       sc30,   sc30code, f.dh5,  f.docno};
    EXPECT_EQ(f.marks.Stops(), stops);
    struct Case {
        NodeId from;
        int step;
        NodeId to;
    };
    const Case cases[] = {
        {kNoNode, +1, f.sp19},     {kNoNode, -1, f.docno}, {f.docno, +1, f.sp19},
        {f.catalogs, -1, f.docno}, {f.code, +1, f.sp19},   {f.code, -1, f.docno},
        {f.sp40, +1, f.sp50},      {f.sp40, -1, sp20},     {f.constants, -1, f.docno},
        {f.idd, +1, sc30},         {f.root, +1, f.sp19},   {sp20, -1, f.sp19},
        {sp20, +1, f.sp40},        {sc30code, +1, f.dh5},  {sc30, -1, f.sp50},
    };
    for (const Case& c : cases)
        EXPECT_EQ(f.marks.Step(c.from, c.step), c.to)
            << (c.from == kNoNode || c.from >= base ? std::string("-") : f.tree.Caption(c.from))
            << " " << c.step;
}

// The names of what hangs on node with the ghosts among them, a ghost's with a "-" before it,
// and beneath each ghost table its members in brackets.
std::string Children(const M& marks, const DictTree& tree, NodeId node) {
    std::ostringstream out;
    for (std::size_t row = 0; row < marks.ChildCount(node); ++row) {
        const NodeId child = marks.Child(node, row);
        EXPECT_EQ(marks.Parent(child), node);
        EXPECT_EQ(marks.Row(child), row);
        const bool ghost = marks.IsGhost(child);
        const std::string caption =
            ghost ? marks.Other()->Caption(marks.OtherNode(child)) : tree.Caption(child);
        out << (row == 0 ? "" : " ") << (ghost ? "-" : "")
            << test::Utf(caption.substr(0, caption.find(' ')));
        if (ghost) {
            EXPECT_EQ(marks.MarkOf(child) & M::kRemoved, M::kRemoved);
        }
        if (ghost && marks.ChildCount(child) > 0)
            out << " [" << Children(marks, tree, child) << "]";
    }
    return out.str();
}

TEST(ComparisonMarks, GhostsStandWhereTheRemovedEntriesWere) {
    const std::string header = "D=DDV7120|Торговля|\r\n";
    const std::string table = "T=SC1|Справочник Товары|A|SC1|1\r\n";
    const std::string a = "F=SPA|Альфа|C|8|0\r\n", b = "F=SPB|Бета|N|10|2\r\n",
                      cc = "F=SPC|Гамма|C|5|0\r\n", d = "F=SPD|Дельта|D|8|0\r\n";
    const std::string index = "I=IDA|По альфе|0|SPA|IDA\r\n";
    const std::string other =
        "T=SC2|Справочник Склады|A|SC2|1\r\nF=SPX|Икс|C|3|0\r\n"
        "F=SPY|Игрек|C|3|0\r\nI=IDX|По иксу|0|SPX|IDX\r\n";
    const std::string fresh = "T=SC3|Справочник Цены|A|SC3|1\r\nF=SPZ|Зет|C|3|0\r\n";
    struct Case {
        const char* what;
        std::string olds, news;
        bool inTable;  // the rows of the table sc1, or else of its group
        const char* rows;
    };
    const Case cases[] = {
        {"a field in the middle", table + a + b + cc, table + a + cc, true, "spa -spb spc"},
        {"a field at the end", table + a + b + cc, table + a + b, true, "spa spb -spc"},
        {"the first field", table + a + b, table + b, true, "-spa spb"},
        {"two fields in a row", table + a + b + cc + d, table + a + d, true, "spa -spb -spc spd"},
        {"a field after one changed", table + a + b + cc, table + "F=SPA|Альфа|C|9|0\r\n" + cc,
         true, "spa -spb spc"},
        {"a field after one renumbered", table + a + b + cc, table + "F=SPQ|Альфа|C|8|0\r\n" + cc,
         true, "spq -spb spc"},
        {"an index", table + a + b + index, table + a + b, true, "spa spb -ida"},
        {"a field whose neighbour went too, before an index", table + a + b + index, table + index,
         true, "-spa -spb ida"},
        {"a table with its members", table + a + other, table + a, false,
         "sc1 -sc2 [-spx -spy -idx]"},
        {"a table beside one that is new", table + a + other, table + a + fresh, false,
         "sc1 -sc2 [-spx -spy -idx] sc3"},
        {"a table first, before one that is new", other + table + a, fresh + table + a, false,
         "-sc2 [-spx -spy -idx] sc3 sc1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto olds = LoadBytes(Cp(header + c.olds));
        const auto news = LoadBytes(Cp(header + c.news));
        const DictTree& tree = news->Tree();
        M marks;
        marks.Mark(tree, olds->Tree(), CompareTrees(olds->Tree(), tree));
        NodeId node = ChildByCaption(tree, Root(tree), "Справочники");
        ASSERT_NE(node, kNoNode);
        if (c.inTable) node = ChildByCaption(tree, node, "sc1 Справочник Товары");
        ASSERT_NE(node, kNoNode);
        EXPECT_EQ(Children(marks, tree, node), c.rows);
        // Every ghost is a stop and is kept by the filter; the node it hangs on holds changes.
        for (NodeId g = static_cast<NodeId>(tree.NodeCount());
             g < tree.NodeCount() + marks.GhostCount(); ++g) {
            EXPECT_TRUE(marks.Kept(g));
            EXPECT_NE(std::find(marks.Stops().begin(), marks.Stops().end(), g),
                      marks.Stops().end());
            EXPECT_NE(marks.MarkOf(marks.Parent(g)) & M::kHoldsChanges, 0);
            EXPECT_EQ(marks.ShownAncestor(g), node);
        }
    }
}

// The rows shown, each caption's first word, a ghost's with a "-", indented by depth.
std::string Rows(const M& marks, const DictTree& tree, const TreeExpansion& expansion) {
    std::string out;
    for (std::size_t row = 0; row < expansion.RowCount(); ++row) {
        const NodeId node = expansion.NodeAt(row);
        for (NodeId p = marks.Parent(node); p != kNoNode; p = marks.Parent(p)) out += "  ";
        const bool ghost = marks.IsGhost(node);
        const std::string caption =
            ghost ? marks.Other()->Caption(marks.OtherNode(node)) : tree.Caption(node);
        if (ghost) out += '-';
        out += test::Utf(caption.substr(0, caption.find(' ')));
        out += '\n';
    }
    return out;
}

TEST(ComparisonMarks, TheRowsShowTheGhostsAndKeepWhatWasOpen) {
    Fixture f;
    TreeExpansion expansion;
    expansion.Reset(f.tree);
    expansion.Expand(f.root);
    expansion.Expand(f.catalogs);
    expansion.Expand(f.sc14);
    const std::string before = Rows(f.marks, f.tree, expansion);
    expansion.SetExtra(f.marks.Ghosts());
    // sp20 in its place under the open sc14; the ghost table sc30 shown closed.
    const std::string withGhosts = Rows(f.marks, f.tree, expansion);
    EXPECT_NE(withGhosts.find("      sp19\n      -sp20\n      sp40\n"), std::string::npos)
        << withGhosts;
    EXPECT_NE(withGhosts.find("      idd\n    -sc30\n  Документы"), std::string::npos)
        << withGhosts;
    EXPECT_EQ(expansion.RowCount(), std::count(before.begin(), before.end(), '\n') + 2);
    // A ghost table opens and closes as any node; expanding all reaches the ghosts too.
    const NodeId sc30 = static_cast<NodeId>(f.tree.NodeCount()) + 1;
    EXPECT_TRUE(expansion.Expand(sc30));
    EXPECT_EQ(expansion.RowOf(sc30 + 1), expansion.RowOf(sc30) + 1);
    EXPECT_TRUE(expansion.Collapse(sc30));
    EXPECT_EQ(expansion.RowOf(sc30 + 1), -1);
    expansion.ExpandSubtree(f.root);
    EXPECT_GE(expansion.RowOf(sc30 + 1), 0);
    // Under the filter of the changes alone the ghosts stay.
    expansion.SetKept(f.marks.KeptNodes());
    EXPECT_GE(expansion.RowOf(sc30 + 1), 0);
    EXPECT_GE(expansion.RowOf(sc30 - 1), 0);  // sp20
    EXPECT_EQ(expansion.RowOf(f.code), -1);
    expansion.SetKept({});
    // Without them again: the rows as the expansion left them, the ghosts gone.
    expansion.CollapseSubtree(f.root);
    expansion.Expand(f.root);
    expansion.Expand(f.catalogs);
    expansion.Expand(f.sc14);
    expansion.SetExtra(nullptr);
    EXPECT_EQ(Rows(f.marks, f.tree, expansion), before);
}

// Real dictionaries compared every way round, the most unlike ones too: the tree with its ghosts
// is one tree (each node reached once in tree order, each child's parent and row those it was
// found at), and every removed entry whose table or group the shown tree has stands as a ghost.
TEST(ComparisonMarks, RealDictionariesComparedEveryWayRoundMakeOneTree) {
    const char* const files[] = {"small-crlf.dd", "medium.dd", "sql-excerpt.dds",
                                 "versions/release-1.dd", "versions/release-2.dd"};
    std::vector<std::unique_ptr<test::RecordingTarget>> loaded;
    for (const char* file : files) {
        const std::string path = test::SharedDictionary(file);
        if (path.empty()) GTEST_SKIP() << "no shared dictionaries";
        loaded.push_back(test::LoadPath(path));
    }
    for (std::size_t o = 0; o < loaded.size(); ++o)
        for (std::size_t n = 0; n < loaded.size(); ++n) {
            SCOPED_TRACE(std::string(files[o]) + " -> " + files[n]);
            const DictTree& other = loaded[o]->Tree();
            const DictTree& tree = loaded[n]->Tree();
            M marks;
            marks.Mark(tree, other, CompareTrees(other, tree));
            std::vector<std::uint8_t> seen(tree.NodeCount() + marks.GhostCount(), 0);
            std::size_t visited = 0;
            ForEachShownInTreeOrder(tree, &marks, [&](NodeId node) {
                ASSERT_LT(node, seen.size());
                EXPECT_EQ(seen[node]++, 0);
                ++visited;
                for (std::size_t row = 0; row < marks.ChildCount(node); ++row) {
                    EXPECT_EQ(marks.Parent(marks.Child(node, row)), node);
                    EXPECT_EQ(marks.Row(marks.Child(node, row)), row);
                }
            });
            EXPECT_EQ(visited, seen.size());
            std::size_t placed = 0;
            for (const M::Removed& r : marks.RemovedEntries()) placed += r.place != kNoNode;
            EXPECT_GE(marks.GhostCount(), placed);
            EXPECT_EQ(
                marks.Stops().size(),
                marks.GhostCount() +
                    static_cast<std::size_t>(std::count_if(
                        marks.Changes().begin(), marks.Changes().end(), [](const DictChange& c) {
                            return c.type != DictChange::Type::Removed && c.newNode != kNoNode;
                        })));
            if (o == 3 && n == 4) {
                // Between the releases one field went: sp206 of dh209, after sp205.
                ASSERT_EQ(marks.GhostCount(), 1U);
                const auto ghost = static_cast<NodeId>(tree.NodeCount());
                EXPECT_EQ(test::Utf(other.Caption(marks.OtherNode(ghost))).substr(0, 5), "sp206");
                const NodeId before = marks.Child(marks.Parent(ghost), marks.Row(ghost) - 1);
                EXPECT_EQ(test::Utf(tree.Caption(before)).substr(0, 5), "sp205");
            }
        }
}

TEST(ComparisonMarks, WithoutARemovedEntryTheTreeAnswersAlone) {
    Fixture f;
    M added;
    added.Mark(f.olds->Tree(), f.olds->Tree(), {});
    EXPECT_EQ(added.GhostCount(), 0U);
    EXPECT_EQ(added.Ghosts(), nullptr);
    EXPECT_NE(f.marks.Ghosts(), nullptr);
    // Where no ghost hangs, the rows are the tree's.
    EXPECT_EQ(f.marks.ChildCount(f.documents), f.tree.ChildCount(f.documents));
    EXPECT_EQ(f.marks.Row(f.docno), f.tree.Row(f.docno));
    EXPECT_EQ(f.marks.Row(f.sp40), f.tree.Row(f.sp40) + 1);  // after the ghost of sp20
    EXPECT_FALSE(f.marks.IsGhost(f.docno));
    EXPECT_EQ(f.marks.ShownAncestor(f.docno), f.docno);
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
    EXPECT_EQ(f.marks.GhostCount(), 0U);
    EXPECT_FALSE(f.marks.IsGhost(static_cast<NodeId>(f.tree.NodeCount())));
}

}  // namespace
}  // namespace orvalen
