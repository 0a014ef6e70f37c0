#pragma once
// What a configuration adds to the shown tree that has no table of its own: a group of the
// enumerations with their values after the dictionary's groups, and each catalog's periodic
// attributes after its table's fields and indexes, whose values _1SCONST keeps. They are extra
// nodes with ids from the tree's NodeCount() on; the tree's own nodes keep their rows.

#include <string>
#include <unordered_map>
#include <vector>

#include "config/config_pairing.h"
#include "model/extra_nodes.h"

namespace orvalen {

class ConfigNodes final : public ExtraNodes {
  public:
    enum class Kind : std::uint8_t { kEnumGroup, kEnum, kEnumValue, kPeriodic };
    struct Added {
        Kind kind;
        NodeId parent;
        std::size_t row;
        const MdNamed* object;  // null for the group
    };

    ConfigNodes(const DictTree& tree, const ConfigPairing& pairing);

    std::size_t ExtraCount() const override { return added_.size(); }
    std::size_t ChildCount(NodeId node) const override;
    NodeId Child(NodeId node, std::size_t row) const override;
    NodeId Parent(NodeId node) const override;
    std::size_t Row(NodeId node) const override;
    const std::vector<NodeId>* ChildList(NodeId node) const override;

    // The added node's record, or null for a node of the tree.
    const Added* AddedOf(NodeId node) const {
        return node != kNoNode && node >= tree_.NodeCount() &&
                       node - tree_.NodeCount() < added_.size()
                   ? &added_[node - tree_.NodeCount()]
                   : nullptr;
    }
    // An added node's caption, its description (painted beside it) and its picture, as
    // Windows-1251 text and a TreeImage.
    std::string Caption(NodeId node) const;
    std::string Description(NodeId node) const;
    int Image(NodeId node) const;

  private:
    NodeId Add(Kind kind, NodeId parent, const MdNamed* object);

    const DictTree& tree_;
    const ConfigPairing& pairing_;
    std::vector<Added> added_;
    // The children of the nodes that gain some: the tree's own first, then the added ones.
    std::unordered_map<NodeId, std::vector<NodeId>> lists_;
};

}  // namespace orvalen
