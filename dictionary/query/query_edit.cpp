#include "query/query_edit.h"

namespace orvalen {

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
