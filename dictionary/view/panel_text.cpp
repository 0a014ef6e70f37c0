#include "view/panel_text.h"

#include "model/dd_entry.h"

namespace orvalen {

std::string OneLine(std::string_view value, std::size_t limit) {
    value = TrimControls(value);  // so that the closing mark is the last line
    std::string line;
    std::size_t start = 0;
    bool first = true;
    while (start <= value.size() && line.size() < limit) {
        std::size_t end = value.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = value.size();
        const std::string_view part = TrimControls(value.substr(start, end - start));
        const bool marker = (first && part == "{\\") || (end == value.size() && part == "\\}");
        if (!part.empty() && !marker) {
            if (!line.empty()) line += ' ';
            line += part;
        }
        first = false;
        start = end + 1;
    }
    return line;
}

std::string FirstLines(std::string_view value, std::size_t maxLines) {
    std::size_t end = 0;
    for (std::size_t lines = 0; lines < maxLines; ++lines) {
        end = value.find('\n', end);
        if (end == std::string_view::npos) return std::string(value);
        ++end;
    }
    if (end == value.size()) return std::string(value);
    return std::string(value.substr(0, end)) + "...";
}

}  // namespace orvalen
