#pragma once
// Which nodes of a dictionary tree are expanded and which rows a tree view shows, without an
// object per node: the rows are positions in the tree order, so expanding or collapsing a whole
// subtree of a million nodes is one pass over contiguous memory. The tree order itself is kept
// as runs of consecutive node ids, since a dictionary's ids nearly follow it already. Every
// operation that allocates builds its result aside first: when memory runs short it throws
// std::bad_alloc and leaves the state as it was.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "model/dd_tree.h"
#include "model/extra_nodes.h"

namespace orvalen {

// The tree order of a tree's nodes (and of the nodes an ExtraNodes adds) in runs: positions p to
// p + n - 1 are the nodes f to f + n - 1. A table's fields and indexes are added right after it,
// so a dictionary of a million nodes has a run per table or fewer, and a few for the frame, the
// procedures and ghost nodes; no shape of tree has more runs than nodes.
class TreeOrder {
    struct Run {
        std::uint32_t position;
        NodeId first;
    };

  public:
    // The order in which walk(visit) calls visit(node): for every id from 0 to one below the
    // number of calls, once. Throws std::bad_alloc, leaving the order as it was.
    template <typename Walk>
    void Build(Walk&& walk) {
        std::vector<Run> byPosition;
        std::uint32_t position = 0;
        walk([&](NodeId node) {
            if (byPosition.empty() ||
                node - byPosition.back().first != position - byPosition.back().position)
                byPosition.push_back({position, node});
            ++position;
        });
        Take(byPosition, position);
    }
    void Clear() noexcept;

    std::size_t Size() const { return size_; }
    NodeId NodeAt(std::uint32_t position) const {
        const Run& run = *(FindRun(byPosition_, position, &Run::position) - 1);
        return run.first + (position - run.position);
    }
    std::uint32_t PositionOf(NodeId node) const {
        const Run& run = *(FindRun(byFirst_, node, &Run::first) - 1);
        return run.position + (node - run.first);
    }

    // The nodes at positions asked for in ascending order, mostly close together: a walk over
    // the runs instead of a search for each.
    class Cursor {
      public:
        explicit Cursor(const TreeOrder& order) : runs_(order.byPosition_) {}
        NodeId NodeAt(std::uint32_t position) {
            if (position < runs_[at_].position ||
                (at_ + 1 < runs_.size() && runs_[at_ + 1].position <= position)) {
                if (position >= runs_[at_].position &&
                    (at_ + 2 == runs_.size() || runs_[at_ + 2].position > position))
                    ++at_;  // the next run, as a walk over positions one by one meets it
                else
                    at_ = static_cast<std::size_t>(FindRun(runs_, position, &Run::position) -
                                                   runs_.begin()) -
                          1;
            }
            return runs_[at_].first + (position - runs_[at_].position);
        }

      private:
        const std::vector<Run>& runs_;
        std::size_t at_ = 0;
    };

    // visit(from, to) for the runs of nodes at the positions from first to end, in their order:
    // the nodes at those positions are from to to - 1 of each.
    template <typename Visit>
    void ForEachSpan(std::uint32_t first, std::uint32_t end, Visit&& visit) const {
        if (first >= end) return;
        auto run = FindRun(byPosition_, first, &Run::position) - 1;
        for (std::uint32_t at = first; at < end; ++run) {
            const auto next = run + 1;
            const std::uint32_t stop =
                std::min(end, next == byPosition_.end() ? Size32() : next->position);
            visit(run->first + (at - run->position), run->first + (stop - run->position));
            at = stop;
        }
    }

    std::size_t MemoryBytes() const;

  private:
    void Take(std::vector<Run>& byPosition, std::uint32_t size);
    std::uint32_t Size32() const { return static_cast<std::uint32_t>(size_); }
    // The run after the last whose key is at most key.
    static std::vector<Run>::const_iterator FindRun(const std::vector<Run>& runs, std::uint32_t key,
                                                    std::uint32_t Run::*field) {
        return std::upper_bound(
            runs.begin(), runs.end(), key,
            [field](std::uint32_t k, const Run& run) { return k < run.*field; });
    }

