#include "dd_diff.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <optional>
#include <system_error>
#include <thread>

#include "cp1251.h"
#include "dd_json.h"

namespace orvalen {
namespace {

constexpr std::uint32_t kNone = UINT32_MAX;

// The kinds as the JSON of a change names them.
constexpr std::array<const char*, kKinds> kKindWords = {"header", "table", "field", "index",
                                                        "procedure"};

// Fields and indexes are known by their table; a procedure's name says its table by itself.
bool KeyedByTable(TDDKind kind) {
    return kind == dkField || kind == dkIndex;
}

bool SameLowered(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

// Two values as the lines hold them: a source over several lines keeps the file's breaks, whose
// CR, like every CR the reader meets in a line, is no part of the text.
bool SameValue(std::string_view a, std::string_view b) {
    if (a.find('\r') == std::string_view::npos && b.find('\r') == std::string_view::npos)
        return SameLowered(a, b);
    std::size_t i = 0;
    std::size_t j = 0;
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
    return TrimControls(e.Raw(TDDEntry::kFirst));
}

// An entry as the comparison matches it.
struct Item {
    const TDDEntry* entry;
    std::string_view name;
    std::uint64_t hash;        // of the kind and the name
    NodeId node;               // its tree's order within a group
    std::uint32_t table;       // the table item it hangs on, or kNone
    std::uint32_t occurrence;  // from 1 among the items of the same name in the same scope
};

Item MakeItem(const TDDEntry* e, NodeId node, std::uint32_t table) {
    const std::string_view name = RawName(*e);
    return {e, name, HashLowered(name, Mix(0x5EED, e->Kind)), node, table, 1};
}

bool SameName(const Item& a, const Item& b) {
    return a.hash == b.hash && a.entry->Kind == b.entry->Kind && SameLowered(a.name, b.name);
}

// The same kind read by the same rules from the same value text: the same name and values.
bool SameLine(const TDDEntry& a, const TDDEntry& b) {
    return &a.Info() == &b.Info() && a.ValueText() == b.ValueText();
}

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

// Numbers the occurrences of each name among items, in the order given.
void Number(std::vector<Item>& items, const std::vector<std::uint32_t>& order, ItemIndex& index) {
    index.Reset(order.size());
    for (const std::uint32_t i : order) {
        std::uint32_t& last = index.Find(
            items[i].hash, [&](std::uint32_t j) { return SameName(items[j], items[i]); });
        items[i].occurrence = last == kNone ? 1 : items[last].occurrence + 1;
        last = i;
    }
}

// Pairs the items of two lists by name and occurrence: matchOfA[a] = b and matchOfB[b] = a.
void MatchItems(const std::vector<Item>& aItems, const std::vector<std::uint32_t>& aList,
                const std::vector<Item>& bItems, const std::vector<std::uint32_t>& bList,
                ItemIndex& index, std::vector<std::uint32_t>& matchOfA,
                std::vector<std::uint32_t>& matchOfB) {
    if (aList.empty() || bList.empty()) return;
    index.Reset(aList.size());
    for (const std::uint32_t a : aList)
        index.Find(Mix(aItems[a].hash, aItems[a].occurrence), [](std::uint32_t) { return false; }) =
            a;
    for (const std::uint32_t b : bList) {
        const Item& item = bItems[b];
        const std::uint32_t a = index.Find(Mix(item.hash, item.occurrence), [&](std::uint32_t o) {
            return aItems[o].occurrence == item.occurrence && SameName(aItems[o], item);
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
        const std::size_t count = tree.NodeCount();
        memberNodes_.reserve(count);
        std::vector<std::pair<std::uint32_t, NodeId>> strays;  // members not after their table
        // In the order the nodes were added, the file's: what a table holds follows it.
        NodeId tableNode = kNoNode;
        std::vector<NodeId> pending;  // what hangs on a table that comes later (a procedure)
        for (NodeId node = 0; node < count; ++node) {
            const TDDEntry* e = tree.Entry(node);
            if (e == nullptr) continue;
            if (e->Kind == dkHeader) {
                // Only the root carries a header; a replaced one hangs on no node.
                header_ = e;
                continue;
            }
            if (e->Kind == dkTable) {
                if (!tables_.empty()) memberEnd_.push_back(memberNodes_.size());
                tables_.push_back(static_cast<std::uint32_t>(items_.size()));
                items_.push_back(MakeItem(e, node, kNone));
                memberBegin_.push_back(memberNodes_.size());
                tableNode = node;
                continue;
            }
            const NodeId parent = tree.Parent(node);
            if (KeyedByTable(e->Kind) && parent == tableNode && tableNode != kNoNode) {
                memberNodes_.push_back(node);
            } else {
                pending.push_back(node);
            }
        }
        if (!tables_.empty()) memberEnd_.push_back(memberNodes_.size());
        for (const NodeId node : pending) {
            const TDDEntry* e = tree.Entry(node);
            const std::uint32_t table = TableItemOf(tree.Parent(node));
            if (KeyedByTable(e->Kind) && table != kNone) {
                strays.emplace_back(table, node);
                continue;
            }
            (KeyedByTable(e->Kind) ? loose_ : byName_)
                .push_back(static_cast<std::uint32_t>(items_.size()));
            items_.push_back(MakeItem(e, node, table));
        }
        if (!strays.empty()) Regroup(strays);
        // A procedure waits for the table it names, so its node may come later than its line.
        std::vector<std::pair<std::int32_t, std::uint32_t>> keyed;
        for (const std::uint32_t i : byName_) keyed.emplace_back(items_[i].entry->TextPos, i);
        std::sort(keyed.begin(), keyed.end());
        for (std::size_t k = 0; k < keyed.size(); ++k) byName_[k] = keyed[k].second;

        Number(items_, tables_, index_);
        Number(items_, byName_, index_);
        Number(items_, loose_, index_);
        TreeOrder();
    }

    const DictTree& Tree() const { return tree_; }
    const TDDEntry* Header() const { return header_; }
    const std::vector<Item>& Items() const { return items_; }
    const std::vector<std::uint32_t>& Tables() const { return tables_; }
    const std::vector<std::uint32_t>& ByName() const { return byName_; }
    const std::vector<std::uint32_t>& Loose() const { return loose_; }
    // The tables, and kNone for the entries on no table, in the tree's order.
    const std::vector<std::uint32_t>& Groups() const { return groups_; }
    // The nodes of the fields and indexes of the k-th table, in file order.
    std::pair<const NodeId*, const NodeId*> Members(std::size_t k) const {
        return {memberNodes_.data() + memberBegin_[k], memberNodes_.data() + memberEnd_[k]};
    }

  private:
    // The table item of a node, or kNone; tables are in node order.
    std::uint32_t TableItemOf(NodeId node) const {
        const auto at =
            std::lower_bound(tables_.begin(), tables_.end(), node,
                             [&](std::uint32_t i, NodeId n) { return items_[i].node < n; });
        return at != tables_.end() && items_[*at].node == node ? *at : kNone;
    }

    // Members that did not follow their table: every table's members gathered again.
    void Regroup(std::vector<std::pair<std::uint32_t, NodeId>>& strays) {
        for (std::size_t k = 0; k < tables_.size(); ++k)
            for (std::size_t m = memberBegin_[k]; m < memberEnd_[k]; ++m)
                strays.emplace_back(tables_[k], memberNodes_[m]);
        std::sort(strays.begin(), strays.end());
        memberNodes_.clear();
        std::size_t s = 0;
        for (std::size_t k = 0; k < tables_.size(); ++k) {
            memberBegin_[k] = memberNodes_.size();
            for (; s < strays.size() && strays[s].first == tables_[k]; ++s)
                memberNodes_.push_back(strays[s].second);
            memberEnd_[k] = memberNodes_.size();
        }
    }

    // The tree's order without going into the tables: groups hold tables, the root holds the
    // groups and what hangs on no group.
    void TreeOrder() {
        bool looseSeen = false;
        ForEachInTreeOrder(tree_, [&](NodeId child) {
            const TDDEntry* e = tree_.Entry(child);
            if (e != nullptr && e->Kind == dkTable) {
                groups_.push_back(TableItemOf(child));
                return false;
            }
            if (e != nullptr && e->Kind != dkHeader && !looseSeen) {
                looseSeen = true;
                groups_.push_back(kNone);
            }
            return true;
        });
    }

    const DictTree& tree_;
    const TDDEntry* header_ = nullptr;
    std::vector<Item> items_;
    std::vector<std::uint32_t> tables_;  // items, in file order
    std::vector<std::uint32_t> byName_;
    std::vector<std::uint32_t> loose_;
    std::vector<std::uint32_t> groups_;
    std::vector<NodeId> memberNodes_;
    std::vector<std::size_t> memberBegin_;  // per table
    std::vector<std::size_t> memberEnd_;
    ItemIndex index_;
};

// The trimmed value of a field, compared as the entry holds it: Latin capitals lowered.
std::string_view RawField(const TDDEntry& e, std::string_view name) {
    const TDDKindInfo& info = e.Info();
    for (std::uint8_t slot = 0; slot < info.fieldCount; ++slot)
        if (name == info.fields[slot].name)
            return TrimControls(e.Raw(static_cast<TDDEntry::Slot>(slot)));
    return {};
}

constexpr std::size_t kShown = 120;  // characters of a value shown on a line

// A value for people: UTF-8, line breaks shown as \n, a long one cut to kShown characters
// from `from` on, with an ellipsis where characters are left out.
void AppendShown(std::string_view cp1251, TextSink& out, std::size_t from = 0) {
    std::string utf8;
    from = std::min(from, cp1251.size());
    const std::size_t shown = std::min(cp1251.size(), from + kShown);
    for (std::size_t i = from; i < shown; ++i) {
        const char c = cp1251[i];
        if (c == '\r' && i + 1 < shown && cp1251[i + 1] == '\n') continue;
        if (c == '\r' || c == '\n') {
            utf8 += "\\n";
        } else {
            AppendCp1251AsUtf8(std::string_view(&c, 1), utf8);
        }
    }
    out += from > 0 ? "«…" : "«";
    out += utf8;
    out += cp1251.size() > shown ? "…»" : "»";
}

// Where two long values that differ are shown from: a little before their first difference
// when it would fall beyond what a line shows, so that the line shows what changed.
std::size_t ShownFrom(std::string_view a, std::string_view b) {
    constexpr std::size_t kBefore = 20;
    const std::size_t common = static_cast<std::size_t>(
        std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin());
    return common + kBefore < kShown ? 0 : common - kBefore;
}

std::string Lowered(std::string_view raw) {
    return LowerAscii(raw);
}

void AppendOccurrence(std::uint32_t occurrence, TextSink& out) {
    if (occurrence <= 1) return;
    out += '#';
    out += std::to_string(occurrence);
}

void AppendJsonUtf8String(std::string_view utf8, TextSink& out) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            if (c == '"' || c == '\\') {
                out += '\\';
                out += static_cast<char>(c);
            } else if (c < 0x20 || c == 0x7F) {
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 0xF];
            } else {
                out += static_cast<char>(c);
            }
            ++i;
            continue;
        }
        // A well-formed sequence goes through as it is; anything else becomes U+FFFD.
        std::size_t length = c >= 0xC2 && c <= 0xDF   ? 2
                             : c >= 0xE0 && c <= 0xEF ? 3
                             : c >= 0xF0 && c <= 0xF4 ? 4
                                                      : 0;
        bool valid = length > 0 && i + length <= utf8.size();
        for (std::size_t k = 1; valid && k < length; ++k)
            valid = (static_cast<unsigned char>(utf8[i + k]) & 0xC0) == 0x80;
        if (valid && length >= 3) {
            const auto second = static_cast<unsigned char>(utf8[i + 1]);
            valid = !(c == 0xE0 && second < 0xA0) && !(c == 0xED && second > 0x9F) &&
                    !(c == 0xF0 && second < 0x90) && !(c == 0xF4 && second > 0x8F);
        }
        if (valid) {
            out += utf8.substr(i, length);
            i += length;
        } else {
            out += "\\ufffd";
            ++i;
        }
    }
    out += '"';
}

}  // namespace

