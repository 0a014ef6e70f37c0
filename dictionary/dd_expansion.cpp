/*
 * Keeps what a tree view shows as flat arrays over the tree order, in which a node comes before
 * its children and each subtree is one unbroken range of positions. The flags in expanded_ and
 * kept_ are held by position, rank_ leads from a node to its position, and rows_ lists the visible
 * positions. Expanding and collapsing turn a node into the range from its rank to SubtreeEnd, then
 * splice that range into rows_ or cut it out. The binary searches need rows_ ascending, so every
 * change must keep it sorted. Reset comes first; without a tree the operations on nodes decline.
 */
#include "dd_expansion.h"

#include <algorithm>

#include "free_memory.h"

namespace orvalen {

void TreeExpansion::Clear() noexcept {
    tree_ = nullptr;
    extra_ = nullptr;
    FreeMemory(order_, rank_, expanded_, rows_, kept_);
}

// The two arrays are inverses: an order of 0, 3, 1, 2 gives the ranks 0, 2, 3, 1. The node ids
// serve as indexes into rank, so each must be below the combined count.
void TreeExpansion::BuildOrder(std::vector<NodeId>& order, std::vector<std::uint32_t>& rank) const {
    const std::size_t count = tree_->NodeCount() + (extra_ == nullptr ? 0 : extra_->ExtraCount());
    order.reserve(count);
    ForEachShownInTreeOrder(*tree_, extra_, [&](NodeId node) { order.push_back(node); });
    rank.assign(count, 0);
    for (std::size_t i = 0; i < order.size(); ++i) rank[order[i]] = static_cast<std::uint32_t>(i);
}

void TreeExpansion::SetExtra(const ExtraNodes* extra) {
    // Compared by pointer, so a call with the same object again does nothing.
    if (!Ready() || extra == extra_) return;
    // Which nodes are expanded and kept, by node, carried over to the new order.
    const std::size_t count = tree_->NodeCount();
    // Flags are held by position, and positions shift when nodes are added or taken out, so they
    // pass through node ids. Ids from count on belong to the previous extra nodes, whose flags are
    // dropped.
    std::vector<std::uint8_t> expandedByNode(count, 0);
    std::vector<std::uint8_t> keptByNode;
    for (std::size_t r = 0; r < order_.size(); ++r)
        if (order_[r] < count) expandedByNode[order_[r]] = expanded_[r];
    if (Filtered()) {
        keptByNode.assign(count, 0);
        for (std::size_t r = 0; r < order_.size(); ++r)
            if (order_[r] < count) keptByNode[order_[r]] = kept_[r];
    }
    const ExtraNodes* before = extra_;
    // Set before the order is built because BuildOrder and the child queries read it; the outer
    // catch puts the old one back.
    extra_ = extra;
    try {
        std::vector<NodeId> order;
        std::vector<std::uint32_t> rank;
        BuildOrder(order, rank);
        std::vector<std::uint8_t> expanded(order.size(), 0);
        std::vector<std::uint8_t> kept;
        if (!keptByNode.empty()) kept.assign(order.size(), 1);  // the extra nodes kept
        for (std::size_t r = 0; r < order.size(); ++r) {
            if (order[r] >= count) continue;
            expanded[r] = expandedByNode[order[r]];
            if (!kept.empty()) kept[r] = keptByNode[order[r]];
        }
        std::vector<std::uint32_t> rows;
        // CollectShown reads the members, so the new arrays go in first. The locals then hold the
        // old ones, which the inner catch swaps back if collecting the rows throws.
        order_.swap(order);
        rank_.swap(rank);
        expanded_.swap(expanded);
        kept_.swap(kept);
        try {
            CollectShown(0, static_cast<std::uint32_t>(order_.size()), false, rows);
        } catch (...) {
            order_.swap(order);
            rank_.swap(rank);
            expanded_.swap(expanded);
            kept_.swap(kept);
            throw;
        }
        rows_.swap(rows);
    } catch (...) {
        extra_ = before;
        throw;
    }
}

void TreeExpansion::Reset(const DictTree& tree) {
    const std::size_t count = tree.NodeCount();
    std::vector<NodeId> order;
    order.reserve(count);
    ForEachInTreeOrder(tree, [&](NodeId node) { order.push_back(node); });
    std::vector<std::uint32_t> rank(count);
    for (std::size_t i = 0; i < order.size(); ++i) rank[order[i]] = static_cast<std::uint32_t>(i);
    std::vector<std::uint8_t> expanded(count, 0);
    std::vector<std::uint32_t> rows;
    rows.reserve(tree.ChildCount(kNoNode));
    for (std::size_t row = 0; row < tree.ChildCount(kNoNode); ++row)
        rows.push_back(rank[tree.Child(kNoNode, row)]);
    // Everything that allocates is done by now, so a failure above leaves the previous tree and
    // rows in place.
    order_.swap(order);
    rank_.swap(rank);
    expanded_.swap(expanded);
    rows_.swap(rows);
    FreeMemory(kept_);
    // Only the address is kept, so the tree must outlive its use here.
    tree_ = &tree;
    extra_ = nullptr;
}

// The flags and rows stay, being positions that mean the same once an equal order is built again.
// Ready() remains true meanwhile, although NodeAt has no order to read.
void TreeExpansion::ReleaseOrder() noexcept {
    FreeMemory(order_, rank_);
}

void TreeExpansion::RestoreOrder() {
    if (tree_ == nullptr) return;
    std::vector<NodeId> order;
    std::vector<std::uint32_t> rank;
    BuildOrder(order, rank);
    order_.swap(order);
    rank_.swap(rank);
}

std::int64_t TreeExpansion::RowOf(NodeId node) const {
    if (!Ready() || node >= rank_.size()) return -1;
    const std::uint32_t rank = rank_[node];
    // Finds the first shown position not below rank. With rows 0, 1, 5 and rank 3 it stops at 5,
    // which differs, so the node is not shown; a node that the filter hides ends the same way.
    const auto found = std::lower_bound(rows_.begin(), rows_.end(), rank);
    if (found == rows_.end() || *found != rank) return -1;
    return found - rows_.begin();
}

// Say A at 0 has children at 1 and 2, and its sibling B is at 3. For the child at 2 there is no
// next sibling, so the loop climbs to A, finds B and returns 3. When no ancestor has a next
// sibling, the subtree runs to the end of the order.
std::uint32_t TreeExpansion::SubtreeEnd(NodeId node) const {
    // The subtree ends where the next sibling of the node, or of its nearest ancestor that has
    // one, begins.
    for (NodeId n = node; n != kNoNode; n = ParentOf(n)) {
        const NodeId next = ChildOf(ParentOf(n), RowOfNode(n) + 1);
        if (next != kNoNode) return rank_[next];
    }
    return static_cast<std::uint32_t>(order_.size());
}

bool TreeExpansion::HasChildren(std::uint32_t rank) const {
    return ChildCountOf(order_[rank]) > 0;
}

// With rows 0, 2, 3, 8, row 1 and end 6, the search starts at row 2 and stops at the 8, giving 3.
std::size_t TreeExpansion::RowsEnd(std::size_t row, std::uint32_t end) const {
    return static_cast<std::size_t>(
        std::lower_bound(rows_.begin() + static_cast<std::ptrdiff_t>(row) + 1, rows_.end(), end) -
        rows_.begin());
}

void TreeExpansion::HideRowsBelow(NodeId node, std::uint32_t end) {
    const std::int64_t row = RowOf(node);
    if (row < 0) return;
    const auto at = static_cast<std::size_t>(row);
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(at) + 1,
                rows_.begin() + static_cast<std::ptrdiff_t>(RowsEnd(at, end)));
}

