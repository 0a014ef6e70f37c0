#include "query/query_write.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/cp1251.h"
#include "find/dd_find.h"
#include "query/query_edit.h"

namespace orvalen {
namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsLatin(char c) {
    return c >= 'a' && c <= 'z';
}

constexpr std::array<std::string_view, 96> kReserved = {
    "add",       "all",         "alter",      "and",
    "any",       "as",          "asc",        "authorization",
    "backup",    "begin",       "between",    "break",
    "browse",    "bulk",        "by",         "cascade",
    "case",      "check",       "checkpoint", "close",
    "clustered", "collate",     "column",     "commit",
    "compute",   "constraint",  "contains",   "continue",
    "convert",   "create",      "cross",      "current",
    "cursor",    "database",    "deallocate", "declare",
    "default",   "delete",      "deny",       "desc",
    "distinct",  "distributed", "double",     "drop",
    "else",      "end",         "escape",     "except",
    "exec",      "execute",     "exists",     "exit",
    "fetch",     "file",        "for",        "foreign",
    "from",      "full",        "function",   "goto",
    "grant",     "group",       "having",     "identity",
    "if",        "in",          "index",      "inner",
    "insert",    "intersect",   "into",       "is",
    "join",      "key",         "left",       "like",
    "limit",     "not",         "null",       "of",
    "on",        "open",        "or",         "order",
    "outer",     "primary",     "references", "right",
    "select",    "set",         "table",      "then",
    "to",        "union",       "unique",     "update",
};

bool IsReserved(std::string_view name) {
    static const std::array<std::string_view, 14> more = {
        "user",   "values", "view", "when",      "where", "while",  "with",
        "offset", "plan",   "rule", "procedure", "proc",  "public", "percent"};
    return std::find(kReserved.begin(), kReserved.end(), name) != kReserved.end() ||
           std::find(more.begin(), more.end(), name) != more.end();
}

bool IsPlainName(std::string_view name) {
    if (name.empty() || IsDigit(name[0])) return false;
    for (const char c : name)
        if (!IsLatin(c) && !IsDigit(c) && c != '_') return false;
    return !IsReserved(name);
}

std::string QuoteName(std::string_view name, bool msSql) {
    const char open = msSql ? '[' : '"';
    const char close = msSql ? ']' : '"';
    std::string quoted(1, open);
    for (const char c : name) {
        quoted += c;
        if (c == close) quoted += close;
    }
    quoted += close;
    return quoted;
}

}  // namespace

bool IsPlainQueryName(std::string_view name) {
    return IsPlainName(name);
}

std::string Base36(std::uint64_t value) {
    std::string digits;
    do {
        const auto digit = static_cast<int>(value % 36);
        digits.insert(digits.begin(),
                      static_cast<char>(digit < 10 ? '0' + digit : 'A' + digit - 10));
        value /= 36;
    } while (value != 0);
    return digits;
}

std::string NameAsWritten(std::string_view name, bool msSql) {
    return IsPlainName(name) ? std::string(name) : QuoteName(name, msSql);
}

namespace {

using Table = QueryDictionary::Table;
using Member = QueryDictionary::Member;

// The fields of a table in the order a SELECT writes them: a field of undefined type keeps its
// companion holding the type (tsp85) beside it.
std::vector<const Member*> OrderedFields(const Table& table) {
    std::vector<const Member*> order;
    std::vector<bool> placed(table.fields.size(), false);
    std::string companionCode;
    for (std::size_t k = 0; k < table.fields.size(); ++k) {
        if (placed[k]) continue;
        placed[k] = true;
        order.push_back(&table.fields[k]);
        companionCode.assign(1, 't').append(table.fields[k].code);
        const Member* companion = QueryDictionary::FindField(table, companionCode);
        if (CodePrefix(table.fields[k].code) && companion != nullptr) {
            const auto at = static_cast<std::size_t>(companion - table.fields.data());
            if (!placed[at]) {
                placed[at] = true;
                order.push_back(companion);
            }
        }
    }
    return order;
}

bool Named(const Member& field) {
    return CodePrefix(field.code) && !field.descr.empty();
}

// The columns of a SELECT: configured fields under their names, the others as they are, each
// after its table's alias where one is given.
class SelectColumns {
  public:
    explicit SelectColumns(bool msSql) : msSql_(msSql) {}

