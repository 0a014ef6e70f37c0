#include "config/config_nodes.h"

#include "base/cp1251.h"

namespace orvalen {

ConfigNodes::ConfigNodes(const DictTree& tree, const ConfigPairing& pairing)
    : tree_(tree), pairing_(pairing) {
    const Configuration& config = pairing.Config();
    for (const MdCatalog& catalog : config.catalogs) {
        const NodeId table =
            pairing.NodeOfTable(TableCode(Configuration::Kind::kCatalog, catalog.number));
        if (table == kNoNode) continue;
        for (const MdAttribute& a : catalog.attributes)
            if (a.periodic) Add(Kind::kPeriodic, table, &a);
    }
    if (!config.enums.empty() && tree.ChildCount(kNoNode) > 0) {
        const NodeId group = Add(Kind::kEnumGroup, tree.Child(kNoNode, 0), nullptr);
        for (const MdEnum& e : config.enums) {
            const NodeId node = Add(Kind::kEnum, group, &e);
            for (const MdEnumValue& v : e.values) Add(Kind::kEnumValue, node, &v);
        }
    }
}

NodeId ConfigNodes::Add(Kind kind, NodeId parent, const MdNamed* object) {
    const auto id = static_cast<NodeId>(tree_.NodeCount() + added_.size());
    const auto inserted = lists_.try_emplace(parent);
    std::vector<NodeId>& list = inserted.first->second;
    if (inserted.second && parent < tree_.NodeCount())
        tree_.ForEachChild(parent, [&list](NodeId child) { list.push_back(child); });
    added_.push_back(Added{kind, parent, list.size(), object});
    list.push_back(id);
    return id;
}

std::size_t ConfigNodes::ChildCount(NodeId node) const {
    if (const std::vector<NodeId>* list = ChildList(node)) return list->size();
    return AddedOf(node) != nullptr ? 0 : tree_.ChildCount(node);
}

NodeId ConfigNodes::Child(NodeId node, std::size_t row) const {
    if (const std::vector<NodeId>* list = ChildList(node))
        return row < list->size() ? (*list)[row] : kNoNode;
    return AddedOf(node) != nullptr ? kNoNode : tree_.Child(node, row);
}

NodeId ConfigNodes::Parent(NodeId node) const {
    if (const Added* a = AddedOf(node)) return a->parent;
    return tree_.Parent(node);
}

std::size_t ConfigNodes::Row(NodeId node) const {
    if (const Added* a = AddedOf(node)) return a->row;
    return tree_.Row(node);  // the added nodes come after a parent's own children
}

const std::vector<NodeId>* ConfigNodes::ChildList(NodeId node) const {
    const auto it = lists_.find(node);
    return it == lists_.end() ? nullptr : &it->second;
}

std::string ConfigNodes::Caption(NodeId node) const {
    const Added* a = AddedOf(node);
    if (a == nullptr) return {};
    if (a->kind == Kind::kEnumGroup) return Utf8ToCp1251("Перечисления");
    return a->object->identifier;
}

std::string ConfigNodes::Description(NodeId node) const {
    const Added* a = AddedOf(node);
    if (a == nullptr || a->object == nullptr) return {};
    std::string text = a->object->synonym;
    const auto add = [&](const std::string& more) {
        if (more.empty()) return;
        if (!text.empty()) text += Utf8ToCp1251(", ");
        text += more;
    };
    switch (a->kind) {
        case Kind::kPeriodic: {
            const auto* attribute = static_cast<const MdAttribute*>(a->object);
            std::string type = TypeInWords(pairing_.Config(), attribute->type);
            const std::string code = ReferenceTableCode(pairing_.Config(), attribute->type);
            if (!code.empty()) type.append(" (").append(code).append(")");
            add(type);
            add(Utf8ToCp1251("периодический, в _1SCONST, id ") + std::to_string(attribute->number));
            break;
        }
        case Kind::kEnumValue:
            add(static_cast<const MdEnumValue*>(a->object)->presentation);
            add("id " + std::to_string(a->object->number));
            break;
        case Kind::kEnum:
        case Kind::kEnumGroup:
            break;
    }
    return text;
}

int ConfigNodes::Image(NodeId node) const {
    const Added* a = AddedOf(node);
    if (a == nullptr) return tree_.Image(node);
    switch (a->kind) {
        case Kind::kEnumGroup:
            return kImageCatalogs;
        case Kind::kEnum:
            return kImageTable;
        case Kind::kEnumValue:
        case Kind::kPeriodic:
            return kImageField;
    }
    return kImageField;
}

}  // namespace orvalen
