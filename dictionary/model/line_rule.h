#pragma once
// How one line of a dictionary is read: what of it is blank, what ends it, where its values lie.
// The line loop, the scan of a large file's lines, an entry made again from its line and the
// tree builder all read a line by these rules alone, so that they cannot drift apart.

#include "model/dd_entry.h"

namespace orvalen {

// Codes up to 32 are blank: trimmed from each line and from each value compared.
inline bool IsBlank(char c) {
    return static_cast<unsigned char>(c) <= 32;
}

// A stretch of a line's bytes.
struct LineSpan {
    const char* begin;
    const char* end;
};

// The end of the line [line, lineEnd) that ends at an LF or at the end of the text: a CR
// before the LF, or at the very end, belongs to the break.
inline const char* WithoutBreakCr(const char* line, const char* lineEnd) {
    return lineEnd > line && lineEnd[-1] == '\r' ? lineEnd - 1 : lineEnd;
}

// Where the first byte that is not blank stands, lineEnd when none is.
inline const char* SkipBlanks(const char* s, const char* lineEnd) {
    while (s < lineEnd && IsBlank(*s)) ++s;
    return s;
}

// The line without its blanks at either end.
inline LineSpan TrimBlanks(const char* s, const char* e) {
    s = SkipBlanks(s, e);
    while (e > s && IsBlank(e[-1])) --e;
    return {s, e};
}

// The values of an entry's trimmed line: the kind letter and the character after it are no part
// of them, and the header also loses its last character.
inline LineSpan ValueSpan(LineSpan trimmed, TDDKind kind) {
    const char* v = trimmed.end - trimmed.begin > 2 ? trimmed.begin + 2 : trimmed.end;
    return {v, kind == dkHeader && v < trimmed.end ? trimmed.end - 1 : trimmed.end};
}

}  // namespace orvalen
