#pragma once
// The index of a tree's children, built once its nodes are all added, by the slots of the
// nodes: slot 0 is the invisible parent of the top level, a node's slot its id plus one.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvalen {

// A node whose children are exactly the slots right after it, in order (a table's fields and
// indexes), keeps only where that run ends; the others with children out of that order (the
// invisible parent, the root, the groups, a parent of a first child or of a child added later)
// are listed: their children in one list by parent, and the rows of listed children. Queries
// never change the index, so any number of threads may ask one at once.
class ChildIndex {
  public:
    class Builder;

    // The children of one node: slots of a run from begin to end, or, listed, where in the list
    // of listed children they stand.
    struct Children {
        std::uint32_t begin = 0;
        std::uint32_t end = 0;
        bool listed = false;
    };

    // The index of a tree with no node but the invisible parent.
    void Reset();
    // Frees the index: until it is built again, no slot has children (Empty()).
    void Release() noexcept;
    bool Empty() const { return listed_.empty(); }
    // The slots the index was built for; a slot added since has no children yet.
    std::size_t SlotCount() const { return listed_.size(); }

    // hint: where among the runs to look first, moved past the run found; a walk in tree order
    // meets the runs mostly in their order. Inline for the walk, which asks it for every node:
    // most are leaves.
    Children Of(std::uint32_t slot, std::size_t& hint) const {
        if (slot >= listed_.size()) return {};
        if (listed_[slot]) return Listed(slot);
        if (!hasRun_[slot]) return {};
        return Run(slot, hint);
    }
    std::uint32_t ChildSlot(const Children& children, std::uint32_t at) const {
        return children.listed ? listOrder_[at] : at;
    }
    // The row of slot among the children of parent, its parent.
    std::size_t Row(std::uint32_t slot, std::uint32_t parent) const;
    std::size_t MemoryBytes() const;

  private:
    struct RunOf {
        std::uint32_t parent;
        std::uint32_t end;  // one past the parent's last child
    };
    struct ListedRow {
        std::uint32_t slot;
        std::uint32_t row;
    };
    Children Listed(std::uint32_t slot) const;
    Children Run(std::uint32_t slot, std::size_t& hint) const;

    // Bits per slot rather than flags of the nodes: building then writes nothing into the
    // nodes, and a failure leaves all as it was.
    std::vector<bool> listed_;
    std::vector<bool> hasRun_;
    std::vector<RunOf> runs_;                 // by parent, ascending
    std::vector<std::uint32_t> listParents_;  // ascending
    std::vector<std::uint32_t> listStart_;    // the children of the i-th from listStart_[i]
    std::vector<std::uint32_t> listOrder_;    // ... to listStart_[i + 1]
    std::vector<ListedRow> listRows_;         // ascending in slot
};

// Builds a ChildIndex in one pass over the nodes, each read once: a million nodes do not stay
// in any cache. A parent's children are taken as a run of the slots right after it until one
// comes that is not the next slot, or was added first: then the parent is listed, the run so
// far goes into its list, and its children are put in order by a stable counting sort over
// the few listed parents. Siblings keep the order of adding, except that nodes added as first
// children come before the others, the latest first.
class ChildIndex::Builder {
  public:
    explicit Builder(std::size_t count) : listed_(count, false), hasRun_(count, false) {
        listed_[0] = true;
    }
    // Slot, from 1 on in order: its parent's slot, the previous slot's parent, and whether it
    // was added as a first child.
    void Add(std::uint32_t slot, std::uint32_t parent, std::uint32_t previousParent,
             bool addedFirst) {
        if (!listed_[parent]) {
            // All of the parent's children so far are a run that ends at slot - 1 if it has any,
            // and that run is the latest begun: a later one would begin inside it.
            if (!addedFirst) {
                if (slot == parent + 1) {
                    hasRun_[parent] = true;
                    runs_.push_back({parent, slot + 1});
                    return;
                }
                if (previousParent == parent) {
                    runs_.back().end = slot + 1;
                    return;
                }
            }
            List(parent);
        }
        listRows_.push_back({slot, parent});
        if (addedFirst) addedFirst_.push_back(slot);
    }
    // The index; when it throws (std::bad_alloc), nothing is lost but the builder.
    ChildIndex Finish();

  private:
    void List(std::uint32_t parent);
    void MergeRuns();
    void Order(ChildIndex& index);

    std::vector<bool> listed_;
    std::vector<bool> hasRun_;
    std::vector<std::uint32_t> listParents_{0};
    std::vector<RunOf> runs_;
    // Until its row is known, a listed child's row holds its parent's slot, then its parent's
    // index in listParents_.
    std::vector<ListedRow> listRows_;
    std::vector<ListedRow> fromRuns_;        // the children of runs that turned into lists
    std::vector<std::uint32_t> addedFirst_;  // ascending
};

}  // namespace orvalen
