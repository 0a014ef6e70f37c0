#pragma once
// What orvalen-dump --find writes: the path of each match, best first, as the window's find bar
// ranks them, found in one pass over the tree without the bar's index of it.

#include <string_view>

#include "base/text_sink.h"
#include "model/dd_tree.h"

namespace orvalen {

// The NodePath of each entry that DictFinder(tree).Find(queryCp1251) finds, in its order, one a
// line, without its trailing blanks, as terminal text.
void WriteFoundPaths(const DictTree& tree, std::string_view queryCp1251, TextSink& out);

}  // namespace orvalen
