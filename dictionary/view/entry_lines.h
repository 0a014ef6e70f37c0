#pragma once
// From a place in the text back to the tree: which node's entry stands on the line that holds
// a text position.

#include <cstdint>
#include <vector>

#include "model/dd_tree.h"

namespace orvalen {

// The nodes that carry an entry, in the order of their lines in the text. Reads the tree,
// which must outlive it unchanged; build a new one after a load.
class EntryLines {
  public:
    explicit EntryLines(const DictTree& tree);

    // The node of the last entry whose line starts at or before pos: the entry on pos's line,
    // or on a line of no entry the nearest entry line above it. kNoNode above the first.
    NodeId AtOrAbove(int pos) const;
    // The node whose entry's text holds pos (its line's break included); kNoNode on a line
    // of no entry.
    NodeId On(int pos) const;

    std::size_t Count() const { return nodes_.size(); }

  private:
    const DictTree& tree_;
    std::vector<NodeId> nodes_;  // by TextPos, ties in tree order
};

}  // namespace orvalen