std::vector<const char*> DifferingFields(const TDDEntry& oldEntry, const TDDEntry& newEntry) {
    std::vector<const char*> names;
    const TDDKindInfo& newInfo = newEntry.Info();
    const TDDKindInfo& oldInfo = oldEntry.Info();
    if (SameLine(oldEntry, newEntry)) return names;
    // The new kind's fields, then any that only the old one knows (files read by other rules).
    std::vector<const char*> candidates;
    for (const TDDKindInfo* info : {&newInfo, &oldInfo})
        for (std::uint8_t slot = 0; slot < info->fieldCount; ++slot) {
            const char* name = info->fields[slot].name;
            if (std::strcmp(name, "Name") == 0) continue;  // the key, not a value
            if (std::none_of(candidates.begin(), candidates.end(),
                             [&](const char* n) { return std::strcmp(n, name) == 0; }))
                candidates.push_back(name);
        }
    for (const char* name : candidates)
        if (!SameValue(RawField(oldEntry, name), RawField(newEntry, name))) names.push_back(name);
    return names;
}

std::string ChangeName(const TDDEntry& entry) {
    return Lowered(entry.Kind == dkHeader ? RawField(entry, "DictVersion") : RawName(entry));
}

// A change with where it goes: its group's rank, then the new side's before the old side's,
// then the tree's order within the group.
struct RankedChange {
    std::uint32_t rank;
    bool removed;
    NodeId node;
    DictChange change;
};

