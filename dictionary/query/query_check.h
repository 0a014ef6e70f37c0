#pragma once
// Which queries a new version of a dictionary breaks: the codes a query uses that the new
// version removed or renumbered.

#include <cstdint>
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

    // How many codes a query names where the old dictionary's would stand, and how many of
    // them the old dictionary lacks.
    struct Codes {
        std::uint32_t named = 0;
        std::uint32_t unknown = 0;
        // Most of them: the query is likely written for another database than the old one.
        bool MostlyUnknown() const { return unknown > named - unknown; }
    };

    // For each table, field and index of the old dictionary that the query uses and that is
    // removed or renumbered in the new one, in the order of the query: "поле sp266 таблицы
    // dh120 перенумеровано в sp340", "поле sp12 таблицы sc14 удалено", "таблица sc9 удалена"
    // (UTF-8), at the line
    // and column where the query names it. A table removed is told once, at its first use,
    // and its fields not at all. The query is read as the annotation reads it; codes, when
    // given, receives its count of codes.
    std::vector<QueryMessage> Check(std::string_view query, Codes* codes = nullptr) const;

  private:
    ChangeSides sides_;
    QueryDictionary dictionary_;
    // By the old node; the members of a table removed are not among them.
    std::unordered_map<NodeId, const DictChange*> broken_;
};

}  // namespace orvalen
