#include "query/query_controller.h"

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "base/cp1251.h"
#include "query/query_annotate.h"
#include "query/query_edit.h"
#include "query/query_resolve.h"
#include "query/query_scan.h"
#include "query/query_write.h"

namespace orvalen {

void QueryController::Update(const QueryDictionary& dictionary, std::string_view query,
                             const ConfigPairing* pairing) {
    // What it answered before may name the nodes of another dictionary: gone even when this
    // answer fails (short of memory).
    Clear();
    QueryResult result = direction_ == Direction::kToNames
                             ? AnnotateQuery(dictionary, query, pairing)
                             : ResolveQuery(dictionary, query, pairing);
    if (direction_ == Direction::kToNamesAgain) {
        // The places of the resolving's messages are the query's; the annotating's, about codes
        // the query had, the result's (resolving keeps the lines).
        QueryResult annotated = AnnotateQuery(dictionary, result.text, pairing);
        annotated.encoding = result.encoding;
        annotated.messages.insert(annotated.messages.begin(), result.messages.begin(),
                                  result.messages.end());
        result = std::move(annotated);
    }
    errors_ = result.HasErrors();
    messages_.clear();
    for (QueryMessage& m : result.messages)
        messages_.push_back({m.line, m.column, m.error, FormatQueryMessage(m), m.node});
    // A text widget holds the result decoded: a query that is not UTF-8 comes back in
    // Windows-1251 and is shown as such.
    result_ = result.encoding == QueryEncoding::kUtf8 ? std::move(result.text)
                                                      : Cp1251ToUtf8(result.text);
    // Byte offsets to UTF-16 positions, in one walk: the links come in the order of the text.
    links_.clear();
    const std::string& text = result_;
    std::uint32_t byte = 0;
    std::uint32_t unit = 0;
    const auto advance = [&](std::uint32_t to) {
        while (byte < to && byte < text.size()) {
            const auto c = static_cast<unsigned char>(text[byte]);
            const std::uint32_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            unit += length == 4 ? 2 : 1;
            byte += length;
        }
    };
    for (const QueryLink& link : result.links) {
        // In Windows-1251 each byte is one character, which decodes to one code unit.
        if (result.encoding == QueryEncoding::kCp1251) {
            links_.push_back({link.offset, link.length, link.node});
            continue;
        }
        advance(link.offset);
        const std::uint32_t start = unit;
        advance(link.offset + link.length);
        links_.push_back({start, unit - start, link.node});
    }
}

void QueryController::Clear() noexcept {
    result_.clear();
    links_.clear();
    messages_.clear();
    errors_ = false;
}

std::optional<std::string> QueryController::CopyText() const {
    if (errors_) return std::nullopt;
    return result_;
}

NodeId QueryController::NodeAt(std::uint32_t position) const {
    const auto after = std::upper_bound(links_.begin(), links_.end(), position,
                                        [](std::uint32_t p, const Link& l) { return p < l.start; });
    if (after == links_.begin()) return kNoNode;
    const Link& link = *(after - 1);
    return position <= link.start + link.length ? link.node : kNoNode;
}

std::string CopyAsQuery(const QueryDictionary& dictionary, const DictTree& tree, NodeId node,
                        const ConfigPairing* pairing) {
    if (node == kNoNode) return {};
    if (const QueryDictionary::Table* table = dictionary.TableOfNode(node)) {
        std::string document = DocumentSelect(dictionary, *table);
        return document.empty() ? TableSelect(dictionary, *table) : document;
    }
    const QueryDictionary::Table* owner = dictionary.TableOfNode(tree.Parent(node));
    if (owner == nullptr) return {};
    for (const QueryDictionary::Member& field : owner->fields) {
        if (field.node != node) continue;
        const NodeId target = pairing != nullptr ? pairing->ReferenceTarget(node) : kNoNode;
        const QueryDictionary::Table* joined =
            target != kNoNode ? dictionary.TableOfNode(target) : nullptr;
        if (joined != nullptr) {
            std::string select = ReferenceSelect(dictionary, *owner, field, *joined);
            if (!select.empty()) return select;
        }
        return FieldReference(dictionary, *owner, field);
    }
    return {};
}

QueryDictionary DictionaryForSelect(const DictTree& tree, std::string_view key,
                                    const ConfigPairing* pairing) {
    const QueryDictionary::TableList list(tree);
    QueryDictionary::Only only;
    only.keys.emplace_back(key);
    const std::size_t dot = key.rfind('.');
    if (dot != std::string_view::npos) only.keys.emplace_back(key.substr(0, dot));
    // Each round adds what the tables found so far join; a round that adds nothing is the last.
    for (;;) {
        QueryDictionary dictionary(tree, list, only);
        const QueryDictionary::Table* table = dictionary.FindTable(key);
        const QueryDictionary::Member* field = nullptr;
        if (table == nullptr && dot != std::string_view::npos) {
            table = dictionary.FindTable(key.substr(0, dot));
            if (table != nullptr) field = QueryDictionary::FindField(*table, key.substr(dot + 1));
            if (field == nullptr) table = nullptr;
        }
        bool added = false;
        const auto add = [&](std::string name) {
            if (std::find(only.keys.begin(), only.keys.end(), name) != only.keys.end()) return;
            only.keys.push_back(std::move(name));
            added = true;
        };
        if (table != nullptr && field == nullptr) {
            const auto prefix = CodePrefix(table->name);
            if (prefix && (*prefix == "dh" || *prefix == "dt")) {
                const std::string number(table->name.substr(prefix->size()));
                add("dh" + number);
                add("dt" + number);
            }
        }
        if (field != nullptr && pairing != nullptr) {
            const NodeId target = pairing->ReferenceTarget(field->node);
            if (target != kNoNode &&
                std::find(only.nodes.begin(), only.nodes.end(), target) == only.nodes.end()) {
                only.nodes.push_back(target);
                added = true;
            }
        }
        if (!added) return dictionary;
    }
}

QueryDictionary DictionaryForAnnotate(const DictTree& tree, std::string_view query) {
    // Every part of every name, as the annotation looks each up: a table's code, a field's.
    // By hashes: a query of millions of names must not cost a string each.
    QueryDictionary::Only only;
    const std::hash<std::string_view> hash;
    std::string kindCode;
    // A name used again is held once, not each time (a statement of 50 MB of one word: 320 MB
    // of hashes): one met lately is passed over, and the hashes made unique whenever they have
    // doubled. [0] the keys, [1] the field keys.
    const auto unique = [](std::vector<std::size_t>& hashes) {
        std::sort(hashes.begin(), hashes.end());
        hashes.erase(std::unique(hashes.begin(), hashes.end()), hashes.end());
    };
    std::array<std::vector<std::size_t>*, 2> lists = {&only.keyHashes, &only.fieldKeyHashes};
    std::array<std::array<std::size_t, 1024>, 2> lately{};
    std::array<std::size_t, 2> bounds = {std::size_t{1} << 20, std::size_t{1} << 20};
    const auto push = [&](std::size_t list, std::size_t value) {
        std::size_t& seen = lately[list][value % lately[list].size()];
        if (seen == value && value != 0) return;
        seen = value;
        std::vector<std::size_t>& hashes = *lists[list];
        hashes.push_back(value);
        if (hashes.size() < bounds[list]) return;
        unique(hashes);
        bounds[list] = std::max(bounds[list], 2 * hashes.size());
    };
    InPieces(query, [&](std::string_view piece, QueryEncoding encoding, QueryPlace start) {
        const QueryScan scan(piece, encoding, start);
        // The annotation looks up the owners of a name shaped like a code (sp85); of another
        // (descr, id) it asks only whether a field of that name may hold a kind, which would
        // otherwise hold every catalog.
        const auto add = [&](std::string_view key) {
            const std::size_t value = hash(key);
            push(0, value);
            if (CodePrefix(key)) push(1, value);
        };
        for (const QueryReference& name : scan.Names()) {
            for (std::uint32_t k = 0; k < name.partCount; ++k) {
                const std::uint32_t token = scan.PartToken(name, k);
                if (token != kNoQueryIndex) add(scan.PartKey(token));
            }
            add(scan.LastKey(name));
        }
        // And the documents and catalogs a literal may stand for the kind of.
        for (std::uint32_t t = 0; t < scan.Tokens().size(); ++t) {
            const QueryTokenKind kind = scan.Tokens()[t].kind;
            if (kind != QueryTokenKind::kNumber && kind != QueryTokenKind::kString) continue;
            const auto number = KindOfLiteral(scan.TokenText(t), kind == QueryTokenKind::kString);
            if (!number) continue;
            for (const char* prefix : {"dh", "sc"}) {
                kindCode.assign(prefix).append(std::to_string(*number));
                push(0, hash(kindCode));
            }
        }
        return QueryResult();
    });
    unique(only.keyHashes);
    unique(only.fieldKeyHashes);
    only.fieldFacts = true;
    return {tree, QueryDictionary::TableList(tree), only};
}

}  // namespace orvalen
