#include "query/query_check.h"

#include <string>

#include "base/cp1251.h"
#include "query/query_annotate.h"

namespace orvalen {

QueryChecker::QueryChecker(const DictTree& oldTree, const DictTree& newTree,
                           const std::vector<DictChange>& changes)
    : sides_(oldTree, newTree), dictionary_(oldTree) {
    for (const DictChange& c : changes) {
        const bool breaks =
            c.type == DictChange::Type::Removed || c.type == DictChange::Type::Renumbered;
        if (breaks && c.oldNode != kNoNode && c.kind != dkHeader) broken_.emplace(c.oldNode, &c);
    }
}

std::vector<QueryMessage> QueryChecker::Check(std::string_view query) const {
    std::vector<QueryMessage> messages;
    if (broken_.empty()) return messages;
    const QueryResult annotated = AnnotateQuery(dictionary_, query);
    for (const QueryLink& link : annotated.links) {
        const auto found = broken_.find(link.node);
        if (found == broken_.end()) continue;
        const DictChange& c = *found->second;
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
