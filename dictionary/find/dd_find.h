#pragma once
// Finding tables, fields, indexes and procedures by a piece of their name or description, as the
// user types.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "model/dd_tree.h"

namespace orvalen {

// Case folding of Windows-1251 for matching: Latin A-Z and every Cyrillic capital of the code
// page to its small letter (А-Я, Ё->ё, Ђ, Ѓ, Љ, Њ, Ќ, Ћ, Џ, Ў, Ј, Ґ, Є, І, Ї, Ѕ). е and ё stay
// distinct.
unsigned char FoldCp1251(unsigned char byte);
std::string FoldCp1251(std::string_view text);

// An index over the names and descriptions of a tree's tables, fields, indexes and procedures.
// It holds its own folded copy of the text, so it does not change when the tree does; build a
// new one after a load. Building one only reads the tree, and Find and Refine read only the
// finder's own data, so finders may be built and queried on several threads at once.
class DictFinder {
  public:
    // One entry of the index: a table, field, index or procedure with a name or description to
    // match.
    using Match = std::uint32_t;

    explicit DictFinder(const DictTree& tree);  // indexes the tree as it is now

    // The entries whose Name or Descr contains the query, compared folded, best first: those
    // whose trimmed Name is the query, then those whose Name begins with it, then tables whose
    // Descr holds it, then the others; within each, in tree order (preorder: a node, then its
    // children, from the root down). A query of the form table.member (the names a copy of a
    // field or index gives) finds that field or index ahead of all, then the table's other
    // members whose names begin with what follows the dot (table. alone finds them all). The
    // query is trimmed of codes <= 32 at both ends; an empty query finds nothing.
    std::vector<Match> Find(std::string_view queryCp1251) const;
    // The same result for a query that extends the query whose result `previous` is (the user
    // typed more): tests only the entries of previous instead of scanning everything. A blank
    // query found nothing, so text typed after only blanks needs Find, not Refine.
    std::vector<Match> Refine(const std::vector<Match>& previous,
                              std::string_view queryCp1251) const;

    NodeId Node(Match match) const { return nodes_[match]; }
    std::vector<NodeId> Nodes(const std::vector<Match>& matches) const;

    std::size_t EntryCount() const { return nodes_.size(); }
    std::size_t MemoryBytes() const;

  private:
    struct FreeBytes {
        void operator()(char* bytes) const;
    };
    enum Flags : std::uint8_t {
        kTable = 1,
        kInTable = 2,  // a child of the nearest table entry before it
        kMember = 4,   // a field or an index: a copy of it names its table too
    };
    // A table as a copy of it or of its members names it: its name, or in an SQL dictionary
    // its SQL name; folded, in copyNames_.
    struct TableCopy {
        Match entry;
        std::uint32_t offset;
        std::uint8_t length;
        bool ownName;  // not its Name: a query of it alone finds it first
    };
    class Query;
    // How well entry k fits the folded query that first occurs in it at pos (in the haystack).
    std::uint8_t RankOf(Match k, std::size_t pos, std::string_view folded) const;
    std::vector<Match> CopyFormMatches(const Query& query) const;
    bool NameIs(Match entry, std::string_view folded) const;
    bool NameBegins(Match entry, std::string_view folded) const;  // and is not empty
    std::string_view CopyName(const TableCopy& table) const {
        return std::string_view(copyNames_).substr(table.offset, table.length);
    }

    // Per entry, in tree order: its folded, trimmed Name, '\n', its Descr, '\n'. No value holds
    // a line break, so no match can span two values. Padded at the end for wide loads. Kept in
    // malloc'ed memory so that it can grow and be cut to its size without a copy.
    std::unique_ptr<char[], FreeBytes> haystack_;
    std::size_t haystackBytes_ = 0;      // with the padding
    std::vector<std::uint32_t> starts_;  // entry k is haystack_[starts_[k], starts_[k + 1])
    std::vector<NodeId> nodes_;          // the node of entry k
    std::vector<std::uint8_t> flags_;    // Flags of entry k
    std::vector<TableCopy> tables_;      // the entries that are tables, in tree order
    std::string copyNames_;
    std::size_t longest_ = 0;  // the longest value: a longer query cannot match
};

// The captions from the top-level node down to node, each trimmed of codes <= 32 at both
// ends, joined by " / " (Windows-1251). Empty for kNoNode.
std::string NodePath(const DictTree& tree, NodeId node);

}  // namespace orvalen
