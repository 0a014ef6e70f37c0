#pragma once
// A comparison shown on a tree: which nodes of the tree in the window are marked with what,
// the entries only the other dictionary has shown as ghost nodes where they would stand, the
// order in which the next and previous change are reached, and which nodes a view showing only
// the changes keeps.

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "compare/dd_diff.h"
#include "model/dd_tree.h"
#include "model/extra_nodes.h"

namespace orvalen {

// The ghost nodes are extra nodes of the shown tree (ExtraNodes): a removed field or index
// under its table among the table's members, after the member it followed in the other tree
// (first when it was first there, last when what it followed is not found); a removed table in
// its group the same way; a removed table's members under its ghost. Without a removed entry
// there is no ghost and every query answers as the shown tree does.
class ComparisonMarks final : public ExtraNodes {
  public:
    enum Mark : std::uint8_t {
        kNone = 0,
        kAdded = 1,       // only the shown tree has the entry
        kChanged = 2,     // both have it, with other values
        kRenumbered = 3,  // both have it under another name
        kOwnMask = 3,
        kHoldsChanges = 4,  // a node beneath it is marked or lost an entry
        kLostEntries = 8,   // an entry that hung on it is only in the other tree
        kRemoved = 16,      // a ghost: the entry is only in the other tree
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

    // The ghost nodes: how many, whether a node is one, the node of the other tree it shows
    // (kNoNode for any other node), and the nearest node of the shown tree above it (the node
    // itself for one of the shown tree).
    std::size_t GhostCount() const { return ghosts_.size(); }
    bool IsGhost(NodeId node) const {
        return node != kNoNode && node >= base_ && node - base_ < ghosts_.size();
    }
    NodeId OtherNode(NodeId node) const {
        return IsGhost(node) ? ghosts_[node - base_].other : kNoNode;
    }
    NodeId ShownAncestor(NodeId node) const;
    const DictTree* Other() const { return other_; }
    // Null while no ghost is shown.
    const ExtraNodes* Ghosts() const { return ghosts_.empty() ? nullptr : this; }

    std::size_t ExtraCount() const override { return ghosts_.size(); }
    std::size_t ChildCount(NodeId node) const override;
    NodeId Child(NodeId node, std::size_t row) const override;
    NodeId Parent(NodeId node) const override;
    std::size_t Row(NodeId node) const override;
    // The list of children of a node with its ghosts, or null when it has none.
    const std::vector<NodeId>* ChildList(NodeId node) const override;

    // The nodes with a change of their own and the ghosts, in tree order: the stops of the next
    // and previous change.
    const std::vector<NodeId>& Stops() const { return stops_; }
    // The stop after (step > 0) or before the node in tree order, wrapping around; from kNoNode
    // the first or the last. kNoNode when there is none.
    NodeId Step(NodeId from, int step) const;

    // Whether a view showing only the changes keeps the node: it is marked or holds changes.
    bool Kept(NodeId node) const { return MarkOf(node) != kNone; }
    // Kept() of every node of the shown tree and every ghost, by node.
    const std::vector<std::uint8_t>& KeptNodes() const { return marks_; }

  private:
    // The node of the shown tree at the same rows with the same captions as otherNode.
    NodeId Counterpart(NodeId otherNode) const;
    struct TablesOfRemoved;
    TablesOfRemoved FindTablesOfRemoved() const;
    // Marks the nodes with a change and the places of the removed entries, and what holds them.
    void MarkChanges(const TablesOfRemoved& tablesOfRemoved);
    // Makes the ghosts of the removed entries that have a place, and the lists of children of
    // the nodes they hang on: the ghosts, then where each goes among its parent's children,
    // then the lists.
    void PlaceGhosts();
    struct Placing;
    class SiblingKeys;
    void MakeGhosts();
    // What the ghost follows among parent's children: a child, a ghost, or first or last.
    NodeId AnchorOf(NodeId ghost, NodeId parent, const Placing& placing, SiblingKeys& shownKeys,
                    SiblingKeys& otherKeys) const;
    static constexpr NodeId kFirstAnchor = kNoNode - 1;
    static constexpr NodeId kLastAnchor = kNoNode;
    void ListChildren(NodeId parent, const std::vector<NodeId>& ghosts,
                      const std::vector<NodeId>& anchors);

    struct Ghost {
        NodeId other;        // its node in the other tree
        NodeId parent;       // a node of the shown tree or a ghost
        std::uint32_t row;   // among parent's children, ghosts included
        std::uint32_t list;  // into lists_: its own children, kNoList for none
    };
    static constexpr std::uint32_t kNoList = UINT32_MAX;

    const DictTree* shown_ = nullptr;
    const DictTree* other_ = nullptr;
    std::vector<DictChange> changes_;
    std::vector<std::uint8_t> marks_;  // by node of the shown tree
    std::unordered_map<NodeId, std::uint32_t> changeOf_;
    std::vector<Removed> removed_;
    std::vector<NodeId> stops_;
    std::vector<std::uint32_t> stopRank_;  // the tree-order position of each stop
    std::vector<std::uint32_t> rank_;      // by node: its tree-order position
    NodeId base_ = 0;                      // the first ghost's id: the shown tree's NodeCount()
    std::vector<Ghost> ghosts_;
    // The children, ghosts among them, of each node a ghost hangs on: for a node of the shown
    // tree by listOf_, for a ghost by its list.
    struct List {
        std::vector<NodeId> nodes;
        std::vector<std::uint32_t> shownRows;  // by row in the shown tree: the row in nodes
    };
    std::vector<List> lists_;
    std::unordered_map<NodeId, std::uint32_t> listOf_;
};

}  // namespace orvalen
