#pragma once
// The changes between two dictionaries written out: one a line for people, or as JSON.

#include <string>
#include <string_view>
#include <vector>

#include "base/text_sink.h"
#include "compare/dd_diff.h"

namespace orvalen {

// For people, in UTF-8: a summary line of the counts, then the changes grouped, a blank line
// before each group: the header's; each table on both sides under a line with its name and
// description, its own change and its members' indented; a table added or removed as one line
// with the counts of its fields and indexes (its members listed under it when verbose); what
// hangs on no table. A change is "+", "-", "~" or ">" (renumbered), the kind, table.name, for a
// change each differing value as «old» → «new»; an added, removed or renumbered entry shows its
// description. Nothing at all when there are no changes.
// One change as the text gives it, without its line break: "- Поле sc14.sp20 «Вес»".
void WriteChangeLine(const ChangeSides& sides, const DictChange& change, TextSink& out);

// The line of counts the text begins with, without its break: "Таблиц: +0 −0 ~12; полей: +23
// −1 ~0 >11; индексов: +1 −0 ~0 >0"; empty when there are no changes.
std::string DiffSummary(const ChangeSides& sides, const std::vector<DictChange>& changes);

// sides: the trees the changes were made from.
void WriteDiffText(const ChangeSides& sides, const std::vector<DictChange>& changes, TextSink& out,
                   bool verbose = false);

// {"old": PATH, "new": PATH, "changes": [CHANGE, ...]}, one change a line; a CHANGE is
// {"change", "kind", "table", "name", "old", "new", "differs"} with the entries as the tree's
// JSON writes them. The paths are the names as given (UTF-8; invalid bytes become U+FFFD).
void WriteDiffJson(std::string_view oldPath, std::string_view newPath, const ChangeSides& sides,
                   const std::vector<DictChange>& changes, TextSink& out);

}  // namespace orvalen
