#pragma once
// Which queries a new version of a dictionary breaks: the codes a query uses that the new
// version removed or renumbered.

#include <string_view>
#include <unordered_map>
#include <vector>

#include "compare/dd_diff.h"
#include "model/dd_tree.h"
#include "query/query_dictionary.h"
#include "query/query_result.h"

namespace orvalen {

class QueryChecker {
  public:
    // changes: CompareTrees(oldTree, newTree). The trees and the changes must outlive the
    // checker.
    QueryChecker(const DictTree& oldTree, const DictTree& newTree,
                 const std::vector<DictChange>& changes);

    // For each table, field and index of the old dictionary that the query uses and that is
    // removed or renumbered in the new one, in the order of the query: "sp266 of dh120 was
    // renumbered to sp340", "sp12 of sc9 was removed", "sc9 was removed" (UTF-8), at the line
    // and column where the query names it. The query is read as the annotation reads it.
    std::vector<QueryMessage> Check(std::string_view query) const;

  private:
    ChangeSides sides_;
    QueryDictionary dictionary_;
    std::unordered_map<NodeId, const DictChange*> broken_;  // by the old node
};

}  // namespace orvalen
