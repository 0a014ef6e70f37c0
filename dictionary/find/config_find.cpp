#include "find/config_find.h"

#include "find/dd_find.h"

namespace orvalen {

namespace {

const MdNamed* NamedOf(const ConfigPairing& pairing, const ConfigNodes& added, NodeId node) {
    if (const ConfigNodes::Added* a = added.AddedOf(node)) return a->object;
    if (const ConfigPairing::Field* f = pairing.FieldOf(node)) return f->attribute;
    if (const ConfigPairing::Table* t = pairing.TableOf(node)) return t->object;
    return nullptr;
}

}  // namespace

std::vector<NodeId> FindInConfiguration(const DictTree& tree, const ConfigPairing& pairing,
                                        const ConfigNodes& added, std::string_view query) {
    std::vector<NodeId> found;
    const std::string folded = FoldCp1251(TrimControls(query));
    if (folded.empty()) return found;
    ForEachShownInTreeOrder(tree, &added, [&](NodeId node) {
        const MdNamed* named = NamedOf(pairing, added, node);
        if (named == nullptr) return;
        if (FoldCp1251(named->identifier).find(folded) != std::string::npos ||
            FoldCp1251(named->synonym).find(folded) != std::string::npos)
            found.push_back(node);
    });
    return found;
}

std::string ShownNodePath(const DictTree& tree, const ConfigNodes& added, NodeId node) {
    if (added.AddedOf(node) == nullptr) return NodePath(tree, node);
    const NodeId parent = added.Parent(node);
    std::string path =
        parent == kNoNode ? std::string() : ShownNodePath(tree, added, parent) + " / ";
    return path + std::string(TrimControls(added.Caption(node)));
}

}  // namespace orvalen
