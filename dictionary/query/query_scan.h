#pragma once
// Reading SQL text as a query: its tokens, every byte kept with its line and column, the names
// it uses and what they stand for (tables with their aliases, columns, index hints), split into
// statements and, within one, into the query blocks that see each other's aliases. Knows no
// dictionary: what a name means to one is for the callers to decide.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace orvalen {

// How a query's bytes are to be read: UTF-8, or Windows-1251 when they are not valid UTF-8.
enum class QueryEncoding : std::uint8_t { kUtf8, kCp1251 };
QueryEncoding DetectQueryEncoding(std::string_view text);

enum class QueryTokenKind : std::uint8_t {
    kSpace,         // blanks, tabs, line breaks and byte-order marks
    kWord,          // an identifier or a keyword: sc84, select, 1sjourn, #temp
    kBracketed,     // [sc84], with ]] inside for ]
    kQuoted,        // "sc84", with "" inside for "
    kMetaname,      // $Справочник: a name that a preprocessor turns into a code
    kVariable,      // @id, @@rowcount
    kString,        // 'text', with '' inside for '
    kLineComment,   // -- to the end of the line, the line break not included
    kBlockComment,  // /* ... */
    kNumber,        // 12, 1.5, 1e5, 0x1f
    kSymbol,        // any other byte: . , ( ) ; = * ...
};

// Eight bytes: a query of 50 MB has some 20 million tokens. A token ends where the next one
// begins, the last at the end of the text (QueryScan::TokenEnd). Its place (line and column)
// is found by QueryPlaces when asked.
struct QueryToken {
    QueryTokenKind kind;
    bool open;             // a string, quoted or bracketed name never closed
    std::uint32_t offset;  // of its first byte in the text
};

// The tokens of the text, in order; their bytes, joined, are the text. A string, comment or
// bracketed name left open runs to the end of the text; such a name is none. A byte-order mark
// is a blank, and one that opens the text takes no column.
// A piece of a longer text (textStart false) has no byte-order mark at its start.
std::vector<QueryToken> TokenizeQuery(std::string_view text, QueryEncoding encoding,
                                      bool textStart = true);

inline constexpr std::uint32_t kNoQueryIndex = UINT32_MAX;

struct QueryPlace {
    std::uint32_t line;    // from 1
    std::uint32_t column;  // from 1, in characters of the text's encoding
};

// The places of offsets of a text, asked in the order of the text: found in one walk over it,
// however many are asked. An offset before the one asked last starts the walk again.
class QueryPlaces {
  public:
    // start: the place of the text's first byte, when it is a piece of a longer one.
    QueryPlaces(std::string_view text, QueryEncoding encoding, QueryPlace start = {1, 1})
        : text_(text), utf8_(encoding == QueryEncoding::kUtf8), start_(start) {
        Restart();
    }
    template <typename Scan>
    explicit QueryPlaces(const Scan& scan)
        : QueryPlaces(scan.Text(), scan.Encoding(), scan.Start()) {}
    QueryPlace Of(std::uint32_t offset);

  private:
    void Restart();
    std::string_view text_;
    bool utf8_;
    QueryPlace start_;
    std::uint32_t at_ = 0;
    QueryPlace place_{1, 1};
};

// A long query cut into pieces of about pieceBytes each, every cut just after a ";" that ends
// a statement (none inside a string, a comment or a quoted name): the pieces share no alias
// and can be read one at a time, in a small multiple of a piece's memory, not of the query's.
struct QueryPiece {
    std::uint32_t offset;
    std::uint32_t length;
    QueryPlace start;  // of its first byte in the query
};
inline constexpr std::size_t kQueryPieceBytes = std::size_t{1} << 20;
std::vector<QueryPiece> CutQuery(std::string_view text, QueryEncoding encoding,
                                 std::size_t pieceBytes = kQueryPieceBytes);

