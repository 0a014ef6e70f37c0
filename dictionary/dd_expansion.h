#pragma once
// Which nodes of a dictionary tree are expanded and which rows a tree view shows, without an
// object per node: the rows are positions in the tree order, so expanding or collapsing a whole
// subtree of a million nodes is one pass over contiguous memory. Every operation that allocates
// builds its result aside first: when memory runs short it throws std::bad_alloc and leaves the
// state as it was.

#include <cstdint>
#include <vector>

#include "dd_tree.h"
#include "extra_nodes.h"

namespace orvalen {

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
    NodeId NodeAt(std::size_t row) const { return order_[rows_[row]]; }
    // One past the last row shown beneath the node at row.
    std::size_t RowsBelowEnd(std::size_t row) const {
        return RowsEnd(row, SubtreeEnd(NodeAt(row)));
    }
    // The row that shows node, or -1 when one of its ancestors is collapsed.
    std::int64_t RowOf(NodeId node) const;
    bool IsExpanded(NodeId node) const {
        return Ready() && node < rank_.size() && expanded_[rank_[node]] != 0;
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
    // The tree order of the tree and extra's nodes, and each node's position in it.
    void BuildOrder(std::vector<NodeId>& order, std::vector<std::uint32_t>& rank) const;
    bool IsKept(std::uint32_t rank) const { return kept_.empty() || kept_[rank] != 0; }
    // The positions shown beneath the node at rank, from first to end, with what is expanded.
    void CollectShown(std::uint32_t first, std::uint32_t end, bool all,
                      std::vector<std::uint32_t>& shown) const;
    // One past the last tree-order position of node's subtree.
    std::uint32_t SubtreeEnd(NodeId node) const;
    bool HasChildren(std::uint32_t rank) const;
    // Marks every node with children among the positions [first, end) expanded.
    bool ExpandFlags(std::uint32_t first, std::uint32_t end);
    // The first row after row that is not inside the subtree ending at end.
    std::size_t RowsEnd(std::size_t row, std::uint32_t end) const;
    // Takes out the rows shown below node inside its subtree, which ends at end; nothing when
    // node itself is not shown.
    void HideRowsBelow(NodeId node, std::uint32_t end);

    const DictTree* tree_ = nullptr;
    const ExtraNodes* extra_ = nullptr;
    std::vector<NodeId> order_;           // tree order: position -> node
    std::vector<std::uint32_t> rank_;     // node -> position in tree order
    std::vector<std::uint8_t> expanded_;  // by position
    std::vector<std::uint32_t> rows_;     // the positions shown, ascending
    std::vector<std::uint8_t> kept_;      // by position; empty when every node is kept
};

}  // namespace orvalen
