#pragma once
// The changes that the query commands make to a query's text, and what they write into it.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/cp1251.h"
#include "model/dd_tree.h"
#include "query/query_result.h"
#include "query/query_scan.h"

namespace orvalen {

// The changes to a query's text, applied at once: each replaces a stretch of the text, and
// the start of what it writes may name a node.
class QueryEditor {
  public:
    QueryEditor(const QueryScan& scan) : scan_(scan) {}

    // Replaces a stretch; the link, when node is one, covers insert's bytes [linkStart,
    // linkStart + linkLength) and tells the place of token.
    void Replace(std::uint32_t offset, std::uint32_t erase, std::string insert, NodeId node,
                 std::uint32_t linkLength, std::uint32_t linkStart, std::uint32_t token) {
        edits_.push_back({offset, erase, std::move(insert), node, linkStart, linkLength, token});
    }
    // Inserts text at an offset, naming nothing.
    void Insert(std::uint32_t offset, std::string insert) {
        edits_.push_back({offset, 0, std::move(insert), kNoNode, 0, 0, 0});
    }
    // A token left as it is names a node.
    void Link(std::uint32_t token, NodeId node) { links_.push_back({token, node}); }
    // A token that may stand for a node, among others: an ambiguous column's candidate.
    void Candidate(std::uint32_t token, NodeId node) {
        const QueryToken& t = scan_.Tokens()[token];
        candidates_.push_back({t.offset, t.length, node, t.line, t.column});
    }
    void Message(std::uint32_t token, bool error, std::string text, NodeId node) {
        const QueryToken& t = scan_.Tokens()[token];
        messages_.push_back({t.line, t.column, error, std::move(text), node});
    }

    QueryResult Finish() {
        QueryResult result;
        result.encoding = scan_.Encoding();
        const auto& tokens = scan_.Tokens();
        std::stable_sort(edits_.begin(), edits_.end(),
                         [](const Edit& a, const Edit& b) { return a.offset < b.offset; });
        std::stable_sort(links_.begin(), links_.end(),
                         [](const TokenLink& a, const TokenLink& b) { return a.token < b.token; });
        std::stable_sort(messages_.begin(), messages_.end(),
                         [](const QueryMessage& a, const QueryMessage& b) {
                             return a.line != b.line ? a.line < b.line : a.column < b.column;
                         });
        const std::string_view text = scan_.Text();
        std::string& out = result.text;
        out.reserve(text.size() + text.size() / 4);
        result.links.reserve(links_.size() + edits_.size());
        std::uint32_t at = 0;
        std::size_t next = 0;  // into links_
        // The links of the tokens that end before offset, where the output has them now.
        const auto linksBefore = [&](std::uint32_t offset) {
            for (; next < links_.size(); ++next) {
                const QueryToken& t = tokens[links_[next].token];
                if (t.offset + t.length > offset) break;
                if (t.offset < at) continue;  // within a stretch replaced
                const auto start = static_cast<std::uint32_t>(out.size() + (t.offset - at));
                result.links.push_back({start, t.length, links_[next].node, t.line, t.column});
            }
        };
        for (const Edit& edit : edits_) {
            if (edit.offset < at) continue;  // overlaps one before: cannot be
            linksBefore(edit.offset);
            out.append(text.substr(at, edit.offset - at));
            if (edit.node != kNoNode)
                result.links.push_back({static_cast<std::uint32_t>(out.size()) + edit.linkStart,
                                        edit.linkLength, edit.node, tokens[edit.token].line,
                                        tokens[edit.token].column});
            out += edit.insert;
            at = edit.offset + edit.erase;
        }
        linksBefore(static_cast<std::uint32_t>(text.size()));
        out.append(text.substr(at));
        result.messages = std::move(messages_);
        result.candidates = std::move(candidates_);
        return result;
    }

    // Text of the dictionary (Windows-1251) in the query's encoding.
    std::string Encode(std::string_view cp1251) const {
        return scan_.Encoding() == QueryEncoding::kUtf8 ? Cp1251ToUtf8(cp1251)
                                                        : std::string(cp1251);
    }
    // Text of the query in UTF-8, for a message.
    std::string Quote(std::string_view queryText) const {
        return scan_.Encoding() == QueryEncoding::kUtf8 ? std::string(queryText)
                                                        : Cp1251ToUtf8(queryText);
    }

  private:
    struct Edit {
        std::uint32_t offset;
        std::uint32_t erase;
        std::string insert;
        NodeId node;
        std::uint32_t linkStart;
        std::uint32_t linkLength;
        std::uint32_t token;  // whose place the link tells
    };
    struct TokenLink {
        std::uint32_t token;
        NodeId node;
    };
    const QueryScan& scan_;
    std::vector<Edit> edits_;
    std::vector<TokenLink> links_;
    std::vector<QueryMessage> messages_;
    std::vector<QueryLink> candidates_;
};

// A description as a comment holds it: nothing in it may end or open a comment, and no control
// character of it reaches the query.
std::string CommentBody(std::string_view descr);

}  // namespace orvalen