std::vector<DictChange> CompareTrees(const DictTree& oldTree, const DictTree& newTree) {
    // Each side alone is most of the work, and the two are independent. A tree's first query
    // builds its index of children: a tree compared with itself is queried here first, so that
    // the two threads only read it.
    if (&oldTree == &newTree) oldTree.ChildCount(kNoNode);
    std::optional<Side> oldSide;
    std::exception_ptr oldFailure;
    const auto prepareOld = [&] {
        try {
            oldSide.emplace(oldTree);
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
    std::optional<Side> newSide;
    try {
        newSide.emplace(newTree);
    } catch (...) {
        if (oldWork.joinable()) oldWork.join();
        throw;
    }
    if (oldWork.joinable()) oldWork.join();
    if (oldFailure) std::rethrow_exception(oldFailure);
    const Side& olds = *oldSide;
    const Side& news = *newSide;
    const std::vector<Item>& oldItems = olds.Items();
    const std::vector<Item>& newItems = news.Items();

    ItemIndex index;
    std::vector<std::uint32_t> matchOfOld(oldItems.size(), kNone);
    std::vector<std::uint32_t> matchOfNew(newItems.size(), kNone);
    MatchItems(oldItems, olds.Tables(), newItems, news.Tables(), index, matchOfOld, matchOfNew);
    MatchItems(oldItems, olds.ByName(), newItems, news.ByName(), index, matchOfOld, matchOfNew);
    MatchItems(oldItems, olds.Loose(), newItems, news.Loose(), index, matchOfOld, matchOfNew);

    // The rank of each group of changes: 0 the header, then the tables of the new tree and
    // what hangs on no table in the tree's order, then the tables that only the old tree has.
    std::vector<std::uint32_t> newRank(newItems.size(), 0);
    std::vector<std::uint32_t> oldRank(oldItems.size(), 0);
    std::uint32_t nextRank = 1;
    std::uint32_t looseRank = 0;
    for (const std::uint32_t j : news.Groups()) (j != kNone ? newRank[j] : looseRank) = nextRank++;
    for (const std::uint32_t i : olds.Groups()) {
        if (i != kNone)
            oldRank[i] = matchOfOld[i] != kNone ? newRank[matchOfOld[i]] : nextRank++;
        else if (looseRank == 0)
            looseRank = nextRank++;
    }

    std::vector<RankedChange> ranked;
    const auto add = [](std::vector<RankedChange>& out, DictChange::Type type, const Item* oldItem,
                        const Item* newItem, const Item* table, std::uint32_t rank) {
        const Item& item = newItem != nullptr ? *newItem : *oldItem;
        out.push_back({rank,
                       newItem == nullptr,
                       item.node,
                       {type, item.entry->Kind, oldItem != nullptr ? oldItem->entry : nullptr,
                        newItem != nullptr ? newItem->entry : nullptr,
                        table != nullptr ? table->entry : nullptr, item.occurrence,
                        table != nullptr ? table->occurrence : 1}});
    };
    // What the new side has, changed or not in the old; what only the old side has.
    const auto compare =
        [&](const std::vector<Item>& olders, const std::vector<std::uint32_t>& oldList,
            const std::vector<std::uint32_t>& matchOld, const std::vector<Item>& newers,
            const std::vector<std::uint32_t>& newList, const std::vector<std::uint32_t>& matchNew,
            auto&& rankOf) {
            for (const std::uint32_t j : newList) {
                const Item& n = newers[j];
                const std::uint32_t i = matchNew[j];
                const Item* table = n.table != kNone ? &newers[n.table] : nullptr;
                if (i == kNone)
                    add(ranked, DictChange::Type::Added, nullptr, &n, table, rankOf(n, false));
                else if (!DifferingFields(*olders[i].entry, *n.entry).empty())
                    add(ranked, DictChange::Type::Changed, &olders[i], &n, table, rankOf(n, false));
            }
            for (const std::uint32_t i : oldList) {
                if (matchOld[i] != kNone) continue;
                const Item& o = olders[i];
                add(ranked, DictChange::Type::Removed, &o, nullptr,
                    o.table != kNone ? &olders[o.table] : nullptr, rankOf(o, true));
            }
        };
    const auto rankOfScoped = [&](const Item& item, bool old) {
        const std::vector<std::uint32_t>& ranks = old ? oldRank : newRank;
        if (item.entry->Kind == dkTable) return ranks[&item - (old ? oldItems : newItems).data()];
        return item.table != kNone ? ranks[item.table] : looseRank;
    };
    compare(oldItems, olds.Tables(), matchOfOld, newItems, news.Tables(), matchOfNew, rankOfScoped);
    compare(oldItems, olds.ByName(), matchOfOld, newItems, news.ByName(), matchOfNew, rankOfScoped);
    compare(oldItems, olds.Loose(), matchOfOld, newItems, news.Loose(), matchOfNew, rankOfScoped);

    // The fields and indexes of each table: mostly the same lines in the same order, found in
    // one pass over both texts; made items and matched by name only where they differ. The
    // tables are shared out among a few threads, each with its own scratch and changes.
    std::vector<std::size_t> oldPosition(oldItems.size(), 0);  // of a table in Tables()
    for (std::size_t k = 0; k < olds.Tables().size(); ++k) oldPosition[olds.Tables()[k]] = k;
    struct Scratch {
        ItemIndex index;
        std::vector<Item> oldMembers, newMembers;
        std::vector<std::uint32_t> oldOrder, newOrder, oldMatch, newMatch;
        std::vector<RankedChange> changes;
    };
    const auto members = [](const Side& side, std::size_t k, std::vector<Item>& out,
                            std::vector<std::uint32_t>& order) {
        const auto [begin, end] = side.Members(k);
        for (const NodeId* m = begin; m != end; ++m) {
            order.push_back(static_cast<std::uint32_t>(out.size()));
            out.push_back(MakeItem(side.Tree().Entry(*m), *m, side.Tables()[k]));
        }
    };
    const auto sameLines = [&](std::size_t oldK, std::size_t newK) {
        const auto [ob, oe] = olds.Members(oldK);
        const auto [nb, ne] = news.Members(newK);
        if (oe - ob != ne - nb) return false;
        for (std::ptrdiff_t m = 0; m < oe - ob; ++m)
            if (!SameLine(*oldTree.Entry(ob[m]), *newTree.Entry(nb[m]))) return false;
        return true;
    };
    // oldK or newK kNone: the table is on one side only.
    const auto compareMembers = [&](Scratch& s, std::size_t oldK, std::size_t newK) {
        s.oldMembers.clear();
        s.oldOrder.clear();
        s.newMembers.clear();
        s.newOrder.clear();
        if (oldK != kNone) members(olds, oldK, s.oldMembers, s.oldOrder);
        if (newK != kNone) members(news, newK, s.newMembers, s.newOrder);
        Number(s.oldMembers, s.oldOrder, s.index);
        Number(s.newMembers, s.newOrder, s.index);
        s.oldMatch.assign(s.oldMembers.size(), kNone);
        s.newMatch.assign(s.newMembers.size(), kNone);
        MatchItems(s.oldMembers, s.oldOrder, s.newMembers, s.newOrder, s.index, s.oldMatch,
                   s.newMatch);
        const std::uint32_t oldTable = oldK != kNone ? olds.Tables()[oldK] : kNone;
        const std::uint32_t newTable = newK != kNone ? news.Tables()[newK] : kNone;
        const std::uint32_t rank = newTable != kNone ? newRank[newTable] : oldRank[oldTable];
        for (const std::uint32_t j : s.newOrder) {
            const Item& n = s.newMembers[j];
            const std::uint32_t i = s.newMatch[j];
            if (i == kNone)
                add(s.changes, DictChange::Type::Added, nullptr, &n, &newItems[newTable], rank);
            else if (!DifferingFields(*s.oldMembers[i].entry, *n.entry).empty())
                add(s.changes, DictChange::Type::Changed, &s.oldMembers[i], &n, &newItems[newTable],
                    rank);
        }
        for (const std::uint32_t i : s.oldOrder)
            if (s.oldMatch[i] == kNone)
                add(s.changes, DictChange::Type::Removed, &s.oldMembers[i], nullptr,
                    &oldItems[oldTable], rank);
    };
    const auto compareTables = [&](Scratch& s, std::size_t begin, std::size_t end) {
        for (std::size_t k = begin; k < end; ++k) {
            const std::uint32_t i = matchOfNew[news.Tables()[k]];
            if (i == kNone)
                compareMembers(s, kNone, k);
            else if (!sameLines(oldPosition[i], k))
                compareMembers(s, oldPosition[i], k);
        }
    };
    const std::size_t tableCount = news.Tables().size();
    const std::size_t workers = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4);
    std::vector<Scratch> scratch(workers);
    {
        std::vector<std::thread> threads;
        std::vector<std::exception_ptr> failures(workers);
        const auto share = [&](std::size_t w) {
            try {
                compareTables(scratch[w], tableCount * w / workers, tableCount * (w + 1) / workers);
            } catch (...) {
                failures[w] = std::current_exception();
            }
        };
        for (std::size_t w = 1; w < workers; ++w) {
            try {
                threads.emplace_back(share, w);
            } catch (const std::system_error&) {
                share(w);  // no thread to be had: this one does that share too
            }
        }
        share(0);
        for (std::thread& t : threads) t.join();
        for (const std::exception_ptr& failure : failures)
            if (failure) std::rethrow_exception(failure);
    }
    for (std::size_t k = 0; k < olds.Tables().size(); ++k)
        if (matchOfOld[olds.Tables()[k]] == kNone) compareMembers(scratch[0], k, kNone);
    for (Scratch& s : scratch) ranked.insert(ranked.end(), s.changes.begin(), s.changes.end());

    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const RankedChange& a, const RankedChange& b) {
                         if (a.rank != b.rank) return a.rank < b.rank;
                         if (a.removed != b.removed) return b.removed;
                         return a.node < b.node;
                     });
    std::vector<DictChange> changes;
    changes.reserve(ranked.size() + 1);
    const TDDEntry* oldHeader = olds.Header();
    const TDDEntry* newHeader = news.Header();
    if (oldHeader == nullptr && newHeader != nullptr)
        changes.push_back({DictChange::Type::Added, dkHeader, nullptr, newHeader});
    else if (oldHeader != nullptr && newHeader == nullptr)
        changes.push_back({DictChange::Type::Removed, dkHeader, oldHeader, nullptr});
    else if (oldHeader != nullptr && !DifferingFields(*oldHeader, *newHeader).empty())
        changes.push_back({DictChange::Type::Changed, dkHeader, oldHeader, newHeader});
    for (const RankedChange& r : ranked) changes.push_back(r.change);
    return changes;
}

