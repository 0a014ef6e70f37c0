#pragma once
// The changes between two dictionaries written out: one a line for people, or as JSON.

#include <string_view>
#include <vector>

#include "dd_diff.h"
#include "text_sink.h"

namespace orvalen {

// One change a line, in UTF-8, for people: "+", "-" or "~", the kind, table.name, and for a
// change each differing value as «old» → «new»; an added or removed entry shows its
// description. Nothing when there are no changes.
void WriteDiffText(const std::vector<DictChange>& changes, TextSink& out);

// {"old": PATH, "new": PATH, "changes": [CHANGE, ...]}, one change a line; a CHANGE is
// {"change", "kind", "table", "name", "old", "new", "differs"} with the entries as the tree's
// JSON writes them. The paths are the names as given (UTF-8; invalid bytes become U+FFFD).
void WriteDiffJson(std::string_view oldPath, std::string_view newPath,
                   const std::vector<DictChange>& changes, TextSink& out);

}  // namespace orvalen
