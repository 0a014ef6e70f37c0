#include "query/query_edit.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace orvalen {
namespace {

bool IsLatinLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Whether the text of a quoted name reads as a query: it spans lines, holds a metaname ("$"
// before a letter), or is more than one word with a word that begins a query or names its
// tables among them. A name of one word ("from") is a name.
bool ReadsAsQuery(std::string_view quoted) {
    if (quoted.find_first_of("\r\n") != std::string_view::npos) return true;
    for (std::size_t at = quoted.find('$'); at != std::string_view::npos;
         at = quoted.find('$', at + 1))
        if (at + 1 < quoted.size() &&
            (IsLatinLetter(quoted[at + 1]) || static_cast<unsigned char>(quoted[at + 1]) >= 0x80))
            return true;
    static constexpr std::array<std::string_view, 7> kQueryWords = {
        "select", "from", "where", "join", "update", "insert", "delete"};
    std::size_t words = 0;
    bool queryWord = false;
    for (std::size_t at = 0; at < quoted.size();) {
        if (!IsLatinLetter(quoted[at]) && static_cast<unsigned char>(quoted[at]) < 0x80) {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < quoted.size() && (IsLatinLetter(quoted[end]) || quoted[end] == '_' ||
                                       (quoted[end] >= '0' && quoted[end] <= '9') ||
                                       static_cast<unsigned char>(quoted[end]) >= 0x80))
            ++end;
        std::string word(quoted.substr(at, end - at));
        for (char& c : word)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        ++words;
        for (const std::string_view key : kQueryWords) queryWord = queryWord || word == key;
        at = end;
    }
    return words > 1 && queryWord;
}

}  // namespace

void WarnOfModuleString(const QueryScan& scan, QueryEditor& editor) {
    const auto& tokens = scan.Tokens();
    for (std::uint32_t t = 0; t < tokens.size(); ++t) {
        if (tokens[t].kind != QueryTokenKind::kQuoted || !ReadsAsQuery(scan.TokenText(t))) continue;
        editor.Message(t, false,
                       "запрос, похоже, стоит в строке языка модуля (в кавычках \"…\"), и "
                       "ничего в нём не прочитано: вставьте запрос без этих кавычек",
                       kNoNode);
        return;
    }
}

// A description as a comment holds it: nothing in it may end or open a comment, and no control
// character of it reaches the query.
std::string CommentBody(std::string_view descr) {
    std::string clean;
    for (const char c : descr) {
        const bool breaks = !clean.empty() && ((clean.back() == '*' && c == '/') ||
                                               (clean.back() == '/' && c == '*'));
        if (breaks) clean += ' ';
        clean += static_cast<unsigned char>(c) < ' ' ? ' ' : c;
    }
    // A last "/" would make "/*" with the closing "*/", which T-SQL reads as a comment opened
    // inside this one: the rest of the query would be commented out.
    if (!clean.empty() && clean.back() == '/') clean += ' ';
    return clean;
}

}  // namespace orvalen
