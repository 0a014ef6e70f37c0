// The rows a tree view shows as nodes are expanded and collapsed, one level or a whole subtree.

#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "test_support.h"
#include "view/dd_expansion.h"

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

// ---- against a plain model, on random trees ----

// Children, parents and rows as plain lists, by node; the top level is the last list.
struct PlainLists {
    std::vector<NodeId> parents;
    std::vector<std::vector<NodeId>> children;
    std::vector<std::size_t> rows;

    std::size_t Count() const { return parents.size(); }
    std::vector<NodeId>& Of(NodeId node) {
        return node == kNoNode ? children.back() : children[node];
    }
    const std::vector<NodeId>& Of(NodeId node) const {
        return node == kNoNode ? children.back() : children[node];
    }
    void Number() {
        rows.assign(Count(), 0);
        for (const auto& kids : children)
            for (std::size_t row = 0; row < kids.size(); ++row) rows[kids[row]] = row;
    }
};

PlainLists ListsOf(const DictTree& tree) {
    PlainLists lists;
    lists.parents.resize(tree.NodeCount());
    lists.children.resize(tree.NodeCount() + 1);
    const auto take = [&](NodeId node) {
        for (std::size_t row = 0; row < tree.ChildCount(node); ++row) {
            lists.Of(node).push_back(tree.Child(node, row));
            lists.parents[tree.Child(node, row)] = node;
        }
    };
    take(kNoNode);
    for (NodeId node = 0; node < tree.NodeCount(); ++node) take(node);
    lists.Number();
    return lists;
}

// Ghost nodes from plain lists; a query budget that runs out throws as memory running short
// would, wherever the expansion happens to be.
class PlainExtra final : public ExtraNodes {
  public:
    // own: whether each node's children (the top level's last) differ from the tree's own.
    PlainExtra(PlainLists lists, std::size_t extra, std::vector<bool> own)
        : lists_(std::move(lists)), extra_(extra), changed_(std::move(own)) {}
    const PlainLists& Lists() const { return lists_; }
    void FailAfter(std::size_t queries) const { budget_ = queries; }

    std::size_t ExtraCount() const override { return extra_; }
    std::size_t ChildCount(NodeId node) const override {
        Spend();
        return lists_.Of(node).size();
    }
    NodeId Child(NodeId node, std::size_t row) const override {
        Spend();
        const auto& kids = lists_.Of(node);
        return row < kids.size() ? kids[row] : kNoNode;
    }
    NodeId Parent(NodeId node) const override {
        Spend();
        return lists_.parents[node];
    }
    std::size_t Row(NodeId node) const override {
        Spend();
        return lists_.rows[node];
    }
    const std::vector<NodeId>* ChildList(NodeId node) const override {
        Spend();
        const bool changed = changed_[node == kNoNode ? changed_.size() - 1 : node];
        return changed ? &lists_.Of(node) : nullptr;
    }

  private:
    void Spend() const {
        if (budget_ == 0) throw std::bad_alloc();
        --budget_;
    }
    PlainLists lists_;
    std::size_t extra_;
    std::vector<bool> changed_;
    mutable std::size_t budget_ = SIZE_MAX;
};

// The state the expansion keeps, and the rows that follow from it by definition: a node is shown
// when it and all its ancestors are kept and every ancestor is expanded.
struct PlainExpansion {
    const PlainLists* lists = nullptr;
    std::vector<std::uint8_t> expanded;
    std::vector<std::uint8_t> kept;  // empty: all kept

    bool Kept(NodeId node) const { return kept.empty() || kept[node] != 0; }
    std::vector<NodeId> Rows() const {
        std::vector<NodeId> rows;
        std::vector<std::pair<const std::vector<NodeId>*, std::size_t>> stack{
            {&lists->Of(kNoNode), 0}};
        while (!stack.empty()) {
            auto& [kids, next] = stack.back();
            if (next == kids->size()) {
                stack.pop_back();
                continue;
            }
            const NodeId node = (*kids)[next++];
            if (!Kept(node)) continue;
            rows.push_back(node);
            if (expanded[node] != 0) stack.push_back({&lists->Of(node), 0});
        }
        return rows;
    }
    // Sets the flag of every node with children in node's subtree (the node's alone when one
    // level); true when one changed.
    bool Mark(NodeId node, std::uint8_t flag, bool subtree) {
        bool changed = false;
        std::vector<NodeId> todo{node};
        while (!todo.empty()) {
            const NodeId n = todo.back();
            todo.pop_back();
            if (flag != 0 && lists->Of(n).empty()) continue;
            changed = changed || expanded[n] != flag;
            expanded[n] = flag;
            if (subtree) todo.insert(todo.end(), lists->Of(n).begin(), lists->Of(n).end());
        }
        return changed;
    }
};

