#include "view/entry_lines.h"

#include <algorithm>

namespace orvalen {

EntryLines::EntryLines(const DictTree& tree) : tree_(tree) {
    // Nodes are added as their lines are read, so their order is nearly the text's already:
    // only the header, attached to the root made first, may stand out of it.
    bool ordered = true;
    std::int32_t last = INT32_MIN;
    for (NodeId node = 0; node < tree.NodeCount(); ++node) {
        // Only the positions: making every entry would cost a pass over the whole text.
        if (!tree.HasEntry(node)) continue;
        const std::int32_t pos = tree.EntryTextPos(node);
        ordered = ordered && pos >= last;
        last = pos;
        nodes_.push_back(node);
    }
    if (!ordered)
        std::stable_sort(nodes_.begin(), nodes_.end(), [&](NodeId a, NodeId b) {
            return tree.EntryTextPos(a) < tree.EntryTextPos(b);
        });
}

NodeId EntryLines::AtOrAbove(int pos) const {
    const auto after = std::upper_bound(nodes_.begin(), nodes_.end(), pos, [&](int p, NodeId node) {
        return p < tree_.EntryTextPos(node);
    });
    return after == nodes_.begin() ? kNoNode : *(after - 1);
}

NodeId EntryLines::On(int pos) const {
    const NodeId node = AtOrAbove(pos);
    if (node == kNoNode) return kNoNode;
    const TDDEntry entry = *tree_.Entry(node);
    // A position inside the break that ends the entry's text is still on its line.
    return std::int64_t{pos} <= std::int64_t{entry.TextPos} + entry.TextLen + 1 ? node : kNoNode;
}

}  // namespace orvalen
