#include "compare/dd_diff.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <optional>
#include <span>
#include <system_error>
#include <thread>
#include <tuple>

#include "base/cp1251.h"
#include "base/in_parallel.h"

namespace orvalen {
namespace {

constexpr std::uint32_t kNone = UINT32_MAX;

// Millions of changes are held at once.
static_assert(sizeof(DictChange) <= 24);

// Fields and indexes are known by their table; a procedure's name says its table by itself.
bool KeyedByTable(TDDKind kind) {
    return KindInfo(kind).keyedByTable;
}

// How many leading bytes two texts have alike, a block at a time: a source of hundreds of
// megabytes that differs at its end is mostly the same bytes.
std::size_t SameBytes(std::string_view a, std::string_view b) {
    constexpr std::size_t kBlock = 4096;
    const std::size_t size = std::min(a.size(), b.size());
    std::size_t at = 0;
    while (at + kBlock <= size && std::memcmp(a.data() + at, b.data() + at, kBlock) == 0)
        at += kBlock;
    while (at < size && a[at] == b[at]) ++at;
    return at;
}

bool SameLowered(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = SameBytes(a, b); i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

// Two values as the lines hold them: a source over several lines keeps the file's breaks, whose
// CR, like every CR the reader meets in a line, is no part of the text.
bool SameValue(std::string_view a, std::string_view b) {
    if (a.find('\r') == std::string_view::npos && b.find('\r') == std::string_view::npos)
        return SameLowered(a, b);
    // Over bytes alike both sides skip the same CRs: the walk goes on from where they end.
    std::size_t i = SameBytes(a, b);
    std::size_t j = i;
    for (;; ++i, ++j) {
        while (i < a.size() && a[i] == '\r') ++i;
        while (j < b.size() && b[j] == '\r') ++j;
        if (i == a.size() || j == b.size()) return i == a.size() && j == b.size();
        if (LowerAscii(a[i]) != LowerAscii(b[j])) return false;
    }
}

std::uint64_t Mix(std::uint64_t h, std::uint64_t v) {
    h ^= v + 0x9E3779B97F4A7C15ULL + (h << 6) + (h >> 2);
    h *= 0xBF58476D1CE4E5B9ULL;
    return h ^ (h >> 31);
}

std::uint64_t HashLowered(std::string_view text, std::uint64_t h) {
    for (char c : text) h = (h ^ static_cast<unsigned char>(LowerAscii(c))) * 0x100000001B3ULL;
    return h;
}

// The raw name an entry is matched by: the file's bytes, trimmed, capitals not yet lowered.
std::string_view RawName(const TDDEntry& e) {
    return TrimControls(e.Raw(TDDField::Name));
}

// An entry as the comparison matches it, by its node: its tree gives the entry.
// Kept small: a side holds one for each of its tables.
// The hash of its kind and name is kept beside it, only while the items are matched.
struct Item {
    NodeId node;               // its tree's order within a group
    std::uint32_t table;       // the table item it hangs on, or kNone
    std::uint32_t occurrence;  // from 1 among the items of the same name in the same scope
};

std::uint32_t NameHash(const TDDEntry& e) {
    const std::uint64_t hash = HashLowered(RawName(e), Mix(0x5EED, e.Kind));
    return static_cast<std::uint32_t>(hash ^ (hash >> 32));
}

// Items and the tree whose nodes they are.
struct TreeItems {
    const DictTree& tree;
    const std::vector<Item>& items;
    const std::vector<std::uint32_t>& hashes;  // of each item, while they are matched
    // The entries of the items, made once where a few items are compared many times (a table's
    // members); null: each made from the tree when asked.
    const std::vector<TDDEntry>* entries = nullptr;

    TreeEntry Entry(std::uint32_t i) const {
        return entries != nullptr ? TreeEntry((*entries)[i]) : tree.Entry(items[i].node);
    }
};

bool SameName(TreeItems a, std::uint32_t i, TreeItems b, std::uint32_t j) {
    if (a.hashes[i] != b.hashes[j]) return false;
    const TreeEntry x = a.Entry(i);
    const TreeEntry y = b.Entry(j);
    return x->Kind == y->Kind && SameLowered(RawName(*x), RawName(*y));
}

// The same kind read by the same rules from the same value text: the same name and values.
bool SameLine(const TDDEntry& a, const TDDEntry& b) {
    return &a.Info() == &b.Info() && a.ValueText() == b.ValueText();
}

// The first items of a list, by number: a side's tables.
class FirstItems {
  public:
    explicit FirstItems(std::uint32_t count) : count_(count) {}

    struct Iterator {
        std::uint32_t at;
        std::uint32_t operator*() const { return at; }
        Iterator& operator++() {
            ++at;
            return *this;
        }
        bool operator!=(const Iterator& other) const { return at != other.at; }
    };
    Iterator begin() const { return {0}; }
    Iterator end() const { return {count_}; }
    std::size_t size() const { return count_; }
    std::uint32_t operator[](std::size_t k) const { return static_cast<std::uint32_t>(k); }

  private:
    std::uint32_t count_;
};

// Open addressing over item numbers, reused from one scope of names to the next so that a
// table of forty fields is matched in a few cache lines.
class ItemIndex {
  public:
    void Reset(std::size_t count) {
        std::size_t capacity = 16;
        while (capacity < count * 2) capacity *= 2;
        slots_.assign(capacity, kNone);
        mask_ = capacity - 1;
    }
    // The slot holding an item equal to the probe, or the empty slot where it would go.
    template <typename Equal>
    std::uint32_t& Find(std::uint64_t hash, Equal&& equal) {
        for (std::size_t at = hash & mask_;; at = (at + 1) & mask_) {
            std::uint32_t& slot = slots_[at];
            if (slot == kNone || equal(slot)) return slot;
        }
    }

  private:
    std::vector<std::uint32_t> slots_;
    std::size_t mask_ = 0;
};

// Numbers the occurrences of each name among items of the tree, in the order given.
template <typename List>
void Number(const DictTree& tree, std::vector<Item>& items,
            const std::vector<std::uint32_t>& hashes, const List& order, ItemIndex& index,
            const std::vector<TDDEntry>* entries = nullptr) {
    const TreeItems side{tree, items, hashes, entries};
    index.Reset(order.size());
    for (const std::uint32_t i : order) {
        std::uint32_t& last =
            index.Find(hashes[i], [&](std::uint32_t j) { return SameName(side, j, side, i); });
        items[i].occurrence = last == kNone ? 1 : items[last].occurrence + 1;
        last = i;
    }
}

// Pairs the items of two lists by name and occurrence: matchOfA[a] = b and matchOfB[b] = a.
template <typename List>
void MatchItems(TreeItems aSide, const List& aList, TreeItems bSide, const List& bList,
                ItemIndex& index, std::vector<std::uint32_t>& matchOfA,
                std::vector<std::uint32_t>& matchOfB) {
    const std::vector<Item>& aItems = aSide.items;
    const std::vector<Item>& bItems = bSide.items;
    if (aList.empty() || bList.empty()) return;
    index.Reset(aList.size());
    for (const std::uint32_t a : aList)
        index.Find(Mix(aSide.hashes[a], aItems[a].occurrence),
                   [](std::uint32_t) { return false; }) = a;
    for (const std::uint32_t b : bList) {
        const Item& item = bItems[b];
        const std::uint32_t a =
            index.Find(Mix(bSide.hashes[b], item.occurrence), [&](std::uint32_t o) {
                return aItems[o].occurrence == item.occurrence && SameName(aSide, o, bSide, b);
            });
        if (a == kNone) continue;
        matchOfA[a] = b;
        matchOfB[b] = a;
    }
}

// One tree as the comparison sees it: its tables, procedures and the entries on no table as
// items, numbered within their scope; the fields and indexes of each table as its nodes, in
// file order, made items only where the tables differ; the order of the groups of changes.
class Side {
  public:
    explicit Side(const DictTree& tree) : tree_(tree) {
        // Room for every node, so that nothing is copied to grow: only what is used is touched.
        const std::size_t count = tree.NodeCount();
        items_.reserve(count);
        hashes_.reserve(count);
        std::vector<std::pair<std::uint32_t, NodeId>> strays;  // members not after their table
        // In the order the nodes were added, the file's: what a table holds follows it, and
        // mostly each table's nodes are its members alone, up to the next table.
        NodeId tableNode = kNoNode;
        NodeId next = kNoNode;  // the node after the last table or member, while they adjoin
        bool adjoining = true;
        std::vector<NodeId> pending;  // what hangs on a table that comes later (a procedure)
        // Only a table's entry is made here: a member is known by its node's kind.
        for (NodeId node = 0; node < count; ++node) {
            if (!tree.HasEntry(node)) continue;
            const TDDKind kind = tree.EntryKind(node);
            if (kind == dkHeader) {
                // Only the root carries a header; a replaced one hangs on no node.
                headerNode_ = node;
                continue;
            }
            if (kind == dkTable) {
                adjoining = adjoining && (tableNode == kNoNode || node == next);
                ++tableCount_;
                items_.push_back({node, kNone, 1});
                hashes_.push_back(0);  // below, on a few threads
                tableNode = node;
                next = node + 1;
                continue;
            }
            const NodeId parent = tree.Parent(node);
            if (KeyedByTable(kind) && parent == tableNode && tableNode != kNoNode) {
                adjoining = adjoining && node == next;
                next = node + 1;
                ++memberTotal_;
            } else {
                pending.push_back(node);
            }
        }
        lastMembersEnd_ = next;
        // The names of the tables read a share each: one table's line is far from the next.
        const std::size_t workers = ParallelWorkers();
        InParallel(workers, [&](std::size_t w) {
            for (std::size_t k = tableCount_ * w / workers; k < tableCount_ * (w + 1) / workers;
                 ++k)
                hashes_[k] = NameHash(*tree.Entry(items_[k].node));
        });
        for (const NodeId node : pending) {
            const TreeEntry e = tree.Entry(node);
            const std::uint32_t table = TableItemOf(tree.Parent(node));
            if (KeyedByTable(e->Kind) && table != kNone) {
                strays.emplace_back(table, node);
                continue;
            }
            (KeyedByTable(e->Kind) ? loose_ : byName_)
                .push_back(static_cast<std::uint32_t>(items_.size()));
            items_.push_back({node, table, 1});
            hashes_.push_back(NameHash(*e));
        }
        if (!adjoining || !strays.empty()) ListMembers();
        if (!strays.empty()) Regroup(strays);
        // A procedure waits for the table it names, so its node may come later than its line.
        std::vector<std::pair<std::int32_t, std::uint32_t>> keyed;
        for (const std::uint32_t i : byName_)
            keyed.emplace_back(tree.Entry(items_[i].node)->TextPos, i);
        std::sort(keyed.begin(), keyed.end());
        for (std::size_t k = 0; k < keyed.size(); ++k) byName_[k] = keyed[k].second;

        ItemIndex index;
        Number(tree, items_, hashes_, Tables(), index);
        Number(tree, items_, hashes_, byName_, index);
        Number(tree, items_, hashes_, loose_, index);
    }

    const DictTree& Tree() const { return tree_; }
    NodeId HeaderNode() const { return headerNode_; }
    TreeItems AllItems() const { return {tree_, items_, hashes_}; }
    // The hashes once the items are matched, for their room: AllItems() has none after.
    std::vector<std::uint32_t> TakeHashes() { return std::move(hashes_); }
    const std::vector<Item>& Items() const { return items_; }
    // The tables are the first items, in file order.
    FirstItems Tables() const { return FirstItems(tableCount_); }
    const std::vector<std::uint32_t>& ByName() const { return byName_; }
    const std::vector<std::uint32_t>& Loose() const { return loose_; }
    // The nodes of the fields and indexes of a table, in file order.
    struct MemberNodes {
        const NodeId* list;  // null when they are the nodes from first on
        NodeId first;
        std::size_t count;

        std::size_t size() const { return count; }
        NodeId operator[](std::size_t m) const {
            return list != nullptr ? list[m] : first + static_cast<NodeId>(m);
        }
    };
    std::size_t MemberTotal() const { return memberTotal_; }
    // Of the k-th table.
    MemberNodes Members(std::size_t k) const {
        if (!memberBounds_.empty())
            return {memberNodes_.data() + memberBounds_[k], kNoNode,
                    memberBounds_[k + 1] - memberBounds_[k]};
        const NodeId first = items_[k].node + 1;
        const NodeId end = k + 1 < tableCount_ ? items_[k + 1].node : lastMembersEnd_;
        return {nullptr, first, end - first};
    }

    // Calls visit(t) for each table item t, and visit(kNone) once for the entries on no table,
    // in the tree's order, without going into the tables: groups hold tables, the root holds
    // the groups and what hangs on no group.
    template <typename Visit>
    void ForEachGroup(Visit&& visit) const {
        bool looseSeen = false;
        // The tables of a group mostly stand in file order, the next one after the last.
        std::size_t next = 0;
        ForEachInTreeOrder(tree_, [&](NodeId child) {
            if (next < tableCount_ && items_[next].node == child) {  // no entry to be made
                visit(static_cast<std::uint32_t>(next++));
                return false;
            }
            const TreeEntry e = tree_.Entry(child);
            if (e && e->Kind == dkTable) {
                const std::size_t at = TablePosition(child);
                visit(at != tableCount_ ? static_cast<std::uint32_t>(at) : kNone);
                next = at + 1;
                return false;
            }
            if (e && e->Kind != dkHeader && !looseSeen) {
                looseSeen = true;
                visit(kNone);
            }
            return true;
        });
    }

  private:
    // The table item of a node, or kNone; tables are in node order.
    std::uint32_t TableItemOf(NodeId node) const {
        const std::size_t at = TablePosition(node);
        return at != tableCount_ ? static_cast<std::uint32_t>(at) : kNone;
    }
    // The table item of the node, or the count of tables.
    std::size_t TablePosition(NodeId node) const {
        const auto end = items_.begin() + tableCount_;
        const auto at = std::lower_bound(items_.begin(), end, node,
                                         [](const Item& item, NodeId n) { return item.node < n; });
        return at != end && at->node == node ? static_cast<std::size_t>(at - items_.begin())
                                             : tableCount_;
    }

    // Members that did not follow their table: every table's members gathered again.
    void Regroup(std::vector<std::pair<std::uint32_t, NodeId>>& strays) {
        for (std::uint32_t k = 0; k < tableCount_; ++k)
            for (std::size_t m = memberBounds_[k]; m < memberBounds_[k + 1]; ++m)
                strays.emplace_back(k, memberNodes_[m]);
        std::sort(strays.begin(), strays.end());
        memberNodes_.clear();
        std::size_t s = 0;
        for (std::uint32_t k = 0; k < tableCount_; ++k) {
            memberBounds_[k] = static_cast<std::uint32_t>(memberNodes_.size());
            for (; s < strays.size() && strays[s].first == k; ++s)
                memberNodes_.push_back(strays[s].second);
        }
        memberBounds_.back() = static_cast<std::uint32_t>(memberNodes_.size());
        memberTotal_ = memberNodes_.size();
    }

    // The members of each table listed, where they do not simply follow it.
    void ListMembers() {
        memberNodes_.reserve(memberTotal_);
        memberBounds_.reserve(tableCount_ + 1);
        NodeId tableNode = kNoNode;
        for (NodeId node = 0; node < tree_.NodeCount(); ++node) {
            if (!tree_.HasEntry(node)) continue;
            const TDDKind kind = tree_.EntryKind(node);
            if (kind == dkHeader) continue;
            if (kind == dkTable) {
                memberBounds_.push_back(static_cast<std::uint32_t>(memberNodes_.size()));
                tableNode = node;
            } else if (KeyedByTable(kind) && tableNode != kNoNode &&
                       tree_.Parent(node) == tableNode) {
                memberNodes_.push_back(node);
            }
        }
        memberBounds_.push_back(static_cast<std::uint32_t>(memberNodes_.size()));
    }

    const DictTree& tree_;
    NodeId headerNode_ = kNoNode;
    std::vector<Item> items_;
    std::vector<std::uint32_t> hashes_;
    std::uint32_t tableCount_ = 0;
    std::vector<std::uint32_t> byName_;
    std::vector<std::uint32_t> loose_;
    std::size_t memberTotal_ = 0;
    NodeId lastMembersEnd_ = kNoNode;  // the node after the last table's members
    // Only where the members do not simply follow their tables: their nodes, and where those
    // of each table begin, then where the last one's end.
    std::vector<NodeId> memberNodes_;
    std::vector<std::uint32_t> memberBounds_;
};

// Whether two entries of one kind differ in a value, without gathering the names: most of what a
// comparison asks, so it copies and allocates nothing.
bool ValuesDiffer(const TDDEntry& oldEntry, const TDDEntry& newEntry) {
    if (SameLine(oldEntry, newEntry)) return false;
    const TDDKindInfo& info = newEntry.Info();
    if (&oldEntry.Info() != &info) return !DifferingFields(oldEntry, newEntry).empty();
    for (std::uint8_t slot = 0; slot < info.fieldCount; ++slot) {
        if (info.fields[slot].id == TDDField::Name) continue;  // the key, not a value
        const auto at = static_cast<TDDEntry::Slot>(slot);
        if (!SameValue(TrimControls(oldEntry.Raw(at)), TrimControls(newEntry.Raw(at)))) return true;
    }
    return false;
}

// The values a member keeps when it is renumbered: all of a field's; an index's description,
// uniqueness and fields.
constexpr std::array<TDDField, 4> kFieldKept = {TDDField::Descr, TDDField::FieldType,
                                                TDDField::FieldLen, TDDField::Precision};
constexpr std::array<TDDField, 3> kIndexKept = {TDDField::Descr, TDDField::Unique,
                                                TDDField::IndexFields};

std::span<const TDDField> KeptValues(TDDKind kind) {
    if (kind == dkField) return kFieldKept;
    if (kind == dkIndex) return kIndexKept;
    return {};
}

std::uint64_t KeptHash(const TDDEntry& e) {
    std::uint64_t h = Mix(0x4E5E, e.Kind);
    for (const TDDField field : KeptValues(e.Kind))
        h = Mix(HashLowered(TrimmedValue(e, field), h), 0x7C);
    return h;
}

bool SameKept(const TDDEntry& a, const TDDEntry& b) {
    if (a.Kind != b.Kind || KeptValues(a.Kind).empty()) return false;
    for (const TDDField field : KeptValues(a.Kind))
        if (!SameValue(TrimmedValue(a, field), TrimmedValue(b, field))) return false;
    return true;
}

// Where a change stands: its group, then the new side's before the old side's, then its tree's
// order; no two changes of one comparison have the same. A node fits in 31 bits: a file of at
// most 1 GiB has fewer lines than that.
std::uint64_t Place(const DictChange& c) {
    const bool removed = c.newNode == kNoNode;
    return (std::uint64_t{c.group} << 32) | (std::uint64_t{removed} << 31) |
           (removed ? c.oldNode : c.newNode);
}

// A change of an item, in the group of the given rank.
DictChange Ranked(DictChange::Type type, TDDKind kind, const Item* oldItem, const Item* newItem,
                  const Item* table, std::uint32_t rank) {
    const Item& item = newItem != nullptr ? *newItem : *oldItem;
    DictChange change;
    change.type = type;
    change.kind = kind;
    change.occurrence = item.occurrence;
    change.tableOccurrence = table != nullptr ? table->occurrence : 1;
    change.oldNode = oldItem != nullptr ? oldItem->node : kNoNode;
    change.newNode = newItem != nullptr ? newItem->node : kNoNode;
    change.group = rank;
    return change;
}

// What the new list has, changed, renumbered (matched under another name) or not in the old,
// then what only the old list has.
// rankOf(item, old) says where a change of the item goes; tableOf(item, old) its table.
// The change of the new item j against its match i (kNone when it has none), if any.
template <typename RankOf, typename TableOf>
void CompareNew(TreeItems olds, TreeItems news, std::uint32_t j, std::uint32_t i, RankOf&& rankOf,
                TableOf&& tableOf, std::vector<DictChange>& out) {
    const Item& n = news.items[j];
    const TreeEntry e = news.Entry(j);
    const auto add = [&](DictChange::Type type, const Item* o) {
        out.push_back(Ranked(type, e->Kind, o, &n, tableOf(n, false), rankOf(n, e->Kind, false)));
    };
    if (i == kNone) {
        add(DictChange::Type::Added, nullptr);
        return;
    }
    const Item& o = olds.items[i];
    const TreeEntry old = olds.Entry(i);
    if (old->Kind != e->Kind || !SameLowered(RawName(*old), RawName(*e)))
        add(DictChange::Type::Renumbered, &o);
    else if (ValuesDiffer(*old, *e))
        add(DictChange::Type::Changed, &o);
}

// The change of the old item i that the new side lacks.
template <typename RankOf, typename TableOf>
void CompareRemoved(TreeItems olds, std::uint32_t i, RankOf&& rankOf, TableOf&& tableOf,
                    std::vector<DictChange>& out) {
    const Item& o = olds.items[i];
    const TDDKind kind = olds.Entry(i)->Kind;
    out.push_back(Ranked(DictChange::Type::Removed, kind, &o, nullptr, tableOf(o, true),
                         rankOf(o, kind, true)));
}

template <typename RankOf, typename TableOf>
void CompareMatched(TreeItems olds, const std::vector<std::uint32_t>& oldList,
                    const std::vector<std::uint32_t>& matchOfOld, TreeItems news,
                    const std::vector<std::uint32_t>& newList,
                    const std::vector<std::uint32_t>& matchOfNew, RankOf&& rankOf,
                    TableOf&& tableOf, std::vector<DictChange>& out) {
    for (const std::uint32_t j : newList)
        CompareNew(olds, news, j, matchOfNew[j], rankOf, tableOf, out);
    for (const std::uint32_t i : oldList)
        if (matchOfOld[i] == kNone) CompareRemoved(olds, i, rankOf, tableOf, out);
}

// Both sides, each prepared on a thread of its own where one can be had: each side alone is
// most of the work, and the two are independent (a tree's queries only read it, so a tree
// compared with itself is read by both threads at once).
void PrepareSides(const DictTree& oldTree, const DictTree& newTree, std::optional<Side>& olds,
                  std::optional<Side>& news) {
    std::exception_ptr oldFailure;
    const auto prepareOld = [&] {
        try {
            olds.emplace(oldTree);
        } catch (...) {
            oldFailure = std::current_exception();
        }
    };
    std::thread oldWork;
    try {
        oldWork = std::thread(prepareOld);
    } catch (const std::system_error&) {
        prepareOld();  // no thread to be had: one after the other
    }
    try {
        news.emplace(newTree);
    } catch (...) {
        if (oldWork.joinable()) oldWork.join();
        throw;
    }
    if (oldWork.joinable()) oldWork.join();
    if (oldFailure) std::rethrow_exception(oldFailure);
}

// The comparison of two prepared sides: the matching of their scopes of names, the rank of
// each group of changes, the changes of each scope, then of each table's members.
class Comparison {
  public:
    Comparison(Side& olds, Side& news)
        : olds_(olds),
          news_(news),
          matchOfOld_(olds.Items().size(), kNone),
          matchOfNew_(news.Items().size(), kNone) {
        {
            ItemIndex index;
            MatchTables(index);
            for (const auto list : {&Side::ByName, &Side::Loose})
                MatchItems(olds.AllItems(), (olds.*list)(), news.AllItems(), (news.*list)(), index,
                           matchOfOld_, matchOfNew_);
        }
        // The hashes of the names are done with: their room, at least one for each table, holds
        // the ranks of the tables' groups.
        oldRank_ = olds.TakeHashes();
        newRank_ = news.TakeHashes();
        oldRank_.assign(olds.Tables().size(), 0);
        newRank_.assign(news.Tables().size(), 0);
        RankGroups();
    }

    // The header's change, then every other in order.
    std::vector<DictChange> Changes() {
        CompareAllTables();
        for (const auto list : {&Side::ByName, &Side::Loose})
            CompareScope((olds_.*list)(), (news_.*list)());
        return Ordered();
    }

  private:
    // Scratch of one thread comparing members, reused from one table to the next.
    struct Scratch {
        ItemIndex index;
        std::vector<Item> oldMembers, newMembers;
        std::vector<std::uint32_t> oldHashes, newHashes;
        std::vector<TDDEntry> oldEntries, newEntries;
        std::vector<std::uint32_t> oldOrder, newOrder, oldMatch, newMatch;
        // Members left unmatched, by the hash of what they keep when renumbered: the hash,
        // 0 for the old side's and 1 for the new side's, and the member.
        std::vector<std::tuple<std::uint64_t, std::uint32_t, std::uint32_t>> unmatched;
        std::vector<DictChange> changes;
    };

    // The tables of two versions mostly stand in the same order under the same names: the two
    // lists are walked at once, and a table is taken for the one of the same name and
    // occurrence at the same place, or a few places on in either list (past what was added or
    // removed between), by the hashes of the names alone; those pairs are then told true by
    // their names on a few threads, and only the rest are matched through an index. A pair
    // of the same name and occurrence is what the index would pair, since no other item of a
    // side has both; a pair whose names only hash alike leaves both to the index.
    void MatchTables(ItemIndex& index) {
        const auto oldTables = olds_.Tables();
        const auto newTables = news_.Tables();
        const std::vector<Item>& oldItems = olds_.Items();
        const std::vector<Item>& newItems = news_.Items();
        const TreeItems oldSide = olds_.AllItems();
        const TreeItems newSide = news_.AllItems();
        const auto alike = [&](std::uint32_t i, std::uint32_t j) {
            return oldSide.hashes[i] == newSide.hashes[j] &&
                   oldItems[i].occurrence == newItems[j].occurrence;
        };
        constexpr std::uint32_t kReach = 32;  // tables added or removed together, at most
        const auto oldCount = static_cast<std::uint32_t>(oldTables.size());
        const auto newCount = static_cast<std::uint32_t>(newTables.size());
        std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
        std::uint32_t o = 0;  // the walk's place in each list
        std::uint32_t n = 0;
        while (o < oldCount && n < newCount) {
            if (alike(o, n)) {
                pairs.emplace_back(o++, n++);
                continue;
            }
            std::uint32_t step = 1;
            for (; step <= kReach; ++step) {
                if (n + step < newCount && alike(o, n + step)) {
                    n += step;
                    break;
                }
                if (o + step < oldCount && alike(o + step, n)) {
                    o += step;
                    break;
                }
            }
            if (step > kReach) {  // a table renamed, or nothing alike near: both go on
                ++o;
                ++n;
            }
        }
        // Each pair holds other items than every other pair: the shares never meet.
        const std::size_t workers = ParallelWorkers();
        InParallel(workers, [&](std::size_t w) {
            for (std::size_t k = pairs.size() * w / workers; k < pairs.size() * (w + 1) / workers;
                 ++k) {
                const auto [i, j] = pairs[k];
                if (!SameName(oldSide, i, newSide, j)) continue;
                matchOfOld_[i] = j;
                matchOfNew_[j] = i;
            }
        });
        std::vector<std::uint32_t> oldRest;
        std::vector<std::uint32_t> newRest;
        for (const std::uint32_t i : oldTables)
            if (matchOfOld_[i] == kNone) oldRest.push_back(i);
        for (const std::uint32_t j : newTables)
            if (matchOfNew_[j] == kNone) newRest.push_back(j);
        MatchItems(olds_.AllItems(), oldRest, news_.AllItems(), newRest, index, matchOfOld_,
                   matchOfNew_);
    }

    // 0 the header, then the tables of the new tree and what hangs on no table in the tree's
    // order, then the tables that only the old tree has.
    // The two trees are walked at once, the old side's groups numbered on their own and
    // then placed after the new side's.
    void RankGroups() {
        constexpr std::uint32_t kMatchedGroup = kNone;  // its rank is its match's
        std::uint32_t newGroups = 0;
        std::uint32_t oldGroups = 0;
        std::uint32_t oldLoose = 0;
        InParallel(2, [&](std::size_t side) {
            if (side == 0) {
                news_.ForEachGroup([&](std::uint32_t j) {
                    (j != kNone ? newRank_[j] : looseRank_) = ++newGroups;
                });
                return;
            }
            // A table the walk never meets keeps 0, as it does on the new side.
            olds_.ForEachGroup([&](std::uint32_t i) {
                if (i == kNone)
                    oldLoose = ++oldGroups;
                else
                    oldRank_[i] = matchOfOld_[i] != kNone ? kMatchedGroup : ++oldGroups;
            });
        });
        for (const std::uint32_t i : olds_.Tables()) {
            if (oldRank_[i] == kMatchedGroup)
                oldRank_[i] = newRank_[matchOfOld_[i]];
            else if (oldRank_[i] != 0)
                oldRank_[i] += newGroups;
        }
        // Groups are told apart and ordered by their ranks alone: a rank left out is no gap.
        if (looseRank_ == 0 && oldLoose != 0) looseRank_ = newGroups + oldLoose;
    }

    // Where the change of an item of a scope goes: its table's group, or that of what hangs
    // on no table.
    std::uint32_t RankOf(const Item& item, TDDKind kind, bool old) const {
        const std::vector<std::uint32_t>& ranks = old ? oldRank_ : newRank_;
        if (kind == dkTable) return ranks[&item - (old ? olds_ : news_).Items().data()];
        return item.table != kNone ? ranks[item.table] : looseRank_;
    }
    const Item* TableOf(const Item& item, bool old) const {
        return item.table != kNone ? &(old ? olds_ : news_).Items()[item.table] : nullptr;
    }

    void CompareScope(const std::vector<std::uint32_t>& oldList,
                      const std::vector<std::uint32_t>& newList) {
        CompareMatched(
            olds_.AllItems(), oldList, matchOfOld_, news_.AllItems(), newList, matchOfNew_,
            [&](const Item& item, TDDKind kind, bool old) { return RankOf(item, kind, old); },
            [&](const Item& item, bool old) { return TableOf(item, old); }, ranked_);
    }

    // The same lines in the same order: most tables of two versions, found without matching.
    bool SameMembers(std::size_t oldK, std::size_t newK) const {
        const Side::MemberNodes olds = olds_.Members(oldK);
        const Side::MemberNodes news = news_.Members(newK);
        if (olds.size() != news.size()) return false;
        const DictTree& oldTree = olds_.Tree();
        const DictTree& newTree = news_.Tree();
        for (std::size_t m = 0; m < olds.size(); ++m) {
            // Mostly the same bytes, told without making the entries.
            const std::string_view line = oldTree.EntryLine(olds[m]);
            if (!line.empty() && &oldTree.EntryInfo(olds[m]) == &newTree.EntryInfo(news[m]) &&
                line == newTree.EntryLine(news[m]))
                continue;
            if (!SameLine(*oldTree.Entry(olds[m]), *newTree.Entry(news[m]))) return false;
        }
        return true;
    }

    static void MemberItems(const Side& side, std::size_t k, std::vector<Item>& out,
                            std::vector<std::uint32_t>& hashes, std::vector<TDDEntry>& entries,
                            std::vector<std::uint32_t>& order) {
        out.clear();
        hashes.clear();
        entries.clear();
        order.clear();
        if (k == kNone) return;
        const Side::MemberNodes members = side.Members(k);
        for (std::size_t m = 0; m < members.size(); ++m) {
            order.push_back(static_cast<std::uint32_t>(out.size()));
            out.push_back({members[m], static_cast<std::uint32_t>(k), 1});
            entries.push_back(*side.Tree().Entry(members[m]));
            hashes.push_back(NameHash(entries.back()));
        }
    }

    // The fields and indexes of the k-th tables of the two sides, matched by name; oldK or
    // newK kNone: the table is on one side only.
    void CompareMembers(Scratch& s, std::size_t oldK, std::size_t newK) const {
        MemberItems(olds_, oldK, s.oldMembers, s.oldHashes, s.oldEntries, s.oldOrder);
        MemberItems(news_, newK, s.newMembers, s.newHashes, s.newEntries, s.newOrder);
        const TreeItems oldMembers{olds_.Tree(), s.oldMembers, s.oldHashes, &s.oldEntries};
        const TreeItems newMembers{news_.Tree(), s.newMembers, s.newHashes, &s.newEntries};
        Number(olds_.Tree(), s.oldMembers, s.oldHashes, s.oldOrder, s.index, &s.oldEntries);
        Number(news_.Tree(), s.newMembers, s.newHashes, s.newOrder, s.index, &s.newEntries);
        s.oldMatch.assign(s.oldMembers.size(), kNone);
        s.newMatch.assign(s.newMembers.size(), kNone);
        MatchItems(oldMembers, s.oldOrder, newMembers, s.newOrder, s.index, s.oldMatch, s.newMatch);
        if (oldK != kNone && newK != kNone) PairRenumbered(s, oldMembers, newMembers);
        const auto oldTable = static_cast<std::uint32_t>(oldK);  // kNone when none
        const auto newTable = static_cast<std::uint32_t>(newK);
        const std::uint32_t rank = newTable != kNone ? newRank_[newTable] : oldRank_[oldTable];
        CompareMatched(
            oldMembers, s.oldOrder, s.oldMatch, newMembers, s.newOrder, s.newMatch,
            [rank](const Item&, TDDKind, bool) { return rank; },
            [&](const Item&, bool old) {
                return old ? &olds_.Items()[oldTable] : &news_.Items()[newTable];
            },
            s.changes);
    }

    // A member removed and one added that keep the same values, when no other member of the
    // table removed or added keeps them: one member with a new name. Paired as a match.
    static void PairRenumbered(Scratch& s, TreeItems oldMembers, TreeItems newMembers) {
        s.unmatched.clear();
        for (const std::uint32_t i : s.oldOrder)
            if (s.oldMatch[i] == kNone)
                s.unmatched.emplace_back(KeptHash(*oldMembers.Entry(i)), 0, i);
        const std::size_t olds = s.unmatched.size();
        for (const std::uint32_t j : s.newOrder)
            if (s.newMatch[j] == kNone)
                s.unmatched.emplace_back(KeptHash(*newMembers.Entry(j)), 1, j);
        if (olds == 0 || olds == s.unmatched.size()) return;
        std::sort(s.unmatched.begin(), s.unmatched.end());
        for (std::size_t at = 0; at < s.unmatched.size();) {
            std::size_t end = at + 1;
            while (end < s.unmatched.size() &&
                   std::get<0>(s.unmatched[end]) == std::get<0>(s.unmatched[at]))
                ++end;
            if (end - at == 2 && std::get<1>(s.unmatched[at]) == 0 &&
                std::get<1>(s.unmatched[at + 1]) == 1) {
                const std::uint32_t i = std::get<2>(s.unmatched[at]);
                const std::uint32_t j = std::get<2>(s.unmatched[at + 1]);
                if (SameKept(*oldMembers.Entry(i), *newMembers.Entry(j))) {
                    s.oldMatch[i] = j;
                    s.newMatch[j] = i;
                }
            }
            at = end;
        }
    }

    // The new side's tables from begin to end against their matches, each itself and then
    // its members.
    void CompareTables(Scratch& s, std::size_t begin, std::size_t end) const {
        const auto rankOf = [&](const Item& item, TDDKind kind, bool old) {
            return RankOf(item, kind, old);
        };
        const auto tableOf = [&](const Item& item, bool old) { return TableOf(item, old); };
        for (std::size_t k = begin; k < end; ++k) {
            const auto j = static_cast<std::uint32_t>(k);
            const std::uint32_t i = matchOfNew_[j];
            CompareNew(olds_.AllItems(), news_.AllItems(), j, i, rankOf, tableOf, s.changes);
            if (i == kNone)
                CompareMembers(s, kNone, k);
            else if (!SameMembers(i, k))
                CompareMembers(s, i, k);
        }
    }

    // The members of every table, the tables shared out among a few threads, each with its
    // own scratch and changes.
    void CompareAllTables() {
        // Room for all at once, so that the changes are never copied to grow: at most one for
        // each table and member of both sides, each other item, and the header. What is not
        // used is never touched.
        ranked_.reserve(1 + olds_.Items().size() + news_.Items().size() + olds_.MemberTotal() +
                        news_.MemberTotal());
        // A round of tables at a time shared among the threads, each into changes of its own
        // that join the rest in order: the threads hold the changes of a round only.
        constexpr std::size_t kRound = std::size_t{1} << 14;  // tables of a thread's share
        const std::size_t tableCount = news_.Tables().size();
        const std::size_t workers = ParallelWorkers();
        std::vector<Scratch> scratch(workers);
        for (std::size_t begin = 0; begin < tableCount; begin += kRound * workers) {
            InParallel(workers, [&](std::size_t w) {
                scratch[w].changes.clear();
                const std::size_t from = std::min(tableCount, begin + kRound * w);
                CompareTables(scratch[w], from, std::min(tableCount, from + kRound));
            });
            for (const Scratch& share : scratch)
                ranked_.insert(ranked_.end(), share.changes.begin(), share.changes.end());
        }
        scratch.front().changes = std::move(ranked_);
        for (const std::uint32_t i : olds_.Tables()) {
            if (matchOfOld_[i] != kNone) continue;
            CompareRemoved(
                olds_.AllItems(), i,
                [&](const Item& item, TDDKind kind, bool old) { return RankOf(item, kind, old); },
                [&](const Item& item, bool old) { return TableOf(item, old); },
                scratch.front().changes);
            CompareMembers(scratch.front(), i, kNone);
        }
        ranked_ = std::move(scratch.front().changes);
    }

    // The header's change first, then the others by rank, the new side's before the old's,
    // each in its tree's order.
    std::vector<DictChange> Ordered() {
        const NodeId oldNode = olds_.HeaderNode();
        const NodeId newNode = news_.HeaderNode();
        const TreeEntry oldHeader = oldNode != kNoNode ? olds_.Tree().Entry(oldNode) : TreeEntry{};
        const TreeEntry newHeader = newNode != kNoNode ? news_.Tree().Entry(newNode) : TreeEntry{};
        DictChange header;
        header.oldNode = oldNode;
        header.newNode = newNode;
        header.group = 0;  // the ranks of the others begin at 1
        if (!oldHeader && newHeader) {
            header.type = DictChange::Type::Added;
            ranked_.push_back(header);
        } else if (oldHeader && !newHeader) {
            header.type = DictChange::Type::Removed;
            ranked_.push_back(header);
        } else if (oldHeader && ValuesDiffer(*oldHeader, *newHeader)) {
            ranked_.push_back(header);
        }
        // In place: the changes of a large comparison are the most of its memory.
        std::sort(ranked_.begin(), ranked_.end(),
                  [](const DictChange& x, const DictChange& y) { return Place(x) < Place(y); });
        return std::move(ranked_);
    }

    Side& olds_;
    Side& news_;
    std::vector<std::uint32_t> matchOfOld_, matchOfNew_;  // item numbers on the other side
    std::vector<std::uint32_t> oldRank_, newRank_;        // per item; tables only
    std::uint32_t looseRank_ = 0;
    std::vector<DictChange> ranked_;
};

}  // namespace

TreeEntry ChangeSides::Old(const DictChange& c) const {
    return c.oldNode == kNoNode ? TreeEntry{} : oldTree_.Entry(c.oldNode);
}

TreeEntry ChangeSides::New(const DictChange& c) const {
    return c.newNode == kNoNode ? TreeEntry{} : newTree_.Entry(c.newNode);
}

TreeEntry ChangeSides::Own(const DictChange& c) const {
    return c.newNode != kNoNode ? New(c) : Old(c);
}

TreeEntry ChangeSides::Table(const DictChange& c) const {
    if (c.kind == dkHeader || c.kind == dkTable) return {};
    const bool old = c.newNode == kNoNode;
    const DictTree& tree = old ? oldTree_ : newTree_;
    const NodeId parent = tree.Parent(old ? c.oldNode : c.newNode);
    if (parent == kNoNode) return {};
    TreeEntry table = tree.Entry(parent);
    if (!table || table->Kind != dkTable) return {};
    return table;
}

std::string_view TrimmedValue(const TDDEntry& e, TDDField field) {
    return TrimControls(e.Raw(field));
}

std::vector<TDDField> DifferingFields(const TDDEntry& oldEntry, const TDDEntry& newEntry) {
    std::vector<TDDField> fields;
    const TDDKindInfo& newInfo = newEntry.Info();
    const TDDKindInfo& oldInfo = oldEntry.Info();
    if (SameLine(oldEntry, newEntry)) return fields;
    // The new kind's fields, then any that only the old one knows (files read by other rules).
    std::vector<TDDField> candidates;
    for (const TDDKindInfo* info : {&newInfo, &oldInfo})
        for (std::uint8_t slot = 0; slot < info->fieldCount; ++slot) {
            const TDDField field = info->fields[slot].id;
            if (field == TDDField::Name) continue;  // the key, not a value
            if (std::find(candidates.begin(), candidates.end(), field) == candidates.end())
                candidates.push_back(field);
        }
    for (const TDDField field : candidates)
        if (!SameValue(TrimmedValue(oldEntry, field), TrimmedValue(newEntry, field)))
            fields.push_back(field);
    return fields;
}

std::size_t LoweredCommonPrefix(std::string_view a, std::string_view b) {
    std::size_t at = SameBytes(a, b);
    const std::size_t size = std::min(a.size(), b.size());
    while (at < size && LowerAscii(a[at]) == LowerAscii(b[at])) ++at;
    return at;
}

std::string ChangeName(const TDDEntry& entry) {
    return LowerAscii(entry.Kind == dkHeader ? TrimmedValue(entry, TDDField::DictVersion)
                                             : RawName(entry));
}

std::vector<DictChange> CompareTrees(const DictTree& oldTree, const DictTree& newTree) {
    std::optional<Side> olds;
    std::optional<Side> news;
    PrepareSides(oldTree, newTree, olds, news);
    return Comparison(*olds, *news).Changes();
}

}  // namespace orvalen
