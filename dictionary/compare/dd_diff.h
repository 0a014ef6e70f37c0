#pragma once
// Comparing two loaded dictionaries: what the new one has that the old one lacks, what the old
// one has that the new one lacks, and what both have with other values.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/text_sink.h"
#include "model/dd_entry.h"
#include "model/dd_tree.h"

namespace orvalen {

// One difference. Entries are matched by trimmed names, compared with Latin capitals lowered as
// the entries hold them: tables by their Name; fields and indexes by their table's Name and
// their own; procedures by their Name wherever they hang; the header with the header. A name
// that occurs more than once is matched by order of occurrence in the file. Only entries that
// hang on a node take part.
struct DictChange {
    // Renumbered: a field or an index of a table on both sides whose name alone changed (see
    // CompareTrees).
    enum class Type : std::uint8_t { Added, Removed, Changed, Renumbered };
    // Nodes only, no entries: a comparison of large dictionaries may hold millions, and the
    // trees say what the nodes hold (see ChangeSides).
    NodeId oldNode = kNoNode;  // kNoNode when added
    NodeId newNode = kNoNode;  // kNoNode when removed
    // Counted from 1 among the entries of the same key; above 1 only for repeated names.
    std::uint32_t occurrence = 1;
    std::uint32_t tableOccurrence = 1;
    // The group of changes it belongs to: 0 the header's, then one for each table with its
    // members, or for what hangs on no table; the groups stand in order.
    std::uint32_t group = 0;
    Type type = Type::Changed;
    TDDKind kind = dkHeader;

    std::uint32_t Group() const { return group; }
};

// What a tree gives for a node's entry; held only while it is used.
using TreeEntry = decltype(std::declval<const DictTree&>().Entry(NodeId{}));

// The two trees a list of changes was made from, which say what the changes' nodes hold.
class ChangeSides {
  public:
    ChangeSides(const DictTree& oldTree, const DictTree& newTree)
        : oldTree_(oldTree), newTree_(newTree) {}

    const DictTree& OldTree() const { return oldTree_; }
    const DictTree& NewTree() const { return newTree_; }
    // Empty on the side that lacks the entry.
    TreeEntry Old(const DictChange& c) const;
    TreeEntry New(const DictChange& c) const;
    // The entry on the side that has it, the new one when both do.
    TreeEntry Own(const DictChange& c) const;
    // The table the entry hangs on, on the same side as Own; empty for the header, a table, and
    // what hangs on no table.
    TreeEntry Table(const DictChange& c) const;

  private:
    const DictTree& oldTree_;
    const DictTree& newTree_;
};

// Within a table on both sides, a field removed and a field added with the same trimmed
// description, type, length and precision are one renumbered field when no other removed or
// added field of the table has those values; so are indexes with the same description,
// uniqueness and fields.
// The changes, grouped: the header first, then by table in the new tree's order (a table's own
// change, then those of what hangs on it, the new side's in its order, then what only the old
// side had), then the tables only the old tree has, in its order.
std::vector<DictChange> CompareTrees(const DictTree& oldTree, const DictTree& newTree);

// The fields whose values differ between two entries of one kind, each compared trimmed;
// positions and a table's Name are not values. In the new kind's field order, then any that
// only the old kind has.
std::vector<TDDField> DifferingFields(const TDDEntry& oldEntry, const TDDEntry& newEntry);

// The field's value as it is compared: the file's bytes, trimmed, Latin capitals not yet
// lowered; empty when the kind has no such field.
std::string_view TrimmedValue(const TDDEntry& entry, TDDField field);

// How many leading characters two texts have alike, Latin capitals lowered.
std::size_t LoweredCommonPrefix(std::string_view a, std::string_view b);

// The matching name of an entry: its Name, or the header's DictVersion, trimmed (Windows-1251).
std::string ChangeName(const TDDEntry& entry);

}  // namespace orvalen
