#pragma once
// The changes that the query commands make to a query's text, and what they write into it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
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
        replacements_.push_back({erase, node, linkStart, linkLength, token});
        edits_.push_back({offset, Intern(std::move(insert)),
                          static_cast<std::uint32_t>(replacements_.size() - 1)});
    }
    // Inserts text at an offset, naming nothing.
    void Insert(std::uint32_t offset, std::string insert) {
        edits_.push_back({offset, Intern(std::move(insert)), kNoQueryIndex});
    }
    // A token left as it is names a node.
    void Link(std::uint32_t token, NodeId node) { links_.push_back({token, node}); }
    // A token that may stand for a node, among others: an ambiguous column's candidate.
    void Candidate(std::uint32_t token, NodeId node) {
        candidates_.push_back({scan_.Tokens()[token].offset, scan_.TokenLength(token), node});
    }
    // Its place is told in Finish: every place found in one walk over the text.
    void Message(std::uint32_t token, bool error, std::string text, NodeId node) {
        const std::uint32_t offset = scan_.Tokens()[token].offset;
        if (messages_.size() >= kMaxQueryMessages) {
            if (leftOut_ == 0 || offset < leftOutOffset_) leftOutOffset_ = offset;
            ++leftOut_;
            errorsLeftOut_ = errorsLeftOut_ || error;
            return;
        }
        messages_.push_back({offset, 0, error, std::move(text), node});
    }

    QueryResult Finish() {
        QueryResult result;
        result.encoding = scan_.Encoding();
        const auto& tokens = scan_.Tokens();
        SortInTextOrder();
        const std::string_view text = scan_.Text();
        std::string& out = result.text;
        out.reserve(text.size() + text.size() / 4);
        result.links.reserve(links_.size() + replacements_.size());
        // Each link's place, where the query has what it stands for: found as they come, in the
        // order of the text.
        QueryPlaces linkPlaces(scan_);
        const auto addLink = [&](std::uint32_t start, std::uint32_t length, NodeId node,
                                 std::uint32_t queryOffset) {
            const QueryPlace place = linkPlaces.Of(queryOffset);
            result.links.push_back({start, length, node, place.line, place.column});
        };
        std::uint32_t at = 0;
        std::size_t next = 0;  // into links_
        // The links of the tokens that end before offset, where the output has them now.
        const auto linksBefore = [&](std::uint32_t offset) {
            for (; next < links_.size(); ++next) {
                const std::uint32_t token = links_[next].token;
                const std::uint32_t tokenOffset = tokens[token].offset;
                const std::uint32_t tokenEnd = scan_.TokenEnd(token);
                if (tokenEnd > offset) break;
                if (tokenOffset < at) continue;  // within a stretch replaced
                const auto start = static_cast<std::uint32_t>(out.size() + (tokenOffset - at));
                addLink(start, tokenEnd - tokenOffset, links_[next].node, tokenOffset);
            }
        };
        for (const Edit& edit : edits_) {
            if (edit.offset < at) continue;  // overlaps one before: cannot be
            linksBefore(edit.offset);
            out.append(text.substr(at, edit.offset - at));
            std::uint32_t erase = 0;
            if (edit.replacement != kNoQueryIndex) {
                const Replacement& r = replacements_[edit.replacement];
                if (r.node != kNoNode)
                    addLink(static_cast<std::uint32_t>(out.size()) + r.linkStart, r.linkLength,
                            r.node, tokens[r.token].offset);
                erase = r.erase;
            }
            out += inserts_[edit.insert];
            at = edit.offset + erase;
        }
        linksBefore(static_cast<std::uint32_t>(text.size()));
        out.append(text.substr(at));
        // Freed: "= {}" would assign an empty list and keep the memory.
        edits_ = decltype(edits_)();
        replacements_ = decltype(replacements_)();
        inserts_ = decltype(inserts_)();
        internIndex_ = decltype(internIndex_)();
        links_ = decltype(links_)();

        Place();
        result.messages = std::move(messages_);
        result.candidates = std::move(candidates_);
        result.messagesLeftOut = leftOut_;
        result.errorsLeftOut = errorsLeftOut_;
        if (leftOut_ > 0) result.leftOutAt = QueryPlaces(scan_).Of(leftOutOffset_);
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
    void SortInTextOrder() {
        // Made in the order of the text, as they mostly are, they need no sorting.
        const auto byOffset = [](const auto& a, const auto& b) { return a.offset < b.offset; };
        if (!std::is_sorted(edits_.begin(), edits_.end(), byOffset))
            std::stable_sort(edits_.begin(), edits_.end(), byOffset);
        const auto byToken = [](const TokenLink& a, const TokenLink& b) {
            return a.token < b.token;
        };
        if (!std::is_sorted(links_.begin(), links_.end(), byToken))
            std::stable_sort(links_.begin(), links_.end(), byToken);
        // A message's line holds its offset until its place is found.
        const auto byPlace = [](const QueryMessage& a, const QueryMessage& b) {
            return a.line < b.line;
        };
        if (!std::is_sorted(messages_.begin(), messages_.end(), byPlace))
            std::stable_sort(messages_.begin(), messages_.end(), byPlace);
        if (!std::is_sorted(candidates_.begin(), candidates_.end(), byOffset))
            std::stable_sort(candidates_.begin(), candidates_.end(), byOffset);
    }

    // The line and column of every message and candidate.
    void Place() {
        // The places, in one walk: each list is in the order of the text.
        QueryPlaces places(scan_);
        for (QueryMessage& m : messages_) {
            const QueryPlace place = places.Of(m.line);
            m.line = place.line;
            m.column = place.column;
        }
        QueryPlaces candidatePlaces(scan_);
        for (QueryLink& c : candidates_) {
            const QueryPlace place = candidatePlaces.Of(c.offset);
            c.line = place.line;
            c.column = place.column;
        }
    }

    // Twelve bytes: a comment after each of millions of codes is an edit each. What only a
    // replacement has is beside.
    struct Edit {
        std::uint32_t offset;
        std::uint32_t insert;       // into inserts_
        std::uint32_t replacement;  // into replacements_, or kNoQueryIndex for an insertion
    };
    struct Replacement {
        std::uint32_t erase;
        NodeId node;
        std::uint32_t linkStart;
        std::uint32_t linkLength;
        std::uint32_t token;  // whose place the link tells
    };
    struct TokenLink {
        std::uint32_t token;
        NodeId node;
    };
    // The same comment after thousands of codes is kept once.
    std::uint32_t Intern(std::string text) {
        const auto found = internIndex_.find(text);
        if (found != internIndex_.end()) return found->second;
        const auto index = static_cast<std::uint32_t>(inserts_.size());
        inserts_.push_back(text);
        internIndex_.emplace(std::move(text), index);
        return index;
    }

    const QueryScan& scan_;
    std::vector<Edit> edits_;
    std::vector<Replacement> replacements_;
    std::vector<std::string> inserts_;
    std::unordered_map<std::string, std::uint32_t> internIndex_;
    std::vector<TokenLink> links_;
    std::vector<QueryMessage> messages_;
    std::vector<QueryLink> candidates_;
    std::uint64_t leftOut_ = 0;
    std::uint32_t leftOutOffset_ = 0;
    bool errorsLeftOut_ = false;
};

