#pragma once
// What the query commands give back: the query's text changed, the messages about its places,
// and the stretches of the result that name nodes.

#include <cstdint>
#include <string>
#include <vector>

#include "model/dd_tree.h"
#include "query/query_scan.h"

namespace orvalen {

// A warning or an error about a place of a query, as "LINE:COLUMN: text".
struct QueryMessage {
    std::uint32_t line;    // from 1
    std::uint32_t column;  // from 1, in characters
    bool error;
    std::string text;  // UTF-8
    NodeId node;       // the node it concerns, or kNoNode
};
std::string FormatQueryMessage(const QueryMessage& message);  // UTF-8

// A stretch of the result that names a node: a code annotated or written.
struct QueryLink {
    std::uint32_t offset;  // in bytes of the result text
    std::uint32_t length;
    NodeId node;
    // Where the query had what the stretch stands for: the line and column of its token.
    std::uint32_t line = 0;
    std::uint32_t column = 0;
};

inline constexpr std::size_t kMaxQueryMessages = 10000;

struct QueryResult {
    std::string text;  // in the encoding of the query, its line breaks kept
    QueryEncoding encoding = QueryEncoding::kUtf8;
    std::vector<QueryMessage> messages;  // in the order of the text
    std::vector<QueryLink> links;        // in the order of the text
    // What a column warned about as ambiguous may stand for: each field it may be, at the
    // column's place (offset and length in the query's own text). What a check of the query
    // against a new version of the dictionary must look at too.
    std::vector<QueryLink> candidates;
    // The codes the query names where the dictionary's would stand (tables, fields and
    // indexes, not aliases or system columns), and how many of them the dictionary lacks there:
    // most of them for a query written against another database.
    std::uint32_t codes = 0;
    std::uint32_t unknownCodes = 0;
    // Messages past the first kMaxQueryMessages are counted, not kept: ten million of them, one
    // a word of a query of garbage, would take gigabytes and freeze a list. The last message
    // then says how many (an error when one of them was).
    std::uint64_t messagesLeftOut = 0;
    bool errorsLeftOut = false;
    QueryPlace leftOutAt{0, 0};  // the place of the first left out
    bool HasErrors() const;
};

}  // namespace orvalen
