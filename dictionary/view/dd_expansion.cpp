#include "view/dd_expansion.h"

#include <algorithm>

#include "base/free_memory.h"

namespace orvalen {

// ---- the tree order ----

void TreeOrder::Clear() noexcept {
    FreeMemory(byPosition_, byFirst_);
    size_ = 0;
}

void TreeOrder::Take(std::vector<Run>& byPosition, std::uint32_t size) {
    // The runs found by growing a list: as many again may lie unused at its end.
    std::vector<Run> runs(byPosition.begin(), byPosition.end());
    std::vector<Run> byFirst(runs);
    // Nearly sorted already: the runs of one group's tables ascend.
    std::sort(byFirst.begin(), byFirst.end(),
              [](const Run& a, const Run& b) { return a.first < b.first; });
    byPosition_.swap(runs);
    byFirst_.swap(byFirst);
    size_ = size;
}

std::size_t TreeOrder::MemoryBytes() const {
    return (byPosition_.capacity() + byFirst_.capacity()) * sizeof(Run);
}

// ---- the expansion ----

void TreeExpansion::Clear() noexcept {
    tree_ = nullptr;
    extra_ = nullptr;
    order_.Clear();
    FreeMemory(expanded_, rows_, kept_);
}

void TreeExpansion::BuildOrder(TreeOrder& order) const {
    order.Build([&](auto&& visit) { ForEachShownInTreeOrder(*tree_, extra_, visit); });
}

void TreeExpansion::SetExtra(const ExtraNodes* extra) {
    if (!Ready() || extra == extra_) return;
    const ExtraNodes* before = extra_;
    extra_ = extra;
    try {
        TreeOrder order;
        BuildOrder(order);
        // The tree's nodes keep what they had; the extra nodes come collapsed and kept.
        const std::size_t count = tree_->NodeCount();
        const std::size_t total = count + (extra == nullptr ? 0 : extra->ExtraCount());
        const auto own = static_cast<std::ptrdiff_t>(std::min(count, expanded_.size()));
        std::vector<std::uint8_t> expanded(total, 0);
        std::copy(expanded_.begin(), expanded_.begin() + own, expanded.begin());
        std::vector<std::uint8_t> kept;
        if (Filtered()) {
            kept.assign(total, 1);
            std::copy(kept_.begin(), kept_.begin() + own, kept.begin());
        }
        std::vector<std::uint32_t> rows;
        std::swap(order_, order);
        expanded_.swap(expanded);
        kept_.swap(kept);
        try {
            CollectShown(0, static_cast<std::uint32_t>(order_.Size()), false, rows);
        } catch (...) {
            std::swap(order_, order);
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
    TreeOrder order;
    order.Build([&](auto&& visit) { ForEachInTreeOrder(tree, visit); });
    std::vector<std::uint8_t> expanded(tree.NodeCount(), 0);
    std::vector<std::uint32_t> rows;
    rows.reserve(tree.ChildCount(kNoNode));
    for (std::size_t row = 0; row < tree.ChildCount(kNoNode); ++row)
        rows.push_back(order.PositionOf(tree.Child(kNoNode, row)));
    std::swap(order_, order);
    expanded_.swap(expanded);
    rows_.swap(rows);
    FreeMemory(kept_);
    tree_ = &tree;
    extra_ = nullptr;
}

void TreeExpansion::ReleaseOrder() noexcept {
    order_.Clear();
}

void TreeExpansion::RestoreOrder() {
    if (tree_ == nullptr) return;
    TreeOrder order;
    BuildOrder(order);
    std::swap(order_, order);
}

std::int64_t TreeExpansion::RowOf(NodeId node) const {
    if (!Ready() || node >= order_.Size()) return -1;
    const std::uint32_t position = order_.PositionOf(node);
    const auto found = std::lower_bound(rows_.begin(), rows_.end(), position);
    if (found == rows_.end() || *found != position) return -1;
    return found - rows_.begin();
}

std::uint32_t TreeExpansion::SubtreeEnd(NodeId node) const {
    // The subtree ends where the next sibling of the node, or of its nearest ancestor that has
    // one, begins.
    for (NodeId n = node; n != kNoNode; n = ParentOf(n)) {
        const NodeId next = ChildOf(ParentOf(n), RowOfNode(n) + 1);
        if (next != kNoNode) return order_.PositionOf(next);
    }
    return static_cast<std::uint32_t>(order_.Size());
}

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

bool TreeExpansion::Expand(NodeId node) {
    if (!Ready() || node >= order_.Size()) return false;
    if (expanded_[node] != 0 || !HasChildren(node)) return false;
    const std::int64_t row = RowOf(node);
    if (row >= 0) {
        // The children, and beneath each expanded one what it showed.
        std::vector<std::uint32_t> shown;
        CollectShown(order_.PositionOf(node) + 1, SubtreeEnd(node), false, shown);
        rows_.insert(rows_.begin() + row + 1, shown.begin(), shown.end());
    }
    expanded_[node] = 1;
    return true;
}

bool TreeExpansion::Collapse(NodeId node) {
    if (!Ready() || node >= order_.Size()) return false;
    if (expanded_[node] == 0) return false;
    expanded_[node] = 0;
    HideRowsBelow(node, SubtreeEnd(node));
    return true;
}

bool TreeExpansion::ExpandSubtree(NodeId node) {
    if (!Ready() || node >= order_.Size()) return false;
    const std::uint32_t rank = order_.PositionOf(node);
    const std::uint32_t end = SubtreeEnd(node);
    const std::int64_t row = RowOf(node);
    if (row >= 0) {
        // Every position of the subtree is shown: the rows before it, the whole range, the rest.
        const auto first = static_cast<std::size_t>(row) + 1;
        const std::size_t last = RowsEnd(first - 1, end);
        if (!Filtered() && last - first == end - rank - 1)
            return ExpandFlags(rank, end);  // all shown already
        std::vector<std::uint32_t> rows;
        rows.reserve(rows_.size() - (last - first) + (end - rank - 1));
        rows.insert(rows.end(), rows_.begin(), rows_.begin() + static_cast<std::ptrdiff_t>(first));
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
    order_.ForEachSpan(first, end, [&](NodeId from, NodeId to) {
        for (NodeId n = from; n < to; ++n) {
            if (expanded_[n] != 0 || !HasChildren(n)) continue;
            expanded_[n] = 1;
            changed = true;
        }
    });
    return changed;
}

bool TreeExpansion::CollapseSubtree(NodeId node) {
    if (!Ready() || node >= order_.Size()) return false;
    const std::uint32_t end = SubtreeEnd(node);
    HideRowsBelow(node, end);
    bool changed = false;
    order_.ForEachSpan(order_.PositionOf(node), end, [&](NodeId from, NodeId to) {
        const auto begin = expanded_.begin() + from;
        const auto stop = expanded_.begin() + to;
        changed = changed || std::find(begin, stop, std::uint8_t{1}) != stop;
        std::fill(begin, stop, std::uint8_t{0});
    });
    return changed;
}

void TreeExpansion::CollectShown(std::uint32_t first, std::uint32_t end, bool all,
                                 std::vector<std::uint32_t>& shown) const {
    TreeOrder::Cursor cursor(order_);
    for (std::uint32_t r = first; r < end;) {
        const NodeId node = cursor.NodeAt(r);
        if (!IsKept(node)) {
            r = SubtreeEnd(node);
            continue;
        }
        shown.push_back(r);
        r = all || expanded_[node] != 0 || !HasChildren(node) ? r + 1 : SubtreeEnd(node);
    }
}

void TreeExpansion::SetKept(const std::vector<std::uint8_t>& keptByNode) {
    if (!Ready()) return;
    std::vector<std::uint8_t> kept;
    if (!keptByNode.empty()) {
        kept.assign(expanded_.size(), 0);
        std::copy_n(keptByNode.begin(), std::min(keptByNode.size(), kept.size()), kept.begin());
    }
    std::vector<std::uint32_t> rows;
    kept_.swap(kept);
    try {
        CollectShown(0, static_cast<std::uint32_t>(order_.Size()), false, rows);
    } catch (...) {
        kept_.swap(kept);
        throw;
    }
    rows_.swap(rows);
}

std::size_t TreeExpansion::MemoryBytes() const {
    return order_.MemoryBytes() + expanded_.capacity() + rows_.capacity() * sizeof(std::uint32_t) +
           kept_.capacity();
}

}  // namespace orvalen
