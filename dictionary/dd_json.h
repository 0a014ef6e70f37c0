#pragma once
// The tree as text for scripts: an indented outline, or one JSON value.

#include <string>

#include "dd_tree.h"

namespace orvalen {

// One node a line, two spaces of indent per level, its caption in UTF-8.
void WriteTreeOutline(const DictTree& tree, std::string& out);

// {"caption", "image", "entry", "children"} per node; a single node is written as that node,
// several top-level nodes (or none) as an array of them.
void WriteTreeJson(const DictTree& tree, std::string& out);

// A JSON string of Windows-1251 bytes, control characters escaped.
void AppendJsonString(std::string_view cp1251, std::string& out);

}  // namespace orvalen