    // A column written as it is keeps its name from every alias: each is reserved first.
    void Reserve(const Member& field) {
        if (!Named(field)) taken_.emplace(field.code);
    }
    void Add(std::string_view qualifier, const Member& field) {
        std::string line = "    ";
        if (!qualifier.empty()) line += std::string(qualifier) + ".";
        line += NameAsWritten(field.code, msSql_);
        if (Named(field)) {
            std::string alias(field.descr);
            for (char& c : alias)
                if (static_cast<unsigned char>(c) < ' ') c = ' ';
            // For a description, the number its next repeat tries first, so that thousands of
            // fields of one description are numbered in one pass.
            const std::string base = alias;
            int& n = nextNumber_.try_emplace(FoldCp1251(base), 2).first->second;
            while (taken_.contains(FoldCp1251(alias))) alias = base + "_" + std::to_string(n++);
            taken_.insert(FoldCp1251(alias));
            line += " AS " + QuoteName(alias, msSql_);
        }
        lines_.push_back(std::move(line));
    }
    // The list, one column a line; a star when there is none.
    std::string Text() const {
        if (lines_.empty()) return "    *\n";
        std::string out;
        for (std::size_t k = 0; k < lines_.size(); ++k)
            out += lines_[k] + (k + 1 < lines_.size() ? ",\n" : "\n");
        return out;
    }

  private:
    bool msSql_;
    std::unordered_set<std::string> taken_;  // every name of the result, folded
    std::unordered_map<std::string, int> nextNumber_;
    std::vector<std::string> lines_;
};

// The number of an object in its table's name: dh227 is 227.
std::string ObjectNumber(std::string_view tableName) {
    const auto prefix = CodePrefix(tableName);
    return prefix ? std::string(tableName.substr(prefix->size())) : std::string();
}

// The journal's columns that tell a document: its id, date, time, number, marks, and the
// common attributes the configuration added; the registers' and sequences' flags are left out.
bool TellsTheDocument(const Member& field) {
    static const std::array<std::string_view, 8> kept = {
        "iddoc", "date", "time", "date_time_iddoc", "dnprefix", "docno", "closed", "ismark"};
    return field.configured || std::find(kept.begin(), kept.end(), field.code) != kept.end();
}

constexpr std::string_view kJournalAlias = "jour";
constexpr std::string_view kHeaderAlias = "head";
constexpr std::string_view kRowsAlias = "line";

}  // namespace

std::string TableSelect(const QueryDictionary& dictionary, const QueryDictionary::Table& table) {
    SelectColumns columns(dictionary.Sql());
    const std::vector<const Member*> order = OrderedFields(table);
    for (const Member* field : order) columns.Reserve(*field);
    for (const Member* field : order) columns.Add({}, *field);
    return "SELECT\n" + columns.Text() + "FROM " + NameAsWritten(table.code, dictionary.Sql()) +
           "\n";
}

// The kind of a document as its journal keeps it: a number in an SQL dictionary's journal, its
// four characters in base 36 in a DBF one's.
std::string DocumentKind(const std::string& number, bool msSql) {
    if (msSql) return number;
    std::uint64_t value = 0;
    for (const char c : number) value = value * 10 + static_cast<std::uint64_t>(c - '0');
    const std::string digits = Base36(value);
    std::string kind = "'";
    kind.append(digits.size() < 4 ? 4 - digits.size() : 0, ' ');
    kind += digits;
    kind += '\'';
    return kind;
}

// The journal's order: by its position (date, time and id in one column of an SQL dictionary),
// then the rows by their numbers; only the columns the journal has. column(alias, code) writes
// a column.
template <typename Column>
std::string JournalOrder(const QueryDictionary::Table& journal,
                         const QueryDictionary::Member* lineNumber, const Column& column) {
    std::string sorted;
    const bool position = QueryDictionary::FindField(journal, "date_time_iddoc") != nullptr;
    for (const std::string_view code : position
                                           ? std::vector<std::string_view>{"date_time_iddoc"}
                                           : std::vector<std::string_view>{"date", "time", "iddoc"})
        if (QueryDictionary::FindField(journal, code) != nullptr)
            sorted += (sorted.empty() ? "" : ", ") + column(kJournalAlias, code);
    if (lineNumber != nullptr)
        sorted += (sorted.empty() ? "" : ", ") + column(kRowsAlias, lineNumber->code);
    return sorted;
}

