// The rows a tree view shows as nodes are expanded and collapsed, one level or a whole subtree.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dd_expansion.h"
#include "test_support.h"

namespace orvalen {
namespace {

using test::ChildByCaption;
using test::Cp;
using test::LoadBytes;
using test::Root;
using test::Utf;

// Two catalogs with fields and an index, and a document: every depth of a dictionary.
std::unique_ptr<test::RecordingTarget> Load() {
    return LoadBytes(
        Cp("T=SC1|Справочник Один|A|SC1|1\r\nF=CODE|Код|C|8|0\r\nF=NAME|Имя|C|20|0\r\n"
           "I=IDX|Индекс|1|CODE|IDX\r\n"
           "T=SC2|Справочник Два|A|SC2|1\r\nF=DESCR|Описание|C|40|0\r\n"
           "T=DH3|Документ Три|A|DH3|1\r\nF=DOCNO|Номер|C|10|0\r\n"));
}

// The captions of the rows shown, cut to six letters, each indented two spaces per level.
std::string Rows(const DictTree& tree, const TreeExpansion& expansion) {
    std::string out;
    for (std::size_t row = 0; row < expansion.RowCount(); ++row) {
        const NodeId node = expansion.NodeAt(row);
        for (NodeId p = tree.Parent(node); p != kNoNode; p = tree.Parent(p)) out += "  ";
        out += Utf(tree.Caption(node).substr(0, 6)) + "\n";
    }
    return out;
}

struct Fixture {
    std::unique_ptr<test::RecordingTarget> target = Load();
    const DictTree& tree = target->Tree();
    NodeId root = Root(tree);
    NodeId catalogs = ChildByCaption(tree, root, "Справочники");
    NodeId sc1 = tree.Child(catalogs, 0);
    TreeExpansion expansion;
    Fixture() { expansion.Reset(tree); }
    std::string Shown() const { return Rows(tree, expansion); }
};

TEST(TreeExpansion, StartsWithTheTopLevelCollapsed) {
    Fixture f;
    EXPECT_EQ(f.Shown(), "Словар\n");
    EXPECT_FALSE(f.expansion.IsExpanded(f.root));
    EXPECT_EQ(f.expansion.RowOf(f.root), 0);
    EXPECT_EQ(f.expansion.RowOf(f.catalogs), -1);
}

TEST(TreeExpansion, OneLevelShowsTheChildrenAsTheyWereLeft) {
    Fixture f;
    EXPECT_TRUE(f.expansion.Expand(f.root));
    EXPECT_FALSE(f.expansion.Expand(f.root));  // already expanded
    EXPECT_TRUE(f.expansion.Expand(f.catalogs));
    EXPECT_TRUE(f.expansion.Expand(f.sc1));
    // Collapsing the group keeps its table expanded beneath, out of sight.
    EXPECT_TRUE(f.expansion.Collapse(f.catalogs));
    EXPECT_EQ(f.expansion.RowOf(f.sc1), -1);
    EXPECT_TRUE(f.expansion.IsExpanded(f.sc1));
    EXPECT_TRUE(f.expansion.Expand(f.catalogs));
    EXPECT_EQ(f.Shown(),
              "Словар\n  Систем\n  Справо\n    sc1 Сп\n      code\n      name\n"
              "      idx\n    sc2 Сп\n  Докуме\n  Регист\n  Расчет\n  Бухгал\n");
    EXPECT_EQ(f.expansion.RowOf(f.sc1), 3);
}

TEST(TreeExpansion, NodesWithoutChildrenAndHiddenNodesChangeNoRow) {
    Fixture f;
    const NodeId field = f.tree.Child(f.sc1, 0);
    EXPECT_FALSE(f.expansion.Expand(field));
    EXPECT_FALSE(f.expansion.ExpandSubtree(field));
    // Expanding a hidden node marks it, and shows nothing until its parents are expanded.
    EXPECT_TRUE(f.expansion.Expand(f.sc1));
    EXPECT_EQ(f.expansion.RowCount(), 1u);
    EXPECT_TRUE(f.expansion.Expand(f.root));
    EXPECT_TRUE(f.expansion.Expand(f.catalogs));
    EXPECT_EQ(f.expansion.RowOf(field), 4);
}

TEST(TreeExpansion, ExpandingASubtreeShowsAllOfItInTreeOrder) {
    Fixture f;
    EXPECT_TRUE(f.expansion.ExpandSubtree(f.root));
    std::vector<NodeId> order;
    ForEachInTreeOrder(f.tree, [&](NodeId node) { order.push_back(node); });
    ASSERT_EQ(f.expansion.RowCount(), order.size());
    for (std::size_t row = 0; row < order.size(); ++row) {
        EXPECT_EQ(f.expansion.NodeAt(row), order[row]);
        EXPECT_EQ(f.expansion.RowOf(order[row]), static_cast<std::int64_t>(row));
    }
    EXPECT_FALSE(f.expansion.ExpandSubtree(f.root));  // nothing left to expand
}

TEST(TreeExpansion, ASubtreeInTheMiddleLeavesItsSiblingsAlone) {
    Fixture f;
    f.expansion.Expand(f.root);
    EXPECT_TRUE(f.expansion.ExpandSubtree(f.catalogs));
    const NodeId documents = ChildByCaption(f.tree, f.root, "Документы");
    EXPECT_FALSE(f.expansion.IsExpanded(documents));
    EXPECT_EQ(f.expansion.RowOf(documents), 9);
    EXPECT_TRUE(f.expansion.CollapseSubtree(f.catalogs));
    EXPECT_EQ(f.Shown(), "Словар\n  Систем\n  Справо\n  Докуме\n  Регист\n  Расчет\n  Бухгал\n");
}

TEST(TreeExpansion, CollapsingASubtreeReachesIntoCollapsedNodes) {
    Fixture f;
    f.expansion.ExpandSubtree(f.root);
    // The group collapsed by hand: its tables stay expanded beneath it.
    f.expansion.Collapse(f.catalogs);
    ASSERT_TRUE(f.expansion.IsExpanded(f.sc1));
    EXPECT_TRUE(f.expansion.CollapseSubtree(f.root));
    EXPECT_EQ(f.Shown(), "Словар\n");
    ForEachInTreeOrder(f.tree,
                       [&](NodeId node) { EXPECT_FALSE(f.expansion.IsExpanded(node)) << node; });
    EXPECT_FALSE(f.expansion.CollapseSubtree(f.root));
}

TEST(TreeExpansion, KeptNodesAloneShowAsFarAsExpandedAndEveryNodeAgainWhenUnfiltered) {
    Fixture f;
    f.expansion.Expand(f.root);
    f.expansion.Expand(f.catalogs);
    std::vector<std::uint8_t> kept(f.tree.NodeCount(), 0);
    const NodeId name = f.tree.Child(f.sc1, 1);
    for (NodeId node : {f.root, f.catalogs, f.sc1, name}) kept[node] = 1;
    f.expansion.SetKept(kept);
    // sc1 is collapsed: its kept field waits for it; sc2 and the other groups are gone.
    EXPECT_EQ(f.Shown(), "Словар\n  Справо\n    sc1 Сп\n");
    EXPECT_TRUE(f.expansion.Expand(f.sc1));
    EXPECT_EQ(f.Shown(), "Словар\n  Справо\n    sc1 Сп\n      name\n");
    EXPECT_EQ(f.expansion.RowOf(f.tree.Child(f.sc1, 0)), -1);
    EXPECT_TRUE(f.expansion.CollapseSubtree(f.root));
    EXPECT_TRUE(f.expansion.ExpandSubtree(f.root));
    EXPECT_EQ(f.Shown(), "Словар\n  Справо\n    sc1 Сп\n      name\n");
    f.expansion.SetKept({});
    EXPECT_FALSE(f.expansion.Filtered());
    EXPECT_EQ(f.expansion.RowCount(), f.tree.NodeCount());  // all expanded by the subtree
    // A reset forgets the filter.
    f.expansion.SetKept(kept);
    f.expansion.Reset(f.tree);
    EXPECT_FALSE(f.expansion.Filtered());
}

TEST(TreeExpansion, ClearForgetsTheTree) {
    Fixture f;
    f.expansion.ExpandSubtree(f.root);
    f.expansion.Clear();
    EXPECT_FALSE(f.expansion.Ready());
    EXPECT_EQ(f.expansion.RowCount(), 0u);
    EXPECT_EQ(f.expansion.RowOf(f.root), -1);
    EXPECT_FALSE(f.expansion.Expand(f.root));
}

// A reload lets the tree's lists and the tree order go while it reads, and builds them again when
// the read fails: the same rows, and every command after it as on a tree never released.
TEST(TreeExpansion, OrderReleasedAndRestoredShowsTheSameRows) {
    Fixture f;
    Fixture untouched;
    for (Fixture* g : {&f, &untouched}) {
        g->expansion.Expand(g->root);
        g->expansion.ExpandSubtree(g->catalogs);
        g->expansion.Collapse(g->sc1);
    }
    const std::string before = f.Shown();
    f.expansion.ReleaseOrder();
    f.target->ReleaseDerived();
    EXPECT_EQ(f.tree.ChildCount(f.root), 0u);  // really let go
    f.target->RestoreDerived();
    f.expansion.RestoreOrder();
    EXPECT_EQ(f.Shown(), before);
    EXPECT_EQ(f.tree.Child(f.catalogs, 0), f.sc1);
    EXPECT_EQ(f.tree.Row(f.sc1), 0u);
    for (Fixture* g : {&f, &untouched}) {
        g->expansion.Expand(g->sc1);
        g->expansion.CollapseSubtree(g->catalogs);
        g->expansion.Expand(g->catalogs);
    }
    EXPECT_EQ(f.Shown(), untouched.Shown());
    ForEachInTreeOrder(f.tree, [&](NodeId node) {
        EXPECT_EQ(f.expansion.IsExpanded(node), untouched.expansion.IsExpanded(node)) << node;
        EXPECT_EQ(f.expansion.RowOf(node), untouched.expansion.RowOf(node)) << node;
    });
}

}  // namespace
}  // namespace orvalen
