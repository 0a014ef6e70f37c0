#pragma once
// A comparison shown on a tree: which nodes of the tree in the window are marked with what,
// where the entries only the other dictionary has would stand, the order in which the next and
// previous change are reached, and which nodes a view showing only the changes keeps.

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "dd_diff.h"
#include "dd_tree.h"

namespace orvalen {

class ComparisonMarks {
  public:
    enum Mark : std::uint8_t {
        kNone = 0,
        kAdded = 1,       // only the shown tree has the entry
        kChanged = 2,     // both have it, with other values
        kRenumbered = 3,  // both have it under another name
        kOwnMask = 3,
        kHoldsChanges = 4,  // a node beneath it is marked or lost an entry
        kLostEntries = 8,   // an entry that hung on it is only in the other tree
    };
    // An entry only the other tree has, and the node of the shown tree where it would hang
    // (kNoNode when that node is not in the shown tree either).
    struct Removed {
        const DictChange* change;
        NodeId place;
    };

    // Marks shown against other; changes are CompareTrees(other, shown), both trees and the
    // changes outliving the marks. What was marked before is forgotten.
    void Mark(const DictTree& shown, const DictTree& other, std::vector<DictChange> changes);
    void Clear() noexcept;
    bool Active() const { return shown_ != nullptr; }

    std::uint8_t MarkOf(NodeId node) const {
        return Active() && node < marks_.size() ? marks_[node] : std::uint8_t{kNone};
    }
    // The change of a marked node (for an added, changed or renumbered entry), or null.
    const DictChange* ChangeOf(NodeId node) const;
    const std::vector<DictChange>& Changes() const { return changes_; }
    // In the order of the changes.
    const std::vector<Removed>& RemovedEntries() const { return removed_; }

    // The marked nodes and those that lost an entry, in tree order: the stops of the next and
    // previous change.
    const std::vector<NodeId>& Stops() const { return stops_; }
    // The stop after (step > 0) or before the node in tree order, wrapping around; from kNoNode
    // the first or the last. kNoNode when there is none.
    NodeId Step(NodeId from, int step) const;

    // Whether a view showing only the changes keeps the node: it is marked or holds changes.
    bool Kept(NodeId node) const { return MarkOf(node) != kNone; }
    // Kept() of every node of the shown tree, by node.
    const std::vector<std::uint8_t>& KeptNodes() const { return marks_; }

  private:
    // The node of the shown tree at the same rows with the same captions as otherNode.
    NodeId Counterpart(NodeId otherNode) const;

    const DictTree* shown_ = nullptr;
    const DictTree* other_ = nullptr;
    std::vector<DictChange> changes_;
    std::vector<std::uint8_t> marks_;  // by node of the shown tree
    std::unordered_map<NodeId, std::uint32_t> changeOf_;
    std::vector<Removed> removed_;
    std::vector<NodeId> stops_;
    std::vector<std::uint32_t> stopRank_;  // the tree-order position of each stop
    std::vector<std::uint32_t> rank_;      // by node: its tree-order position
};

}  // namespace orvalen