// For a node that is itself hidden only the flag changes, and its children appear once its
// ancestors are expanded.
bool TreeExpansion::Expand(NodeId node) {
    if (!Ready() || node >= rank_.size()) return false;
    const std::uint32_t rank = rank_[node];
    if (expanded_[rank] != 0 || !HasChildren(rank)) return false;
    const std::int64_t row = RowOf(node);
    if (row >= 0) {
        // The children, and beneath each expanded one what it showed.
        std::vector<std::uint32_t> shown;
        CollectShown(rank + 1, SubtreeEnd(node), false, shown);
        // Goes directly after the node's row, which keeps rows_ ascending. The flag is set only
        // afterwards, so a failed allocation leaves the node collapsed.
        rows_.insert(rows_.begin() + row + 1, shown.begin(), shown.end());
    }
    expanded_[rank] = 1;
    return true;
}

// The flags of the nodes beneath are left alone, so a later Expand brings back what was open
// there.
bool TreeExpansion::Collapse(NodeId node) {
    if (!Ready() || node >= rank_.size()) return false;
    const std::uint32_t rank = rank_[node];
    if (expanded_[rank] == 0) return false;
    expanded_[rank] = 0;
    HideRowsBelow(node, SubtreeEnd(node));
    return true;
}

bool TreeExpansion::ExpandSubtree(NodeId node) {
    if (!Ready() || node >= rank_.size()) return false;
    const std::uint32_t rank = rank_[node];
    const std::uint32_t end = SubtreeEnd(node);
    const std::int64_t row = RowOf(node);
    if (row >= 0) {
        // Every position of the subtree is shown: the rows before it, the whole range, the rest.
        const auto first = static_cast<std::size_t>(row) + 1;
        const std::size_t last = RowsEnd(first - 1, end);
        // The node has end - rank - 1 descendants: rank 4 and end 10 make 5, and 5 rows beneath it
        // mean that nothing is missing. Under a filter the hidden nodes would upset this count, so
        // it is not used.
        if (!Filtered() && last - first == end - rank - 1)
            return ExpandFlags(rank, end);  // all shown already
        std::vector<std::uint32_t> rows;
        // Room for the other rows and every descendant: 10 rows with 2 beneath the node and 6
        // descendants make 14. A filter may use less, never more.
        rows.reserve(rows_.size() - (last - first) + (end - rank - 1));
        rows.insert(rows.end(), rows_.begin(), rows_.begin() + static_cast<std::ptrdiff_t>(first));
        // Passing true for all ignores the expanded flags, which are not set until the end, but
        // still leaves out what the filter hides.
        if (Filtered())
            CollectShown(rank + 1, end, true, rows);
        else
            for (std::uint32_t r = rank + 1; r < end; ++r) rows.push_back(r);
        rows.insert(rows.end(), rows_.begin() + static_cast<std::ptrdiff_t>(last), rows_.end());
        rows_.swap(rows);
    }
    return ExpandFlags(rank, end);
}

