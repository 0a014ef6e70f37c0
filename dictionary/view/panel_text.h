#pragma once
// How the details panel shows a value that runs over several lines (a procedure's source).

#include <string>
#include <string_view>

namespace orvalen {

// The value on one line: its lines trimmed and joined with one blank, empty ones left out, and
// the opening "{\\" and closing "\\}" of a source over several lines left out too, so that
// the box shows the text itself.
// It stops after about limit bytes: the box shows far fewer.
std::string OneLine(std::string_view value, std::size_t limit = 1024);
// The value's first lines, up to maxLines of them, for a tooltip that must fit on a screen; a
// value cut short ends in a line "...".
std::string FirstLines(std::string_view value, std::size_t maxLines);

}  // namespace orvalen
