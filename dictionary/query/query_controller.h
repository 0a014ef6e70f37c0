#pragma once
// What the window's query window decides, apart from its widgets: the query being edited,
// annotated or resolved as it changes, its warnings and errors, which stretch of the result
// names which node, what a copy gives; and the query "copy as query" writes for a node.
// Positions are in UTF-16 code units, as a text widget counts them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config_pairing.h"
#include "query/query_dictionary.h"
#include "query/query_result.h"

namespace orvalen {

class QueryController {
  public:
    // kToNamesAgain resolves the metanames and then annotates the codes they became, so that
    // the codes of the result carry their meanings.
    enum class Direction : std::uint8_t { kToNames, kToCodes, kToNamesAgain };
    struct Link {
        std::uint32_t start;  // in UTF-16 code units of the result
        std::uint32_t length;
        NodeId node;
    };
    struct Message {
        std::uint32_t line;    // from 1
        std::uint32_t column;  // from 1, in characters
        bool error;
        std::string text;  // UTF-8, "LINE:COLUMN: text"
        NodeId node;       // the node it concerns, or kNoNode
    };

    Direction GetDirection() const { return direction_; }
    void SetDirection(Direction direction) { direction_ = direction; }

    // The query as edited (UTF-8), annotated or resolved against the dictionary anew. When it
    // throws (std::bad_alloc), nothing is answered, as after Clear.
    // With a configuration paired with the dictionary, what it adds to both directions.
    void Update(const QueryDictionary& dictionary, std::string_view query,
                const ConfigPairing* pairing = nullptr);

    // Nothing answered: no result, no links, no messages; as before the first Update.
    void Clear() noexcept;

    const std::string& Result() const { return result_; }  // UTF-8
    const std::vector<Link>& Links() const { return links_; }
    const std::vector<Message>& Messages() const { return messages_; }
    bool HasErrors() const { return errors_; }
    // What the copy command puts on the clipboard: the result, or nothing when it has errors,
    // since a query with a name left unresolved would not run.
    std::optional<std::string> CopyText() const;
    // The node named by the stretch of the result at a position (its end included, so that a
    // click just after a code still finds it), or kNoNode.
    NodeId NodeAt(std::uint32_t position) const;

  private:
    Direction direction_ = Direction::kToNames;
    std::string result_;
    std::vector<Link> links_;
    std::vector<Message> messages_;
    bool errors_ = false;
};

// "Copy as query" for a node: a table's SELECT, or a field's reference with its table and
// description; empty for any other node. Windows-1251.
// With a configuration, a reference field's query joins the table its values are in.
std::string CopyAsQuery(const QueryDictionary& dictionary, const DictTree& tree, NodeId node,
                        const ConfigPairing* pairing = nullptr);

// What a SELECT of the table or TABLE.FIELD of this folded name reads: the tables the lookup
// finds as the whole dictionary would, the header, rows and journal of a document, and with a
// configuration the table a reference field's values are in; nothing else is indexed.
QueryDictionary DictionaryForSelect(const DictTree& tree, std::string_view key,
                                    const ConfigPairing* pairing = nullptr);

// What annotating the query reads: the tables its names name and those with a field it names,
// and the shapes of the dictionary's codes; nothing else is indexed.
QueryDictionary DictionaryForAnnotate(const DictTree& tree, std::string_view query);

}  // namespace orvalen