// The message that says how many were left out, after the others, when some were.
inline void TellLeftOut(QueryResult& result) {
    if (result.messagesLeftOut == 0) return;
    result.messages.push_back({result.leftOutAt.line, result.leftOutAt.column, result.errorsLeftOut,
                               "не показано сообщений: " + std::to_string(result.messagesLeftOut),
                               kNoNode});
}

// Room in list for adding more, and for what the rest of a query will add at the rate its
// first done bytes of total have: a result doubled as it grows holds its old and its new copy
// at once, and room reserved is only taken as it is written.
template <typename List>
void MakeRoom(List& list, std::size_t adding, std::size_t done, std::size_t total) {
    const std::size_t needed = list.size() + adding;
    if (needed <= list.capacity() || done == 0) return;
    const double rate = static_cast<double>(needed) / static_cast<double>(done);
    const auto projected = static_cast<std::size_t>(rate * static_cast<double>(total) * 1.125);
    list.reserve(std::max(needed, projected));
}

// A query answered piece by piece (CutQuery), run(piece, encoding, start) answering each as a
// query of its own, the answers joined: what a query of 50 MB holds at once is one piece's
// scan beside the result.
template <typename Run>
QueryResult InPieces(std::string_view query, Run run) {
    const QueryEncoding encoding = DetectQueryEncoding(query);
    const std::vector<QueryPiece> pieces =
        query.size() <= kQueryPieceBytes ? std::vector<QueryPiece>() : CutQuery(query, encoding);
    // One piece (a statement that no ";" cuts too) is answered as a whole: its result is not
    // copied into another.
    if (pieces.size() <= 1) {
        QueryResult whole = run(query, encoding, QueryPlace{1, 1});
        TellLeftOut(whole);
        return whole;
    }
    QueryResult all;
    all.encoding = encoding;
    for (const QueryPiece& piece : pieces) {
        QueryResult part = run(query.substr(piece.offset, piece.length), encoding, piece.start);
        const auto shift = static_cast<std::uint32_t>(all.text.size());
        for (QueryLink& link : part.links) link.offset += shift;
        for (QueryLink& candidate : part.candidates) candidate.offset += piece.offset;
        const std::size_t done = std::size_t{piece.offset} + piece.length;
        MakeRoom(all.text, part.text.size(), done, query.size());
        MakeRoom(all.links, part.links.size(), done, query.size());
        MakeRoom(all.candidates, part.candidates.size(), done, query.size());
        all.text += part.text;
        all.links.insert(all.links.end(), part.links.begin(), part.links.end());
        all.candidates.insert(all.candidates.end(), part.candidates.begin(), part.candidates.end());
        for (QueryMessage& m : part.messages) {
            if (all.messages.size() < kMaxQueryMessages) {
                all.messages.push_back(std::move(m));
                continue;
            }
            if (all.messagesLeftOut == 0) all.leftOutAt = {m.line, m.column};
            ++all.messagesLeftOut;
            all.errorsLeftOut = all.errorsLeftOut || m.error;
        }
        if (part.messagesLeftOut > 0 && all.messagesLeftOut == 0) all.leftOutAt = part.leftOutAt;
        all.messagesLeftOut += part.messagesLeftOut;
        all.errorsLeftOut = all.errorsLeftOut || part.errorsLeftOut;
        all.codes += part.codes;
        all.unknownCodes += part.unknownCodes;
    }
    TellLeftOut(all);
    return all;
}

// A description as a comment holds it: nothing in it may end or open a comment, and no control
// character of it reaches the query.
std::string CommentBody(std::string_view descr);

// A query pasted as a module holds it (ТекстЗапроса = "…|SELECT…";) is one double-quoted name
// to SQL, and nothing in it is read: a warning at the first quoted name that spans lines or
// reads as a query (words of SQL among others, a metaname), the text left as it is.
void WarnOfModuleString(const QueryScan& scan, QueryEditor& editor);

}  // namespace orvalen