std::string DocumentSelect(const QueryDictionary& dictionary, const QueryDictionary::Table& table) {
    const auto prefix = CodePrefix(table.name);
    if (!prefix || (*prefix != "dh" && *prefix != "dt")) return {};
    const std::string number = ObjectNumber(table.name);
    const Table* header = dictionary.FindTable("dh" + number);
    const Table* rows = dictionary.FindTable("dt" + number);
    const Table* journal = dictionary.FindTable("1sjourn");
    if (header == nullptr) return {};
    const bool msSql = dictionary.Sql();
    const auto isDocId = [](const Member& f) { return f.code == "iddoc"; };
    // The journal's columns first, then the header's and the rows', each without the id that
    // joins them.
    std::vector<std::pair<std::string_view, const Member*>> order;
    if (journal != nullptr)
        for (const Member* f : OrderedFields(*journal))
            if (TellsTheDocument(*f)) order.emplace_back(kJournalAlias, f);
    for (const Member* f : OrderedFields(*header))
        if (journal == nullptr || !isDocId(*f)) order.emplace_back(kHeaderAlias, f);
    const Member* lineNumber = nullptr;
    if (rows != nullptr) {
        for (const Member* f : OrderedFields(*rows)) {
            if (isDocId(*f)) continue;
            if (f->code.starts_with("lineno")) lineNumber = f;
            order.emplace_back(kRowsAlias, f);
        }
    }
    SelectColumns columns(msSql);
    for (const auto& [alias, field] : order) columns.Reserve(*field);
    for (const auto& [alias, field] : order) columns.Add(alias, *field);

    const auto column = [&](std::string_view alias, std::string_view code) {
        return std::string(alias) + "." + NameAsWritten(code, msSql);
    };
    std::string out = "SELECT\n" + columns.Text();
    const std::string_view idOwner = journal != nullptr ? kJournalAlias : kHeaderAlias;
    if (journal != nullptr) {
        out += "FROM " + NameAsWritten(journal->code, msSql) + " AS " + std::string(kJournalAlias) +
               "\n";
        out += "JOIN " + NameAsWritten(header->code, msSql) + " AS " + std::string(kHeaderAlias) +
               " ON " + column(kHeaderAlias, "iddoc") + " = " + column(kJournalAlias, "iddoc") +
               "\n";
    } else {
        out += "FROM " + NameAsWritten(header->code, msSql) + " AS " + std::string(kHeaderAlias) +
               "\n";
    }
    if (rows != nullptr)
        out += "LEFT JOIN " + NameAsWritten(rows->code, msSql) + " AS " + std::string(kRowsAlias) +
               " ON " + column(kRowsAlias, "iddoc") + " = " + column(idOwner, "iddoc") + "\n";
    if (journal != nullptr) {
        out += "WHERE " + column(kJournalAlias, "iddocdef") + " = " + DocumentKind(number, msSql) +
               "\n";
        const std::string sorted = JournalOrder(*journal, lineNumber, column);
        if (!sorted.empty()) out += "ORDER BY " + sorted + "\n";
    }
    return out;
}

std::string FieldReference(const QueryDictionary& dictionary, const QueryDictionary::Table& table,
                           const QueryDictionary::Member& field) {
    std::string out = NameAsWritten(table.code, dictionary.Sql()) + "." +
                      NameAsWritten(field.code, dictionary.Sql());
    if (!field.descr.empty()) {
        out += " /*";
        out += CommentBody(field.descr);
        out += "*/";
    }
    return out;
}

std::string ReferenceSelect(const QueryDictionary& dictionary, const QueryDictionary::Table& table,
                            const QueryDictionary::Member& field,
                            const QueryDictionary::Table& target) {
    const bool sql = dictionary.Sql();
    // A catalog's element is known by its id, a document by its iddoc.
    const QueryDictionary::Member* key = QueryDictionary::FindField(target, "id");
    if (key == nullptr) key = QueryDictionary::FindField(target, "iddoc");
    if (key == nullptr) return {};
    const QueryDictionary::Member* descr = QueryDictionary::FindField(target, "descr");
    std::string out = "SELECT t." + NameAsWritten(field.code, sql);
    if (!field.descr.empty()) out += " /*" + CommentBody(field.descr) + "*/";
    out +=
        ", " + (descr != nullptr ? "ref." + NameAsWritten(descr->code, sql) : std::string("ref.*"));
    out += "\nFROM " + NameAsWritten(table.code, sql) + " t\nLEFT JOIN " +
           NameAsWritten(target.code, sql) + " ref ON ref." + NameAsWritten(key->code, sql) +
           " = t." + NameAsWritten(field.code, sql) + "\n";
    return out;
}

}  // namespace orvalen