bool TreeExpansion::ExpandFlags(std::uint32_t first, std::uint32_t end) {
    bool changed = false;
    for (std::uint32_t r = first; r < end; ++r) {
        // Nodes without children are passed over, so they neither get a flag nor count as a
        // change.
        if (expanded_[r] != 0 || !HasChildren(r)) continue;
        expanded_[r] = 1;
        changed = true;
    }
    return changed;
}

// Unlike Collapse it clears the flags at every depth, so a later Expand opens a single level.
bool TreeExpansion::CollapseSubtree(NodeId node) {
    if (!Ready() || node >= rank_.size()) return false;
    const std::uint32_t rank = rank_[node];
    const std::uint32_t end = SubtreeEnd(node);
    HideRowsBelow(node, end);
    bool changed = false;
    for (std::uint32_t r = rank; r < end; ++r) {
        changed = changed || expanded_[r] != 0;
        expanded_[r] = 0;
    }
    return changed;
}

// Jumps over whole subtrees instead of testing each node in them. If 0 is collapsed with its
// subtree ending at 3, and 3 is expanded with leaves 4 and 5, it adds 0, 3, 4, 5. The ancestors of
// the range are not checked, so the caller must pass one that is due to be shown.
void TreeExpansion::CollectShown(std::uint32_t first, std::uint32_t end, bool all,
                                 std::vector<std::uint32_t>& shown) const {
    for (std::uint32_t r = first; r < end;) {
        // A node that is not kept hides all beneath it, even descendants that are marked kept.
        if (!IsKept(r)) {
            r = SubtreeEnd(order_[r]);
            continue;
        }
        shown.push_back(r);
        r = all || expanded_[r] != 0 || !HasChildren(r) ? r + 1 : SubtreeEnd(order_[r]);
    }
}

void TreeExpansion::SetKept(const std::vector<std::uint8_t>& keptByNode) {
    if (!Ready()) return;
    std::vector<std::uint8_t> kept;
    if (!keptByNode.empty()) {
        kept.assign(order_.size(), 0);
        // A node beyond the end of keptByNode counts as not kept, which takes in extra nodes when
        // the vector covers the tree's own nodes only.
        for (std::size_t r = 0; r < order_.size(); ++r)
            kept[r] = order_[r] < keptByNode.size() ? keptByNode[order_[r]] : std::uint8_t{0};
    }
    std::vector<std::uint32_t> rows;
    // IsKept reads the member, so the new filter has to be in place before the rows are collected;
    // on failure the old one returns and rows_ is untouched.
    kept_.swap(kept);
    try {
        CollectShown(0, static_cast<std::uint32_t>(order_.size()), false, rows);
    } catch (...) {
        kept_.swap(kept);
        throw;
    }
    rows_.swap(rows);
}

// Counts capacity rather than size, since that is the memory held; the two flag arrays take one
// byte an element.
std::size_t TreeExpansion::MemoryBytes() const {
    return order_.capacity() * sizeof(NodeId) + rank_.capacity() * sizeof(std::uint32_t) +
           expanded_.capacity() + rows_.capacity() * sizeof(std::uint32_t) + kept_.capacity();
}

}  // namespace orvalen
