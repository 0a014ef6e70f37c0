#include "query/query_write.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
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

std::string NameAsWritten(std::string_view name, bool msSql) {
    return IsPlainName(name) ? std::string(name) : QuoteName(name, msSql);
}

std::string TableSelect(const QueryDictionary& dictionary, const QueryDictionary::Table& table) {
    const bool msSql = dictionary.Sql();
    // A field of undefined type keeps its companion holding the type (tsp85) beside it.
    std::vector<const QueryDictionary::Member*> order;
    std::vector<bool> placed(table.fields.size(), false);
    for (std::size_t k = 0; k < table.fields.size(); ++k) {
        if (placed[k]) continue;
        placed[k] = true;
        order.push_back(&table.fields[k]);
        const auto companion = table.fieldByCode.find("t" + table.fields[k].code);
        if (CodePrefix(table.fields[k].code) && companion != table.fieldByCode.end() &&
            !placed[companion->second]) {
            placed[companion->second] = true;
            order.push_back(&table.fields[companion->second]);
        }
    }
    // Every name of the result, folded, so that no alias repeats another or a column; for a
    // description, the number its next repeat tries first, so that thousands of fields of one
    // description are numbered in one pass.
    std::unordered_set<std::string> taken;
    std::unordered_map<std::string, int> nextNumber;
    for (const auto* field : order)
        if (!CodePrefix(field->code) || field->descr.empty()) taken.insert(field->code);
    std::string out = "SELECT\n";
    for (std::size_t k = 0; k < order.size(); ++k) {
        const QueryDictionary::Member& field = *order[k];
        out += "    " + NameAsWritten(field.code, msSql);
        if (CodePrefix(field.code) && !field.descr.empty()) {
            std::string alias = field.descr;
            for (char& c : alias)
                if (static_cast<unsigned char>(c) < ' ') c = ' ';
            const std::string base = alias;
            int& n = nextNumber.try_emplace(FoldCp1251(base), 2).first->second;
            while (taken.contains(FoldCp1251(alias))) alias = base + "_" + std::to_string(n++);
            taken.insert(FoldCp1251(alias));
            out += " AS " + QuoteName(alias, msSql);
        }
        out += k + 1 < order.size() ? ",\n" : "\n";
    }
    if (order.empty()) out += "    *\n";
    out += "FROM " + NameAsWritten(table.code, msSql) + "\n";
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

}  // namespace orvalen
