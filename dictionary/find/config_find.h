#pragma once
// Find over what a configuration adds to a dictionary: the nodes whose identifier or synonym
// holds the text, ignoring the case of Latin and Cyrillic letters as the find of names does.

#include <string>
#include <string_view>
#include <vector>

#include "config/config_nodes.h"
#include "config/config_pairing.h"

namespace orvalen {

// The paired and added nodes whose identifier or synonym holds query (Windows-1251, trimmed of
// codes up to 32), in the shown tree's order; none for a blank query.
std::vector<NodeId> FindInConfiguration(const DictTree& tree, const ConfigPairing& pairing,
                                        const ConfigNodes& added, std::string_view query);

// The captions from the top-level node down to node, through the added nodes too, as NodePath
// joins them.
std::string ShownNodePath(const DictTree& tree, const ConfigNodes& added, NodeId node);

}  // namespace orvalen
