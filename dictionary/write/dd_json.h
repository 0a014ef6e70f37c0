#pragma once
// The tree as text for scripts: an indented outline, or one JSON value.

#include <string>
#include <string_view>

#include "base/text_sink.h"
#include "model/dd_tree.h"

namespace orvalen {

// One node a line, two spaces of indent per level, its caption in UTF-8.
void WriteTreeOutline(const DictTree& tree, TextSink& out);
void WriteTreeOutline(const DictTree& tree, std::string& out);

// {"caption", "image", "entry", "children"} per node; a single node is written as that node,
// several top-level nodes (or none) as an array of them.
void WriteTreeJson(const DictTree& tree, TextSink& out);
void WriteTreeJson(const DictTree& tree, std::string& out);

// One entry as the tree's JSON holds it: {"Kind", "TextPos", "TextLen", "Descr", then the kind's
// own values}. Not flushed: a part of a larger value.
void WriteEntryJson(const TDDEntry& entry, TextSink& out);

}  // namespace orvalen