void WriteDiffText(const std::vector<DictChange>& changes, TextSink& out) {
    for (const DictChange& c : changes) {
        const TDDEntry& e = c.Entry();
        out += c.type == DictChange::Type::Added     ? "+ "
               : c.type == DictChange::Type::Removed ? "- "
                                                     : "~ ";
        const char* noun = e.Info().noun;
        out += noun != nullptr ? noun : "Заголовок";
        if (c.kind != dkHeader) {
            out += ' ';
            if (c.table != nullptr) {
                AppendCp1251AsUtf8(ChangeName(*c.table), out);
                AppendOccurrence(c.tableOccurrence, out);
                out += '.';
            }
            AppendCp1251AsUtf8(ChangeName(e), out);
            AppendOccurrence(c.occurrence, out);
        } else if (c.type != DictChange::Type::Changed) {
            out += ' ';
            AppendShown(ChangeName(e), out);
        }
        if (c.type == DictChange::Type::Changed) {
            const char* separator = ": ";
            for (const char* name : DifferingFields(*c.oldEntry, *c.newEntry)) {
                out += separator;
                separator = ", ";
                out += name;
                out += ' ';
                const std::string before = Lowered(RawField(*c.oldEntry, name));
                const std::string after = Lowered(RawField(*c.newEntry, name));
                const std::size_t from = ShownFrom(before, after);
                AppendShown(before, out, from);
                out += " → ";
                AppendShown(after, out, from);
            }
        } else {
            const std::string_view descr = RawField(e, "Descr");
            if (!descr.empty()) {
                out += ' ';
                AppendShown(Lowered(descr), out);
            }
        }
        out += '\n';
    }
    out.Flush();
}