// What a name of the query stands for where it is used.
// Of the type of the count it is packed beside: Windows compilers pack bit-fields of one type
// only.
enum class QueryNameRole : std::uint32_t {
    kTable,        // a table named in FROM, JOIN, UPDATE, INTO, DELETE
    kColumn,       // a column: bare (sp85) or qualified (n.sp85, sc84.sp85, dbo.sc84.sp85)
    kIndex,        // an index named in a table hint: with (index(vi85))
    kAlias,        // the alias a table is given: the n of "from sc84 n"
    kColumnAlias,  // the name given to a result column: the art of "n.sp85 as art"
    kFunction,     // a name followed by "(": count(...), dbo.fn(...)
};

// A dotted chain of name parts, each a word, a bracketed or quoted name or a metaname:
// sc84, dbo.sc84, [dbo].[sc84], n.sp85, $Справочник.Номенклатура. An empty part stands for a
// name left out (db..sc84) and has no token.
// Sixteen bytes: a statement of 50 MB of words has 10 million names. The table of a table's
// name or an index's is QueryScan::NameTable.
struct QueryReference {
    std::uint32_t first;       // index of its first token: the first part
    std::uint32_t partsBegin;  // into QueryScan::parts: the parts after the first
    std::uint32_t scope;       // the query block it stands in
    std::uint32_t partCount : 29;
    QueryNameRole role : 3;
};
// The most parts a name has: a longer chain goes on as a name of its own.
inline constexpr std::uint32_t kMaxQueryNameParts = (std::uint32_t{1} << 29) - 1;

// A table a query block reads or writes: a named one, or a subquery in FROM ("derived").
struct QueryTable {
    std::uint32_t name;   // into QueryScan::names; kNoQueryIndex for a derived table
    std::uint32_t alias;  // the token of its alias, or kNoQueryIndex
    std::uint32_t scope;
    std::uint32_t derivedScope;  // the scope of a derived table's subquery, or kNoQueryIndex
};

// A query block: a SELECT with its FROM, or one branch of a UNION, or a subquery. A block sees
// its own tables and those of the blocks it stands in.
struct QueryScope {
    std::uint32_t parent;  // kNoQueryIndex for a statement's top level
    std::uint32_t statement;
};

// A statement: its tokens [first, end). Statements end at ";" and where a top-level SELECT
// starts a new one.
struct QueryStatement {
    std::uint32_t first;
    std::uint32_t end;
};

class QueryScan {
  public:
    // Keeps its own copy of the text.
    QueryScan(std::string_view text, QueryEncoding encoding);
    // A piece of a longer query (CutQuery) whose first byte stands at start. The text is not
    // copied: it outlives the scan, as the query a command answers outlives its answer (a query
    // of 50 MB is not held twice).
    QueryScan(std::string_view text, QueryEncoding encoding, QueryPlace start);
    // Its text may be its own copy.
    QueryScan(const QueryScan&) = delete;
    QueryScan& operator=(const QueryScan&) = delete;
    QueryPlace Start() const { return start_; }

    // Frees what only the names need, once they are read: then the scan has no names, parts,
    // keys, tables, blocks or statements, but its tokens and text, which are all a result is
    // written from (a statement of 50 MB of words: some 250 MB that writing it need not hold).
    void ReleaseNames();

    std::string_view Text() const { return text_; }
    QueryEncoding Encoding() const { return encoding_; }
    const std::vector<QueryToken>& Tokens() const { return tokens_; }
    const std::vector<QueryReference>& Names() const { return names_; }
    const std::vector<QueryTable>& Tables() const { return tables_; }
    const std::vector<QueryScope>& Scopes() const { return scopes_; }
    const std::vector<QueryStatement>& Statements() const { return statements_; }

    // kTable: the table it names, into Tables(); kIndex: the table the hint is given to, or
    // none; else none.
    std::uint32_t NameTable(const QueryReference& name) const;