// A tree shaped as a dictionary's, at random: a root with its groups (one added first), tables
// interleaved among the groups each with fields, procedures placed under tables once all
// tables are in, and a few nodes anywhere, first children among them.
void RandomTree(std::mt19937& random, DictTree& tree) {
    const auto pick = [&](std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
    };
    const NodeCaption caption = NodeCaption::Fixed("n");
    std::vector<NodeId> groups;
    const NodeId root = tree.AddTopLevel(caption);
    for (std::size_t g = 0; g < 6; ++g)
        groups.push_back(g == 3 ? tree.AddFirstChild(root, caption)
                                : tree.AddLastChild(root, caption, nullptr));
    if (pick(3) == 0) tree.AddTopLevel(caption);
    std::vector<NodeId> tables;
    for (std::size_t t = pick(25); t > 0; --t) {
        const NodeId parent = pick(8) == 0 ? root : groups[pick(pick(2) == 0 ? 2 : groups.size())];
        tables.push_back(tree.AddLastChild(parent, caption, nullptr));
        for (std::size_t f = pick(6); f > 0; --f)
            tree.AddLastChild(tables.back(), caption, nullptr);
    }
    for (std::size_t p = tables.empty() ? 0 : pick(10); p > 0; --p)
        tree.AddLastChild(pick(4) == 0 ? groups[5] : tables[pick(tables.size())], caption, nullptr);
    for (std::size_t n = pick(6); n > 0; --n) {
        const auto node = static_cast<NodeId>(pick(tree.NodeCount()));
        if (pick(2) == 0)
            tree.AddFirstChild(node, caption);
        else
            tree.AddLastChild(node, caption, nullptr);
    }
    tree.Complete();
}

// The tree's lists with ghosts put among them: under nodes of the tree or under the ghost made
// just before, at any row, so that they split the runs of the tree order.
PlainExtra RandomGhosts(std::mt19937& random, const PlainLists& own) {
    const auto pick = [&](std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
    };
    PlainLists lists = own;
    const std::size_t ghosts = 1 + pick(12);
    std::vector<bool> changed(own.Count() + ghosts + 1, false);
    for (std::size_t g = 0; g < ghosts; ++g) {
        const auto id = static_cast<NodeId>(lists.Count());
        NodeId parent = static_cast<NodeId>(pick(id));
        if (g > 0 && pick(3) == 0) parent = id - 1;
        if (pick(15) == 0) parent = kNoNode;
        lists.parents.push_back(parent);
        lists.children.insert(lists.children.end() - 1, std::vector<NodeId>{});
        std::vector<NodeId>& kids = lists.Of(parent);
        kids.insert(kids.begin() + static_cast<std::ptrdiff_t>(pick(kids.size() + 1)), id);
        changed[parent == kNoNode ? changed.size() - 1 : parent] = true;
    }
    lists.Number();
    return PlainExtra(std::move(lists), ghosts, std::move(changed));
}

void ExpectAsModel(const TreeExpansion& expansion, const PlainExpansion& model) {
    const std::vector<NodeId> rows = model.Rows();
    ASSERT_EQ(expansion.RowCount(), rows.size());
    std::vector<std::int64_t> rowOf(model.lists->Count(), -1);
    std::vector<int> depths(rows.size(), 0);
    for (std::size_t row = 0; row < rows.size(); ++row) {
        ASSERT_EQ(expansion.NodeAt(row), rows[row]) << row;
        rowOf[rows[row]] = static_cast<std::int64_t>(row);
        for (NodeId p = model.lists->parents[rows[row]]; p != kNoNode; p = model.lists->parents[p])
            ++depths[row];
    }
    std::vector<NodeId> walked;
    expansion.ForEachNodeOfRows(0, rows.size(), [&](NodeId node) { walked.push_back(node); });
    EXPECT_EQ(walked, rows);
    for (std::size_t row = 0; row < rows.size(); ++row) {
        std::size_t end = row + 1;
        while (end < rows.size() && depths[end] > depths[row]) ++end;
        EXPECT_EQ(expansion.RowsBelowEnd(row), end) << row;
    }
    for (NodeId node = 0; node < model.lists->Count(); ++node) {
        EXPECT_EQ(expansion.RowOf(node), rowOf[node]) << node;
        EXPECT_EQ(expansion.IsExpanded(node), model.expanded[node] != 0) << node;
    }
    const auto beyond = static_cast<NodeId>(model.lists->Count());
    EXPECT_EQ(expansion.RowOf(beyond), -1);
    EXPECT_FALSE(expansion.IsExpanded(beyond));
}