    std::vector<Run> byPosition_;  // ascending in position
    std::vector<Run> byFirst_;     // the same runs ascending in their first node
    std::size_t size_ = 0;
};

class TreeExpansion {
  public:
    // Forgets the tree: no rows until Reset.
    void Clear() noexcept;
    // Takes the tree as it is now, every node collapsed: the rows are the top-level nodes.
    void Reset(const DictTree& tree);
    // Shows the nodes extra adds among the tree's (none when null; extra outlives its use
    // here), each collapsed; every other node stays expanded or not and kept or not as it was.
    // Throws std::bad_alloc, leaving the rows as they were.
    void SetExtra(const ExtraNodes* extra);
    const ExtraNodes* Extra() const { return extra_; }
    bool Ready() const { return tree_ != nullptr; }
    // Frees the tree order, which RestoreOrder() computes again from the same tree (its lists
    // of children built again first), keeping which nodes are expanded and which rows are shown:
    // a reload lets it go while the new file is read. Until then nothing else may be asked.
    void ReleaseOrder() noexcept;
    // Throws std::bad_alloc, leaving the order released.
    void RestoreOrder();

    std::size_t RowCount() const { return rows_.size(); }
    NodeId NodeAt(std::size_t row) const { return order_.NodeAt(rows_[row]); }
    // visit(node) for the nodes of the rows from first to end, in their order.
    template <typename Visit>
    void ForEachNodeOfRows(std::size_t first, std::size_t end, Visit&& visit) const {
        TreeOrder::Cursor cursor(order_);
        for (std::size_t row = first; row < end; ++row) visit(cursor.NodeAt(rows_[row]));
    }
    // One past the last row shown beneath the node at row.
    std::size_t RowsBelowEnd(std::size_t row) const {
        return RowsEnd(row, SubtreeEnd(NodeAt(row)));
    }
    // The row that shows node, or -1 when one of its ancestors is collapsed.
    std::int64_t RowOf(NodeId node) const;
    bool IsExpanded(NodeId node) const {
        return Ready() && node < order_.Size() && expanded_[node] != 0;
    }

    // One level: the children become visible, each showing its own children as it did before.
    // A node without children stays unchanged. True when something changed.
    bool Expand(NodeId node);
    bool Collapse(NodeId node);
    // The node and every node beneath it at any depth.
    bool ExpandSubtree(NodeId node);
    bool CollapseSubtree(NodeId node);

    // Shows only the nodes whose entry in keptByNode (indexed by node) is not 0, each where
    // its ancestors are kept and expanded; empty shows every node again. Expanding and
    // collapsing keep to it until it changes or Reset.
    void SetKept(const std::vector<std::uint8_t>& keptByNode);
    bool Filtered() const { return !kept_.empty(); }

    std::size_t MemoryBytes() const;

  private:
    // The tree's queries, or extra's while it adds nodes.
    std::size_t ChildCountOf(NodeId node) const {
        return extra_ == nullptr ? tree_->ChildCount(node) : extra_->ChildCount(node);
    }
    NodeId ChildOf(NodeId node, std::size_t row) const {
        return extra_ == nullptr ? tree_->Child(node, row) : extra_->Child(node, row);
    }
    NodeId ParentOf(NodeId node) const {
        return extra_ == nullptr ? tree_->Parent(node) : extra_->Parent(node);
    }
    std::size_t RowOfNode(NodeId node) const {
        return extra_ == nullptr ? tree_->Row(node) : extra_->Row(node);
    }
    // The tree order of the tree and extra's nodes.
    void BuildOrder(TreeOrder& order) const;
    bool IsKept(NodeId node) const { return kept_.empty() || kept_[node] != 0; }
    // The positions shown beneath the node at rank, from first to end, with what is expanded.
    void CollectShown(std::uint32_t first, std::uint32_t end, bool all,
                      std::vector<std::uint32_t>& shown) const;
    // One past the last tree-order position of node's subtree.
    std::uint32_t SubtreeEnd(NodeId node) const;
    bool HasChildren(NodeId node) const { return ChildCountOf(node) > 0; }
    // Marks every node with children among the positions [first, end) expanded.
    bool ExpandFlags(std::uint32_t first, std::uint32_t end);
    // The first row after row that is not inside the subtree ending at end.
    std::size_t RowsEnd(std::size_t row, std::uint32_t end) const;
    // Takes out the rows shown below node inside its subtree, which ends at end; nothing when
    // node itself is not shown.
    void HideRowsBelow(NodeId node, std::uint32_t end);

    const DictTree* tree_ = nullptr;
    const ExtraNodes* extra_ = nullptr;
    TreeOrder order_;
    // By node, the extra nodes' after the tree's: kept so, they need no change when the order
    // is released or the extra nodes come and go.
    std::vector<std::uint8_t> expanded_;
    std::vector<std::uint32_t> rows_;  // the positions shown, ascending
    std::vector<std::uint8_t> kept_;   // empty when every node is kept
};

}  // namespace orvalen