void WriteDiffJson(std::string_view oldPath, std::string_view newPath,
                   const std::vector<DictChange>& changes, TextSink& out) {
    out += "{\"old\":";
    AppendJsonUtf8String(oldPath, out);
    out += ",\"new\":";
    AppendJsonUtf8String(newPath, out);
    out += ",\"changes\":[";
    const char* separator = "\n";
    for (const DictChange& c : changes) {
        out += separator;
        separator = ",\n";
        out += "{\"change\":\"";
        out += c.type == DictChange::Type::Added     ? "added"
               : c.type == DictChange::Type::Removed ? "removed"
                                                     : "changed";
        out += "\",\"kind\":\"";
        out += kKindWords[c.kind];
        out += "\",\"table\":";
        if (c.table != nullptr)
            AppendJsonString(ChangeName(*c.table), out);
        else
            out += "null";
        out += ",\"name\":";
        AppendJsonString(ChangeName(c.Entry()), out);
        out += ",\"old\":";
        if (c.oldEntry != nullptr)
            WriteEntryJson(*c.oldEntry, out);
        else
            out += "null";
        out += ",\"new\":";
        if (c.newEntry != nullptr)
            WriteEntryJson(*c.newEntry, out);
        else
            out += "null";
        out += ",\"differs\":[";
        if (c.type == DictChange::Type::Changed) {
            const char* comma = "";
            // A change has both entries, which the analyzer cannot follow through the type.
            for (const char* name :
                 DifferingFields(*c.oldEntry, *c.newEntry)) {  // NOLINT(clang-analyzer-core.*)
                out += comma;
                comma = ",";
                out += '"';
                out += name;
                out += '"';
            }
        }
        out += "]}";
    }
    out += changes.empty() ? "]}\n" : "\n]}\n";
    out.Flush();
}

}  // namespace orvalen