TEST(TreeExpansion, AnswersForAnyTreeAsThePlainModelDoes) {
    for (unsigned seed = 1; seed <= 250; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        const auto pick = [&](std::size_t n) {
            return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
        };
        DictTree tree;
        RandomTree(random, tree);
        const PlainLists own = ListsOf(tree);
        const PlainExtra ghosts = RandomGhosts(random, own);
        const PlainExtra others = RandomGhosts(random, own);
        TreeExpansion expansion;
        expansion.Reset(tree);
        PlainExpansion model{&own, std::vector<std::uint8_t>(own.Count(), 0), {}};
        ExpectAsModel(expansion, model);
        for (int step = 0; step < 60 && !HasFatalFailure(); ++step) {
            const std::size_t count = model.lists->Count();
            const auto node = static_cast<NodeId>(pick(count));
            const std::size_t way = pick(20);
            SCOPED_TRACE(testing::Message()
                         << "step " << step << ", way " << way << ", node " << node);
            if (way < 4) {
                EXPECT_EQ(expansion.Expand(node), model.Mark(node, 1, false));
            } else if (way < 7) {
                EXPECT_EQ(expansion.Collapse(node), model.expanded[node] != 0);
                model.expanded[node] = 0;
            } else if (way < 10) {
                EXPECT_EQ(expansion.ExpandSubtree(node), model.Mark(node, 1, true));
            } else if (way < 12) {
                EXPECT_EQ(expansion.CollapseSubtree(node), model.Mark(node, 0, true));
            } else if (way < 14) {
                // Any choice of nodes, a list too short for the ghosts at times, or none.
                std::vector<std::uint8_t> kept;
                if (pick(4) != 0) {
                    kept.resize(pick(4) == 0 ? pick(count + 1) : count);
                    for (auto& k : kept) k = pick(4) != 0 ? 1 : 0;
                    if (kept.empty()) kept.push_back(0);
                }
                const std::vector<std::uint8_t> before = model.kept;
                model.kept.assign(kept.empty() ? 0 : count, 0);
                std::copy_n(kept.begin(), std::min(kept.size(), model.kept.size()),
                            model.kept.begin());
                // With ghosts shown, running short of memory on the way leaves the filter.
                const auto* extra = static_cast<const PlainExtra*>(expansion.Extra());
                if (extra != nullptr && pick(3) == 0) extra->FailAfter(pick(2 * count));
                try {
                    expansion.SetKept(kept);
                } catch (const std::bad_alloc&) {
                    model.kept = before;
                }
                if (extra != nullptr) extra->FailAfter(SIZE_MAX);
            } else if (way < 17) {
                // The ghosts come, change or go; running short of memory on the way leaves all.
                const PlainExtra* next = pick(3) == 0 ? nullptr : pick(2) == 0 ? &ghosts : &others;
                const PlainLists& lists = next == nullptr ? own : next->Lists();
                const bool fail = next != nullptr && pick(3) == 0;
                if (fail) next->FailAfter(pick(3 * lists.Count()));
                try {
                    expansion.SetExtra(next);
                } catch (const std::bad_alloc&) {
                    next->FailAfter(SIZE_MAX);
                    ExpectAsModel(expansion, model);
                    continue;
                }
                if (next != nullptr) next->FailAfter(SIZE_MAX);
                if (model.lists != &lists) {
                    PlainExpansion changed{&lists, std::vector<std::uint8_t>(lists.Count(), 0), {}};
                    std::copy_n(model.expanded.begin(), own.Count(), changed.expanded.begin());
                    if (!model.kept.empty()) {
                        changed.kept.assign(lists.Count(), 1);
                        std::copy_n(model.kept.begin(), own.Count(), changed.kept.begin());
                    }
                    model = changed;
                }
            } else {
                // A reload's read that fails: the tree's lists and the order go and come back.
                expansion.ReleaseOrder();
                if (pick(2) == 0) {
                    tree.ReleaseLists();
                    tree.Complete();
                }
                expansion.RestoreOrder();
            }
            ExpectAsModel(expansion, model);
        }
    }
}

}  // namespace
}  // namespace orvalen