    std::string_view TokenText(std::uint32_t token) const;
    // Where a token ends: the offset of the one after it, or the text's end.
    std::uint32_t TokenEnd(std::uint32_t token) const {
        return token + 1 < tokens_.size() ? tokens_[token + 1].offset
                                          : static_cast<std::uint32_t>(text_.size());
    }
    std::uint32_t TokenLength(std::uint32_t token) const {
        return TokenEnd(token) - tokens_[token].offset;
    }
    // The token of part k of a name (0 the first), or kNoQueryIndex for an empty part.
    std::uint32_t PartToken(const QueryReference& name, std::uint32_t k) const {
        return k == 0 ? name.first : parts_[name.partsBegin + k - 1];
    }
    // The last token of a name: its last part's, or where it ends in dots (db..), the dot before
    // the last one.
    std::uint32_t LastToken(const QueryReference& name) const {
        std::uint32_t k = name.partCount - 1;
        while (PartToken(name, k) == kNoQueryIndex) --k;  // the first part is never empty
        return PartToken(name, k) + (name.partCount - 1 - k);
    }
    // The name a part spells, brackets and quotes removed and their doubled closers undone, a
    // metaname without its "$"; in the text's encoding.
    std::string PartValue(std::uint32_t token) const;
    // The same, Windows-1251, Latin and Cyrillic capitals lowered: for comparing names. A
    // character the code page lacks becomes "?".
    std::string_view PartKey(std::uint32_t token) const;
    // The last part of a name, as PartKey gives it; empty for an empty part.
    std::string_view LastKey(const QueryReference& name) const;

    // The table that a qualifier (an alias or a table's name, as PartKey gives it) stands for
    // in a block: an alias bound there or in a block around it, innermost first, else a table
    // of those blocks called so without an alias. Null when none. A look-up per block around.
    const QueryTable* BoundTable(std::uint32_t scope, std::string_view qualifierKey) const;
    // The tables of a block itself (derived ones included), into Tables(), in the order of the
    // text: a bare column of the block may belong to them, and then to those of each block
    // around it (Scopes()[scope].parent). Held once for all the columns that ask.
    const std::vector<std::uint32_t>& ScopeTables(std::uint32_t scope) const {
        return scopeTables_[scope];
    }
    // Every table of the statement, whatever block it stands in, into Tables().
    const std::vector<std::uint32_t>& StatementTables(std::uint32_t statement) const {
        return statementTables_[statement];
    }

  private:
    class Parser;
    void Index();
    std::string copy_;  // the text, when the scan keeps it
    std::string_view text_;
    QueryEncoding encoding_;
    QueryPlace start_{1, 1};
    std::vector<QueryToken> tokens_;
    std::vector<QueryReference> names_;
    // The tables of the names that have one: (name, table), in the order of the names.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> nameTables_;
    std::vector<std::uint32_t> parts_;
    std::vector<std::uint64_t> partBits_;  // which tokens are name parts, 64 a word
    // The PartKey of each name part whose key is not its text, one after the other, where each
    // begins (and the end), which parts they are, and how many of them come before each word.
    std::string keyText_;
    std::vector<std::uint32_t> keyStarts_;
    std::vector<std::uint64_t> keyBits_;
    std::vector<std::uint32_t> keyRanks_;
    std::vector<bool> keywords_;  // which words are keywords
    std::vector<QueryTable> tables_;
    std::vector<QueryScope> scopes_;
    std::vector<QueryStatement> statements_;
    std::vector<std::vector<std::uint32_t>> scopeTables_;      // per scope, into tables_
    std::vector<std::vector<std::uint32_t>> statementTables_;  // per statement, into tables_
    // A qualifier's key in a block: the first table of the block that it names.
    struct ScopedKey {
        std::uint32_t scope;
        std::string_view key;  // into keyText_ or the text
        bool operator==(const ScopedKey&) const = default;
    };
    struct ScopedKeyHash {
        std::size_t operator()(const ScopedKey& k) const noexcept;
    };
    std::unordered_map<ScopedKey, std::uint32_t, ScopedKeyHash> aliasTables_;
    std::unordered_map<ScopedKey, std::uint32_t, ScopedKeyHash> namedTables_;
};

}  // namespace orvalen
