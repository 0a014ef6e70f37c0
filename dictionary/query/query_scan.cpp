#include "query/query_scan.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <type_traits>

#include "base/cp1251.h"
#include "find/dd_find.h"

namespace orvalen {
namespace {

bool IsDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}
bool IsLetter(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
// Letters of either code page (every byte above 127 is part of one), digits, and the marks
// that T-SQL allows inside a name.
bool IsNameByte(unsigned char c) {
    return IsLetter(c) || IsDigit(c) || c == '_' || c == '#' || c == '@' || c == '$' || c >= 0x80;
}
bool StartsWord(unsigned char c) {
    return IsLetter(c) || c == '_' || c == '#' || c >= 0x80;
}
bool IsHexDigit(unsigned char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The end of a number that starts at i, or npos when the digits there begin a name (1sjourn).
std::size_t NumberEnd(std::string_view s, std::size_t i) {
    const std::size_t n = s.size();
    const auto at = [&](std::size_t k) -> unsigned char {
        return k < n ? static_cast<unsigned char>(s[k]) : 0;
    };
    std::size_t j = i;
    if (at(j) == '0' && (at(j + 1) == 'x' || at(j + 1) == 'X')) {
        j += 2;
        while (IsHexDigit(at(j))) ++j;
    } else {
        while (IsDigit(at(j))) ++j;
        if (at(j) == '.' && IsDigit(at(j + 1))) {
            ++j;
            while (IsDigit(at(j))) ++j;
        }
        if (at(j) == 'e' || at(j) == 'E') {
            const std::size_t sign = (at(j + 1) == '+' || at(j + 1) == '-') ? 1 : 0;
            if (IsDigit(at(j + 1 + sign))) {
                j += 1 + sign;
                while (IsDigit(at(j))) ++j;
            }
        }
    }
    return IsNameByte(at(j)) ? std::string_view::npos : j;
}

struct Lexeme {
    QueryTokenKind kind;
    std::size_t end;
    bool open = false;  // a quoted run never closed
};

// A run quoted by open and closed by close, a doubled closer standing for itself; to the end
// of the text when it is never closed.
Lexeme Quoted(QueryTokenKind kind, std::string_view s, std::size_t i, char close) {
    std::size_t j = i + 1;
    while (j < s.size()) {
        if (s[j] == close) {
            if (j + 1 < s.size() && s[j + 1] == close) {
                j += 2;
                continue;
            }
            return {kind, j + 1};
        }
        ++j;
    }
    return {kind, s.size(), true};
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Blanks, line breaks and byte-order marks, the last only where the text may hold one: anywhere
// in UTF-8 (files joined keep theirs), at the start of a Windows-1251 text.
// textStart: whether s begins the text, not a piece of it.
bool IsBlankAt(std::string_view s, std::size_t i, bool utf8, bool textStart) {
    if (static_cast<unsigned char>(s[i]) <= ' ') return true;
    return (utf8 || (i == 0 && textStart)) && s.substr(i, kByteOrderMark.size()) == kByteOrderMark;
}

Lexeme NextLexeme(std::string_view s, std::size_t i, bool utf8, bool textStart) {
    const std::size_t n = s.size();
    const auto at = [&](std::size_t k) -> unsigned char {
        return k < n ? static_cast<unsigned char>(s[k]) : 0;
    };
    const unsigned char c = at(i);
    std::size_t j = i + 1;
    if (IsBlankAt(s, i, utf8, textStart)) {
        j = i;
        while (j < n && IsBlankAt(s, j, utf8, textStart))
            j += static_cast<unsigned char>(s[j]) <= ' ' ? 1 : kByteOrderMark.size();
        return {QueryTokenKind::kSpace, j};
    }
    if (c == '-' && at(j) == '-') {
        while (j < n && s[j] != '\n') ++j;
        // The CR of a CR LF belongs to the line break, not to the comment.
        if (j < n && j > i + 2 && s[j - 1] == '\r') --j;
        return {QueryTokenKind::kLineComment, j};
    }
    if (c == '/' && at(j) == '*') {
        const std::size_t close = s.find("*/", i + 2);
        return {QueryTokenKind::kBlockComment, close == std::string_view::npos ? n : close + 2};
    }
    if (c == '\'') return Quoted(QueryTokenKind::kString, s, i, '\'');
    if (c == '"') return Quoted(QueryTokenKind::kQuoted, s, i, '"');
    if (c == '[') return Quoted(QueryTokenKind::kBracketed, s, i, ']');
    // A $ before a letter of either code page begins a metaname even glued to a name
    // (dbo.GetFullPath_$Справочник.Номенклатура); a name of T-SQL with a $ before such a
    // letter is not met with.
    const auto nameEnd = [&](std::size_t k) {
        while (k < n && IsNameByte(at(k)) && !(at(k) == '$' && at(k + 1) >= 0x80) &&
               !IsBlankAt(s, k, utf8, textStart))
            ++k;
        return k;
    };
    if (c == '@' && IsNameByte(at(j))) return {QueryTokenKind::kVariable, nameEnd(j)};
    if (c == '$' && StartsWord(at(j))) return {QueryTokenKind::kMetaname, nameEnd(j)};
    if (IsDigit(c)) {
        const std::size_t end = NumberEnd(s, i);
        if (end != std::string_view::npos) return {QueryTokenKind::kNumber, end};
        return {QueryTokenKind::kWord, nameEnd(j)};
    }
    if (StartsWord(c)) return {QueryTokenKind::kWord, nameEnd(j)};
    return {QueryTokenKind::kSymbol, j};
}

// Words that are never a table, an alias or a column: what a query's structure is made of.
constexpr std::array<std::string_view, 98> kKeywords = {
    "all",       "alter",   "and",      "any",       "apply",     "as",       "asc",
    "begin",     "between", "break",    "by",        "case",      "cast",     "close",
    "collate",   "commit",  "continue", "create",    "cross",     "cursor",   "deallocate",
    "declare",   "default", "delete",   "desc",      "distinct",  "drop",     "else",
    "end",       "escape",  "except",   "exec",      "execute",   "exists",   "fetch",
    "for",       "from",    "full",     "go",        "goto",      "group",    "having",
    "holdlock",  "if",      "in",       "index",     "inner",     "insert",   "intersect",
    "into",      "is",      "join",     "left",      "like",      "limit",    "merge",
    "minus",     "natural", "nolock",   "not",       "null",      "offset",   "on",
    "open",      "option",  "or",       "order",     "outer",     "output",   "over",
    "percent",   "pivot",   "print",    "procedure", "raiserror", "readpast", "return",
    "returning", "right",   "rollback", "rowlock",   "select",    "set",      "tablock",
    "tablockx",  "then",    "top",      "truncate",  "union",     "unpivot",  "update",
    "updlock",   "using",   "values",   "when",      "where",     "while",    "with",
};

bool IsKeyword(std::string_view lowered) {
    return std::find(kKeywords.begin(), kKeywords.end(), lowered) != kKeywords.end();
}

// A name left open at the end of the text is no name yet: nothing is said of it, nothing
// written into it.
bool IsNamePart(const QueryToken& token) {
    return !token.open &&
           (token.kind == QueryTokenKind::kWord || token.kind == QueryTokenKind::kBracketed ||
            token.kind == QueryTokenKind::kQuoted || token.kind == QueryTokenKind::kMetaname);
}

bool IsSignificant(QueryTokenKind kind) {
    return kind != QueryTokenKind::kSpace && kind != QueryTokenKind::kLineComment &&
           kind != QueryTokenKind::kBlockComment;
}

}  // namespace

QueryEncoding DetectQueryEncoding(std::string_view text) {
    return IsValidUtf8(text) ? QueryEncoding::kUtf8 : QueryEncoding::kCp1251;
}

// What a long query is scanned in: a token a word and a blank, a name a word.
static_assert(sizeof(QueryToken) == 8 && sizeof(QueryReference) == 16);

std::vector<QueryToken> TokenizeQuery(std::string_view text, QueryEncoding encoding,
                                      bool textStart) {
    std::vector<QueryToken> tokens;
    tokens.reserve(text.size() / 3 + 1);
    const bool utf8 = encoding == QueryEncoding::kUtf8;
    std::size_t i = 0;
    while (i < text.size()) {
        const Lexeme lexeme = NextLexeme(text, i, utf8, textStart);
        tokens.push_back({lexeme.kind, lexeme.open, static_cast<std::uint32_t>(i)});
        i = lexeme.end;
    }
    return tokens;
}

void QueryPlaces::Restart() {
    at_ = 0;
    place_ = start_;
    // A byte-order mark that opens the text is no character of it: an editor shows the first
    // word at column 1.
    if (start_.line == 1 && start_.column == 1 && text_.starts_with(kByteOrderMark))
        at_ = static_cast<std::uint32_t>(kByteOrderMark.size());
}

std::vector<QueryPiece> CutQuery(std::string_view text, QueryEncoding encoding,
                                 std::size_t pieceBytes) {
    std::vector<QueryPiece> pieces;
    const bool utf8 = encoding == QueryEncoding::kUtf8;
    QueryPlaces places(text, encoding);
    std::size_t begin = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const Lexeme lexeme = NextLexeme(text, i, utf8, true);
        i = lexeme.end;
        if (lexeme.kind != QueryTokenKind::kSymbol || text[i - 1] != ';' ||
            i - begin < pieceBytes || i == text.size())
            continue;
        pieces.push_back({static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(i - begin),
                          places.Of(static_cast<std::uint32_t>(begin))});
        begin = i;
    }
    pieces.push_back({static_cast<std::uint32_t>(begin),
                      static_cast<std::uint32_t>(text.size() - begin),
                      places.Of(static_cast<std::uint32_t>(begin))});
    return pieces;
}

QueryPlace QueryPlaces::Of(std::uint32_t offset) {
    if (offset < at_) Restart();
    for (; at_ < offset && at_ < text_.size(); ++at_) {
        const auto c = static_cast<unsigned char>(text_[at_]);
        if (c == '\n') {
            ++place_.line;
            place_.column = 1;
        } else if (!utf8_ || (c & 0xC0) != 0x80) {
            ++place_.column;
        }
    }
    return place_;
}

// One pass over the significant tokens: a small state machine per query block, kept on a
// stack as subqueries open and close.
class QueryScan::Parser {
  public:
    // The names reserved at their most, one for each part of a name: memory reserved is only
    // taken as it is written, whereas a list doubled holds its old and its new copy at once (a
    // statement of 50 MB of words: some 300 MB more at its peak).
    explicit Parser(QueryScan& scan)
        : scan_(scan), tokens_(scan.tokens_), end_(static_cast<std::uint32_t>(tokens_.size())) {
        scan_.names_.reserve(
            static_cast<std::size_t>(std::count_if(tokens_.begin(), tokens_.end(), IsNamePart)));
    }

    void Run() {
        BeginStatement(0);
        for (p_ = Next(kNoQueryIndex); p_ < end_; p_ = Next(p_)) Step();
        EndStatement(end_);
    }

  private:
    enum class After : std::uint8_t {
        kNothing,
        kTable,      // a table: an alias, hints or a call's arguments may follow
        kAs,         // a table and AS: its alias follows
        kAlias,      // a table and its alias: hints may follow
        kColumnAs,   // AS in a select list: the column's name follows
        kIndexName,  // INDEX =: one index name follows
    };
    struct Frame {
        std::uint32_t scope;
        std::uint32_t derivedTable = kNoQueryIndex;  // the derived table this subquery is
        int depth = 0;                               // parentheses open within the block
        bool inFrom = false;
        bool expectTable = false;
        After after = After::kNothing;
        std::uint32_t lastTable = kNoQueryIndex;
        int hintDepth = -1;   // the depth a table's hint group opened at
        int indexDepth = -1;  // inside index(...) at this depth: the names are indexes
        After afterHint = After::kNothing;
    };

    // The significant tokens (neither blanks nor comments) after and before a token: the
    // first one after kNoQueryIndex; end_ after the last, kNoQueryIndex before the first. Found
    // by a step or two over the tokens rather than listed, which would take four bytes a token.
    std::uint32_t Next(std::uint32_t t) const {
        for (++t; t < end_; ++t)
            if (IsSignificant(tokens_[t].kind)) return t;
        return end_;
    }
    std::uint32_t Prev(std::uint32_t t) const {
        while (t > 0 && t != kNoQueryIndex)
            if (IsSignificant(tokens_[--t].kind)) return t;
        return kNoQueryIndex;
    }
    bool IsSymbol(std::uint32_t t, char c) const {
        return t < end_ && tokens_[t].kind == QueryTokenKind::kSymbol &&
               scan_.text_[tokens_[t].offset] == c;
    }
    // The lowered word at t when it is a keyword, else empty.
    std::string_view KeywordAt(std::uint32_t t) const {
        if (t >= end_ || tokens_[t].kind != QueryTokenKind::kWord) return {};
        return scan_.keywords_[t] ? scan_.PartKey(t) : std::string_view();
    }
    Frame& Top() { return frames_.back(); }

    std::uint32_t NewScope(std::uint32_t parent) {
        scan_.scopes_.push_back({parent, Statement()});
        scan_.scopeTables_.emplace_back();
        return static_cast<std::uint32_t>(scan_.scopes_.size() - 1);
    }
    std::uint32_t Statement() const {
        return static_cast<std::uint32_t>(scan_.statements_.size() - 1);
    }
    std::uint32_t NewTable(std::uint32_t name, std::uint32_t derivedScope) {
        const std::uint32_t scope = Top().scope;
        scan_.tables_.push_back({name, kNoQueryIndex, scope, derivedScope});
        const auto index = static_cast<std::uint32_t>(scan_.tables_.size() - 1);
        scan_.scopeTables_[scope].push_back(index);
        scan_.statementTables_[Statement()].push_back(index);
        return index;
    }

    void BeginStatement(std::uint32_t firstToken) {
        scan_.statements_.push_back({firstToken, firstToken});
        scan_.statementTables_.emplace_back();
        frames_.clear();
        frames_.push_back(Frame{NewScope(kNoQueryIndex)});
        statementFirst_ = kNoQueryIndex;
        topSelect_ = false;
        statementWord_.clear();
    }
    void EndStatement(std::uint32_t endToken) { scan_.statements_.back().end = endToken; }

    // A top-level SELECT begins a new statement unless it continues this one: a UNION's next
    // branch, the SELECT of an INSERT, of a WITH, of a view or procedure, of a cursor.
    bool StartsStatement(std::uint32_t t) const {
        if (frames_.size() != 1 || frames_.back().depth != 0 || t == statementFirst_) return false;
        const std::string_view before = KeywordAt(Prev(t));
        if (before == "union" || before == "all" || before == "except" || before == "intersect" ||
            before == "minus")
            return false;
        if (topSelect_) return true;
        return statementWord_ != "insert" && statementWord_ != "with" &&
               statementWord_ != "create" && statementWord_ != "alter" &&
               statementWord_ != "declare";
    }

    void Step() {
        const QueryToken& tok = tokens_[p_];
        if (statementFirst_ == kNoQueryIndex) {
            statementFirst_ = p_;
            statementWord_ = KeywordAt(p_);
        }
        if (IsNamePart(tok)) {
            const std::string_view keyword = KeywordAt(p_);
            if (!keyword.empty()) {
                Keyword(keyword);
            } else {
                Name();
            }
            return;
        }
        if (tok.kind == QueryTokenKind::kSymbol) {
            Symbol(scan_.text_[tok.offset]);
            return;
        }
        Frame& f = Top();
        if (tok.kind == QueryTokenKind::kVariable && f.expectTable) {
            // A table variable: it takes an alias like a table.
            f.expectTable = false;
            f.lastTable = NewTable(kNoQueryIndex, kNoQueryIndex);
            f.after = After::kTable;
            return;
        }
        f.after = After::kNothing;
    }

    void Keyword(std::string_view word) {
        if (word == "select" && StartsStatement(p_)) {
            EndStatement(p_);
            BeginStatement(p_);
            statementFirst_ = p_;
            statementWord_ = word;
        }
        Frame& f = Top();
        const After after = f.after;
        f.after = After::kNothing;
        if (word == "select") {
            if (frames_.size() == 1 && f.depth == 0) topSelect_ = true;
            f.inFrom = f.expectTable = false;
        } else if (word == "from" || word == "join" || word == "apply" || word == "into") {
            f.inFrom = f.expectTable = true;
        } else if (word == "update" || word == "delete") {
            const std::string_view before = KeywordAt(Prev(p_));
            if (before != "for" && before != "on") f.inFrom = f.expectTable = true;
        } else if (word == "as") {
            f.after = (after == After::kTable) ? After::kAs : After::kColumnAs;
        } else if (word == "with") {
            // A table's hints: with (nolock), with (index(vi85)).
            if (after == After::kTable || after == After::kAlias) f.after = After::kAlias;
        } else if (word == "index") {
            if (f.hintDepth >= 0 && IsSymbol(Next(p_), '(')) {
                f.indexDepth = f.depth + 1;
            } else if (f.hintDepth >= 0 && IsSymbol(Next(p_), '=')) {
                f.after = After::kIndexName;
            }
        } else if (word == "on" || word == "using") {
            f.expectTable = false;
        } else if (word == "union" || word == "except" || word == "intersect" || word == "minus") {
            if (f.depth == 0) {
                f.scope = NewScope(scan_.scopes_[f.scope].parent);
                f.inFrom = f.expectTable = false;
                f.lastTable = kNoQueryIndex;
            }
        } else if (word == "where" || word == "group" || word == "order" || word == "having" ||
                   word == "set" || word == "values" || word == "option" || word == "limit" ||
                   word == "offset" || word == "output" || word == "returning" || word == "for") {
            f.inFrom = f.expectTable = false;
        }
    }

    // A dotted chain of parts from p_: the parts must touch their dots, as in dbo.sc84.
    void Name() {
        const std::uint32_t first = p_;
        // The first part is the name's first token; only the parts after it are listed.
        const std::uint32_t partsBegin = static_cast<std::uint32_t>(scan_.parts_.size());
        std::uint32_t t = p_;
        bool star = false;
        const auto isDot = [&](std::uint32_t k) {
            return k < tokens_.size() && tokens_[k].kind == QueryTokenKind::kSymbol &&
                   scan_.text_[tokens_[k].offset] == '.';
        };
        std::uint32_t partCount = 1;
        for (; isDot(t + 1) && partCount < kMaxQueryNameParts; ++partCount) {
            const std::uint32_t next = t + 2;
            if (isDot(next)) {  // db..sc84: the schema left out
                scan_.parts_.push_back(kNoQueryIndex);
                t = next - 1;
                continue;
            }
            if (next < tokens_.size() && IsNamePart(tokens_[next])) {
                scan_.parts_.push_back(next);
                t = next;
                continue;
            }
            if (next < tokens_.size() && tokens_[next].kind == QueryTokenKind::kSymbol &&
                scan_.text_[tokens_[next].offset] == '*')
                star = true;
            break;
        }
        // The chain's last token; p_ moves to it (dots and parts are all significant).
        p_ = t;
        if (star) {  // n.*: every column, none named
            scan_.parts_.resize(partsBegin);
            p_ = t + 2;  // the star
            Top().after = After::kNothing;
            return;
        }
        Frame& f = Top();
        const After after = f.after;
        f.after = After::kNothing;
        const bool single = partCount == 1;
        const bool metaname = tokens_[first].kind == QueryTokenKind::kMetaname;
        if (f.lastTable != kNoQueryIndex && single && !metaname &&
            (after == After::kAs || after == After::kTable)) {
            scan_.tables_[f.lastTable].alias = t;
            AddName(QueryNameRole::kAlias, first, partsBegin, partCount);
            f.after = After::kAlias;
            return;
        }
        if (f.expectTable) {
            f.expectTable = false;
            const std::uint32_t name = AddName(QueryNameRole::kTable, first, partsBegin, partCount);
            f.lastTable = NewTable(name, kNoQueryIndex);
            scan_.nameTables_.emplace_back(name, f.lastTable);
            f.after = After::kTable;
            return;
        }
        if (IsSymbol(Next(p_), '(') && f.indexDepth != f.depth) {
            AddName(QueryNameRole::kFunction, first, partsBegin, partCount);
            return;
        }
        if (after == After::kColumnAs) {
            AddName(QueryNameRole::kColumnAlias, first, partsBegin, partCount);
            return;
        }
        if (after == After::kIndexName || (f.indexDepth >= 0 && f.indexDepth == f.depth)) {
            const std::uint32_t name = AddName(QueryNameRole::kIndex, first, partsBegin, partCount);
            if (f.lastTable != kNoQueryIndex) scan_.nameTables_.emplace_back(name, f.lastTable);
            return;
        }
        AddName(QueryNameRole::kColumn, first, partsBegin, partCount);
    }

    void Symbol(char c) {
        Frame& f = Top();
        const After after = f.after;
        f.after = After::kNothing;
        switch (c) {
            case ';':
                EndStatement(p_ + 1);
                BeginStatement(p_ + 1);
                return;
            case '(': {
                const std::string_view next = KeywordAt(Next(p_));
                if (next == "select" || next == "with") {
                    std::uint32_t derived = kNoQueryIndex;
                    const std::uint32_t scope = NewScope(f.scope);
                    if (f.expectTable) {
                        f.expectTable = false;
                        derived = NewTable(kNoQueryIndex, scope);
                    }
                    Frame inner{scope};
                    inner.derivedTable = derived;
                    frames_.push_back(inner);
                    return;
                }
                if (after == After::kTable || after == After::kAlias) {
                    if (f.hintDepth < 0) {
                        f.hintDepth = f.depth;
                        f.afterHint = after;
                    }
                }
                ++f.depth;
                return;
            }
            case ')': {
                if (f.depth == 0) {
                    if (frames_.size() == 1) return;  // a stray one
                    const std::uint32_t derived = f.derivedTable;
                    frames_.pop_back();
                    Frame& outer = Top();
                    if (derived != kNoQueryIndex) {
                        outer.lastTable = derived;
                        outer.after = After::kTable;
                    }
                    return;
                }
                --f.depth;
                if (f.indexDepth > f.depth) f.indexDepth = -1;
                if (f.hintDepth == f.depth) {
                    f.hintDepth = -1;
                    f.after = f.afterHint;
                }
                return;
            }
            case ',':
                if (f.depth == 0 && f.inFrom) f.expectTable = true;
                return;
            case '=':
                if (after == After::kIndexName) f.after = after;
                return;
            default:
                return;
        }
    }

    // A keyword is no name: the scan keeps none of them, which are a third of a query's words.
    std::uint32_t AddName(QueryNameRole role, std::uint32_t first, std::uint32_t partsBegin,
                          std::uint32_t partCount) {
        QueryReference& name = scan_.names_.emplace_back();
        name.first = first;
        name.partsBegin = partsBegin;
        name.scope = Top().scope;
        name.partCount = partCount & kMaxQueryNameParts;  // never more: a chain is cut there
        name.role = role;
        return static_cast<std::uint32_t>(scan_.names_.size() - 1);
    }

    QueryScan& scan_;
    const std::vector<QueryToken>& tokens_;
    std::uint32_t end_;  // the number of tokens
    std::uint32_t p_ = 0;
    std::vector<Frame> frames_;
    std::uint32_t statementFirst_ = kNoQueryIndex;  // its first significant token, once met
    bool topSelect_ = false;
    std::string statementWord_;  // the keyword it begins with
};

QueryScan::QueryScan(std::string_view text, QueryEncoding encoding)
    : copy_(text), text_(copy_), encoding_(encoding), tokens_(TokenizeQuery(text_, encoding)) {
    Index();
}

QueryScan::QueryScan(std::string_view text, QueryEncoding encoding, QueryPlace start)
    : text_(text),
      encoding_(encoding),
      start_(start),
      tokens_(TokenizeQuery(text_, encoding, start.line == 1 && start.column == 1)) {
    Index();
}

void QueryScan::Index() {
    // Every key once, names being compared many times, each against many. A part's key is most
    // often its text (sp85, sc84): then it is read there. The others are all in one string, a
    // key from its start to the next one's, so that such a part costs four bytes more, not a
    // string of its own, and any other token two bits.
    const std::size_t words = tokens_.size() / 64 + 1;
    partBits_.assign(words, 0);
    keyBits_.assign(words, 0);
    keyRanks_.assign(words, 0);
    // Reserved at their most, a key being no longer than its part's text: a string doubled as
    // it grows leaves its old copies behind where the allocator cannot give them back.
    std::size_t parts = 0;
    std::size_t partBytes = 0;
    for (std::uint32_t t = 0; t < tokens_.size(); ++t) {
        if (!IsNamePart(tokens_[t])) continue;
        ++parts;
        partBytes += TokenLength(t);
    }
    keyStarts_.reserve(parts + 1);
    keyText_.reserve(partBytes);
    keywords_.resize(tokens_.size());
    for (std::uint32_t t = 0; t < tokens_.size(); ++t) {
        if (!IsNamePart(tokens_[t])) continue;
        partBits_[t / 64] |= std::uint64_t{1} << (t % 64);
        // Most words are plain: Latin small letters, digits and marks, their own keys at once.
        const std::string_view text = TokenText(t);
        if (tokens_[t].kind == QueryTokenKind::kWord &&
            std::none_of(text.begin(), text.end(), [](char c) {
                return (c >= 'A' && c <= 'Z') || static_cast<unsigned char>(c) >= 0x80;
            })) {
            keywords_[t] = IsKeyword(text);
            continue;
        }
        const std::string value = PartValue(t);
        const bool ascii = std::all_of(value.begin(), value.end(),
                                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        const std::string key =
            FoldCp1251(encoding_ == QueryEncoding::kUtf8 && !ascii ? Utf8ToCp1251(value) : value);
        keywords_[t] = tokens_[t].kind == QueryTokenKind::kWord && ascii && IsKeyword(key);
        if (key == text) continue;
        keyBits_[t / 64] |= std::uint64_t{1} << (t % 64);
        keyStarts_.push_back(static_cast<std::uint32_t>(keyText_.size()));
        keyText_ += key;
    }
    keyStarts_.push_back(static_cast<std::uint32_t>(keyText_.size()));
    for (std::size_t w = 1; w < words; ++w)
        keyRanks_[w] =
            keyRanks_[w - 1] + static_cast<std::uint32_t>(std::popcount(keyBits_[w - 1]));
    Parser(*this).Run();
    // Each qualifier is then found in a look-up per block, however many tables a block has.
    for (std::uint32_t k = 0; k < tables_.size(); ++k) {
        const QueryTable& table = tables_[k];
        if (table.alias != kNoQueryIndex)
            aliasTables_.try_emplace({table.scope, PartKey(table.alias)}, k);
        if (table.name != kNoQueryIndex)
            namedTables_.try_emplace({table.scope, LastKey(names_[table.name])}, k);
    }
}

void QueryScan::ReleaseNames() {
    // Each replaced by an empty one: clear(), or "= {}", which assigns an empty list, would keep
    // its memory.
    const auto release = [](auto&... lists) { ((lists = std::decay_t<decltype(lists)>()), ...); };
    release(names_, nameTables_, parts_, keyText_, keyStarts_, partBits_, keyBits_, keyRanks_,
            keywords_);
    release(tables_, scopes_, statements_, scopeTables_, statementTables_, aliasTables_,
            namedTables_);
}

std::uint32_t QueryScan::NameTable(const QueryReference& name) const {
    const auto index = static_cast<std::uint32_t>(&name - names_.data());
    const auto found = std::lower_bound(nameTables_.begin(), nameTables_.end(), index,
                                        [](const std::pair<std::uint32_t, std::uint32_t>& k,
                                           std::uint32_t n) { return k.first < n; });
    return found != nameTables_.end() && found->first == index ? found->second : kNoQueryIndex;
}

std::string_view QueryScan::TokenText(std::uint32_t token) const {
    const std::uint32_t offset = tokens_[token].offset;
    return text_.substr(offset, TokenEnd(token) - offset);
}

std::string QueryScan::PartValue(std::uint32_t token) const {
    if (token == kNoQueryIndex) return {};
    const std::string_view text = TokenText(token);
    const QueryTokenKind kind = tokens_[token].kind;
    if (kind == QueryTokenKind::kMetaname) return std::string(text.substr(1));
    if (kind != QueryTokenKind::kBracketed && kind != QueryTokenKind::kQuoted)
        return std::string(text);
    const char close = kind == QueryTokenKind::kBracketed ? ']' : '"';
    std::string_view inner = text.substr(1);
    if (!inner.empty() && inner.back() == close) inner.remove_suffix(1);
    std::string value;
    for (std::size_t i = 0; i < inner.size(); ++i) {
        value += inner[i];
        if (inner[i] == close && i + 1 < inner.size() && inner[i + 1] == close) ++i;
    }
    return value;
}

std::string_view QueryScan::PartKey(std::uint32_t token) const {
    if (token == kNoQueryIndex || token / 64 >= partBits_.size()) return {};  // or released
    const std::uint32_t bit = token % 64;
    if (((partBits_[token / 64] >> bit) & 1) == 0) return {};
    const std::uint64_t keys = keyBits_[token / 64];
    if (((keys >> bit) & 1) == 0) return TokenText(token);
    const std::uint32_t k =
        keyRanks_[token / 64] +
        static_cast<std::uint32_t>(std::popcount(keys & ((std::uint64_t{1} << bit) - 1)));
    return std::string_view(keyText_).substr(keyStarts_[k], keyStarts_[k + 1] - keyStarts_[k]);
}

std::string_view QueryScan::LastKey(const QueryReference& name) const {
    return PartKey(PartToken(name, name.partCount - 1));
}

std::size_t QueryScan::ScopedKeyHash::operator()(const ScopedKey& k) const noexcept {
    return std::hash<std::string_view>()(k.key) ^ (std::size_t{k.scope} * 0x9E3779B97F4A7C15ULL);
}

const QueryTable* QueryScan::BoundTable(std::uint32_t scope, std::string_view qualifierKey) const {
    for (std::uint32_t s = scope; s != kNoQueryIndex; s = scopes_[s].parent)
        if (const auto found = aliasTables_.find({s, qualifierKey}); found != aliasTables_.end())
            return &tables_[found->second];
    for (std::uint32_t s = scope; s != kNoQueryIndex; s = scopes_[s].parent)
        if (const auto found = namedTables_.find({s, qualifierKey}); found != namedTables_.end())
            return &tables_[found->second];
    return nullptr;
}

}  // namespace orvalen
