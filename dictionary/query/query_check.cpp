#include "query/query_check.h"

#include <string>
#include <unordered_set>

#include "base/cp1251.h"
#include "query/query_annotate.h"

namespace orvalen {

QueryChecker::QueryChecker(const DictTree& oldTree, const DictTree& newTree,
                           const std::vector<DictChange>& changes)
    : sides_(oldTree, newTree), dictionary_(oldTree) {
    // A table removed comes first in its group, its members after it: they go with it.
    bool inRemovedTable = false;
    std::uint32_t removedGroup = 0;
    for (const DictChange& c : changes) {
        if (c.kind == dkTable) {
            inRemovedTable = c.type == DictChange::Type::Removed;
            removedGroup = c.Group();
        } else if (inRemovedTable && c.Group() == removedGroup) {
            continue;
        }
        const bool breaks =
            c.type == DictChange::Type::Removed || c.type == DictChange::Type::Renumbered;
        if (breaks && c.oldNode != kNoNode && c.kind != dkHeader) broken_.emplace(c.oldNode, &c);
    }
}

std::vector<QueryMessage> QueryChecker::Check(std::string_view query, Codes* codes) const {
    std::vector<QueryMessage> messages;
    if (broken_.empty() && codes == nullptr) return messages;
    const QueryResult annotated = AnnotateQuery(dictionary_, query);
    if (codes != nullptr) *codes = {annotated.codes, annotated.unknownCodes};
    std::unordered_set<NodeId> toldTables;  // a table removed is told at its first use
    for (const QueryLink& link : annotated.links) {
        const auto found = broken_.find(link.node);
        if (found == broken_.end()) continue;
        const DictChange& c = *found->second;
        if (c.kind == dkTable && !toldTables.insert(link.node).second) continue;
        std::string text = Cp1251ToUtf8(ChangeName(*sides_.Old(c)));
        if (const TreeEntry table = sides_.Table(c))
            text += " of " + Cp1251ToUtf8(ChangeName(*table));
        if (c.type == DictChange::Type::Renumbered)
            text += " was renumbered to " + Cp1251ToUtf8(ChangeName(*sides_.New(c)));
        else
            text += " was removed";
        messages.push_back({link.line, link.column, true, std::move(text), link.node});
    }
    return messages;
}

}  // namespace orvalen
