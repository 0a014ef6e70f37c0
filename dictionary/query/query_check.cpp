#include "query/query_check.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "base/cp1251.h"
#include "model/dd_entry.h"
#include "query/query_annotate.h"
#include "query/query_write.h"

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

namespace {

// A code in a message, UTF-8, quoted as a query would hold it when it is no plain name.
std::string Name(const std::string& code, bool msSql) {
    return Cp1251ToUtf8(NameAsWritten(code, msSql));
}

// What a change is called in a message, in the gender of its kind.
struct KindWords {
    const char* noun;
    const char* removed;
    const char* renumbered;
};
KindWords WordsOf(TDDKind kind) {
    switch (kind) {
        case dkTable:
            return {"таблица", "удалена", "перенумерована в"};
        case dkIndex:
            return {"индекс", "удалён", "перенумерован в"};
        case dkProcedure:
            return {"процедура", "удалена", "перенумерована в"};
        case dkField:
        case dkHeader:
            break;
    }
    return {"поле", "удалено", "перенумеровано в"};
}

}  // namespace

std::vector<QueryMessage> QueryChecker::Check(std::string_view query, Codes* codes) const {
    std::vector<QueryMessage> messages;
    if (broken_.empty() && codes == nullptr) return messages;
    const QueryResult annotated = AnnotateQuery(dictionary_, query);
    if (codes != nullptr) *codes = {annotated.codes, annotated.unknownCodes};
    const bool sql = dictionary_.Sql();
    std::unordered_set<NodeId> toldTables;  // a table removed is told at its first use
    // A column the annotation finds ambiguous is warned about as it warns, and told broken
    // when one of the fields it may be is: the new version may well have broken it.
    const auto placeOf = [](std::uint32_t line, std::uint32_t column) {
        return std::uint64_t{line} << 32 | column;
    };
    std::unordered_map<std::uint64_t, const QueryMessage*> warnings;
    for (const QueryMessage& m : annotated.messages)
        if (!m.error) warnings.try_emplace(placeOf(m.line, m.column), &m);
    for (const QueryLink& candidate : annotated.candidates) {
        if (!broken_.contains(candidate.node)) continue;
        const auto warning = warnings.find(placeOf(candidate.line, candidate.column));
        if (warning == warnings.end() || warning->second == nullptr) continue;
        messages.push_back(*warning->second);
        warning->second = nullptr;  // once, however many of its candidates are broken
    }
    std::vector<QueryLink> uses = annotated.links;
    uses.insert(uses.end(), annotated.candidates.begin(), annotated.candidates.end());
    for (const QueryLink& link : uses) {
        const auto found = broken_.find(link.node);
        if (found == broken_.end()) continue;
        const DictChange& c = *found->second;
        if (c.kind == dkTable && !toldTables.insert(link.node).second) continue;
        const KindWords words = WordsOf(c.kind);
        std::string text = std::string(words.noun) + " " + Name(ChangeName(*sides_.Old(c)), sql);
        if (const TreeEntry table = sides_.Table(c))
            text += " таблицы " + Name(ChangeName(*table), sql);
        if (c.type == DictChange::Type::Renumbered)
            text +=
                std::string(" ") + words.renumbered + " " + Name(ChangeName(*sides_.New(c)), sql);
        else
            text += std::string(" ") + words.removed;
        messages.push_back({link.line, link.column, true, std::move(text), link.node});
    }
    std::stable_sort(messages.begin(), messages.end(),
                     [](const QueryMessage& a, const QueryMessage& b) {
                         return a.line != b.line ? a.line < b.line : a.column < b.column;
                     });
    return messages;
}

}  // namespace orvalen
