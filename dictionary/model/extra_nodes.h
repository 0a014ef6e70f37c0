#pragma once
// Nodes shown among a dictionary tree's own that the tree itself does not hold, with ids from
// the tree's NodeCount() on: whoever adds them answers for the children, the parent and the
// row of every node, the tree's own as well, since a node of the tree may gain children or
// change its row among them. The tree stays as it is: its node ids keep their meaning.

#include <cstddef>
#include <vector>

#include "model/dd_tree.h"

namespace orvalen {

class ExtraNodes {
  public:
    ExtraNodes() = default;
    ExtraNodes(const ExtraNodes&) = default;
    ExtraNodes(ExtraNodes&&) = default;
    ExtraNodes& operator=(const ExtraNodes&) = default;
    ExtraNodes& operator=(ExtraNodes&&) = default;
    virtual ~ExtraNodes() = default;

    // How many nodes are added: their ids are the tree's NodeCount() and on.
    virtual std::size_t ExtraCount() const = 0;
    // As DictTree's own queries, over the tree and the nodes added.
    virtual std::size_t ChildCount(NodeId node) const = 0;
    virtual NodeId Child(NodeId node, std::size_t row) const = 0;
    virtual NodeId Parent(NodeId node) const = 0;
    virtual std::size_t Row(NodeId node) const = 0;
    // The node's children where they are not the tree's own, added nodes among them; null
    // where they are the tree's own (none for an added node).
    virtual const std::vector<NodeId>* ChildList(NodeId node) const = 0;
};

// ForEachInTreeOrder over the tree with the nodes extra adds (none when null), with a stack of
// its own. The visit returns nothing.
template <typename Visit>
void ForEachShownInTreeOrder(const DictTree& tree, const ExtraNodes* extra, Visit&& visit) {
    if (extra == nullptr) {
        ForEachInTreeOrder(tree, visit);
        return;
    }
    ForEachInTreeOrderWithLists(
        tree, [extra](NodeId node) { return extra->ChildList(node); }, visit);
}

}  // namespace orvalen
