#include "dd_diff.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <numeric>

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

// An entry of one tree as the comparison sees it.
struct Item {
    const TDDEntry* entry;
    std::string_view name;
    std::uint32_t table;       // the item of the table it hangs on, or kNone
    std::uint32_t occurrence;  // from 1 among the items of the same key
    std::uint64_t baseHash;    // of the key without the occurrence
    std::uint64_t hash;        // of the whole key
};

// Open addressing over item numbers, for a million entries without a node per entry.
class ItemIndex {
  public:
    explicit ItemIndex(std::size_t count) {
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

class Side {
  public:
    explicit Side(const DictTree& tree) {
        std::vector<std::uint32_t> itemOfNode(tree.NodeCount(), kNone);
        ForEachInTreeOrder(tree, [&](NodeId node) {
            const TDDEntry* e = tree.Entry(node);
            if (e == nullptr) return;
            if (e->Kind == dkHeader) {
                // Only the root carries a header; a replaced one hangs on no node.
                header_ = e;
                return;
            }
            std::uint32_t table = kNone;
            const NodeId parent = tree.Parent(node);
            if (parent != kNoNode && itemOfNode[parent] != kNone &&
                items_[itemOfNode[parent]].entry->Kind == dkTable)
                table = itemOfNode[parent];
            itemOfNode[node] = static_cast<std::uint32_t>(items_.size());
            items_.push_back({e, RawName(*e), table, 1, 0, 0});
        });
        Number();
    }

    const TDDEntry* Header() const { return header_; }
    const std::vector<Item>& Items() const { return items_; }
    std::vector<Item>& Items() { return items_; }

    // Equal keys: the same kind, name and occurrence, and for what a table holds the same table.
    static bool SameKey(const Side& a, std::uint32_t i, const Side& b, std::uint32_t j,
                        bool withOccurrence) {
        const Item& x = a.items_[i];
        const Item& y = b.items_[j];
        if ((withOccurrence ? x.hash != y.hash : x.baseHash != y.baseHash) ||
            x.entry->Kind != y.entry->Kind || (withOccurrence && x.occurrence != y.occurrence) ||
            !SameLowered(x.name, y.name))
            return false;
        if (!KeyedByTable(x.entry->Kind)) return true;
        if ((x.table == kNone) != (y.table == kNone)) return false;
        return x.table == kNone || SameKey(a, x.table, b, y.table, true);
    }

  private:
    // Gives every item its occurrence among the items of its key, counted in file order; the
    // tables first, since what they hold is known by them.
    void Number() {
        std::vector<std::uint32_t> tables;
        std::vector<std::uint32_t> byTable;
        std::vector<std::uint32_t> byName;
        for (std::uint32_t i = 0; i < items_.size(); ++i) {
            const TDDKind kind = items_[i].entry->Kind;
            (kind == dkTable ? tables : KeyedByTable(kind) ? byTable : byName).push_back(i);
        }
        // Groups reorder the tables, and procedures hang on the tables they name: the tree's
        // order is not theirs in the file. What hangs on one table is in file order already.
        const auto inFile = [&](std::uint32_t a, std::uint32_t b) {
            return items_[a].entry->TextPos < items_[b].entry->TextPos;
        };
        std::sort(tables.begin(), tables.end(), inFile);
        std::sort(byName.begin(), byName.end(), inFile);
        ItemIndex seen(items_.size());
        for (const auto* order : {&tables, &byName, &byTable}) {
            for (const std::uint32_t i : *order) {
                Item& item = items_[i];
                std::uint64_t h = Mix(0x5EED, item.entry->Kind);
                if (KeyedByTable(item.entry->Kind))
                    h = Mix(h, item.table == kNone ? 0 : items_[item.table].hash);
                item.baseHash = HashLowered(item.name, h);
                std::uint32_t& last = seen.Find(item.baseHash, [&](std::uint32_t j) {
                    return SameKey(*this, i, *this, j, false);
                });
                if (last != kNone) item.occurrence = items_[last].occurrence + 1;
                last = i;
                item.hash = Mix(item.baseHash, item.occurrence);
            }
        }
    }

    const TDDEntry* header_ = nullptr;
    std::vector<Item> items_;
};

// The trimmed value of a field, compared as the entry holds it: Latin capitals lowered.
std::string_view RawField(const TDDEntry& e, std::string_view name) {
    const TDDKindInfo& info = e.Info();
    for (std::uint8_t slot = 0; slot < info.fieldCount; ++slot)
        if (name == info.fields[slot].name)
            return TrimControls(e.Raw(static_cast<TDDEntry::Slot>(slot)));
    return {};
}

// A value for people: UTF-8, line breaks shown as \n, a long one cut.
void AppendShown(std::string_view cp1251, TextSink& out) {
    constexpr std::size_t kShown = 120;
    std::string utf8;
    const std::size_t shown = std::min(cp1251.size(), kShown);
    for (std::size_t i = 0; i < shown; ++i) {
        const char c = cp1251[i];
        if (c == '\r' && i + 1 < shown && cp1251[i + 1] == '\n') continue;
        if (c == '\r' || c == '\n') {
            utf8 += "\\n";
        } else {
            AppendCp1251AsUtf8(std::string_view(&c, 1), utf8);
        }
    }
    out += "«";
    out += utf8;
    out += cp1251.size() > kShown ? "…»" : "»";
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
    // Most entries come through unchanged: the same value text means the same values.
    if (&newInfo == &oldInfo && oldEntry.ValueText() == newEntry.ValueText()) return names;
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
        if (!SameLowered(RawField(oldEntry, name), RawField(newEntry, name))) names.push_back(name);
    return names;
}

std::string ChangeName(const TDDEntry& entry) {
    return Lowered(entry.Kind == dkHeader ? RawField(entry, "DictVersion") : RawName(entry));
}

std::vector<DictChange> CompareTrees(const DictTree& oldTree, const DictTree& newTree) {
    Side olds(oldTree);
    Side news(newTree);
    const std::vector<Item>& oldItems = olds.Items();
    const std::vector<Item>& newItems = news.Items();

    ItemIndex index(oldItems.size());
    for (std::uint32_t i = 0; i < oldItems.size(); ++i)
        index.Find(oldItems[i].hash, [](std::uint32_t) { return false; }) = i;
    std::vector<std::uint32_t> matchOfOld(oldItems.size(), kNone);

    // Each change with the rank of its group: 0 the header, then the groups of the new tree in
    // the order they first appear, then those only the old tree has.
    std::vector<std::pair<std::uint32_t, DictChange>> ranked;
    const auto tableOf = [](const std::vector<Item>& items, const Item& item) {
        return item.table == kNone ? nullptr : items[item.table].entry;
    };
    const auto tableOccurrence = [](const std::vector<Item>& items, const Item& item) {
        return item.table == kNone ? 1u : items[item.table].occurrence;
    };

    const TDDEntry* oldHeader = olds.Header();
    const TDDEntry* newHeader = news.Header();
    if (oldHeader == nullptr && newHeader != nullptr)
        ranked.push_back({0, {DictChange::Type::Added, dkHeader, nullptr, newHeader}});
    else if (oldHeader != nullptr && newHeader == nullptr)
        ranked.push_back({0, {DictChange::Type::Removed, dkHeader, oldHeader, nullptr}});
    else if (oldHeader != nullptr && !DifferingFields(*oldHeader, *newHeader).empty())
        ranked.push_back({0, {DictChange::Type::Changed, dkHeader, oldHeader, newHeader}});

    // A group is a table, or all that hangs on no table (kNone); its rank by first appearance.
    std::vector<std::uint32_t> newRank(newItems.size(), 0);
    std::uint32_t nextRank = 1;
    std::uint32_t looseRank = 0;  // of what hangs on no table in the new tree; 0 while none
    for (std::uint32_t j = 0; j < newItems.size(); ++j) {
        const Item& item = newItems[j];
        std::uint32_t rank = 0;
        if (item.entry->Kind == dkTable) {
            rank = newRank[j] = nextRank++;
        } else if (item.table != kNone) {
            rank = newRank[item.table];
        } else {
            if (looseRank == 0) looseRank = nextRank++;
            rank = looseRank;
        }
        const std::uint32_t i = index.Find(
            item.hash, [&](std::uint32_t o) { return Side::SameKey(olds, o, news, j, true); });
        DictChange change{DictChange::Type::Added,
                          item.entry->Kind,
                          nullptr,
                          item.entry,
                          tableOf(newItems, item),
                          item.occurrence,
                          tableOccurrence(newItems, item)};
        if (i != kNone) {
            matchOfOld[i] = j;
            change.type = DictChange::Type::Changed;
            change.oldEntry = oldItems[i].entry;
            if (DifferingFields(*change.oldEntry, *item.entry).empty()) continue;
        }
        ranked.push_back({rank, change});
    }

    // What only the old tree has: in the group of its table's match, else in a group of its own.
    std::vector<std::uint32_t> oldRank(oldItems.size(), 0);
    std::uint32_t oldLooseRank = looseRank;
    for (std::uint32_t i = 0; i < oldItems.size(); ++i) {
        const Item& item = oldItems[i];
        std::uint32_t rank = 0;
        if (item.entry->Kind == dkTable) {
            rank = oldRank[i] = matchOfOld[i] != kNone ? newRank[matchOfOld[i]] : nextRank++;
        } else if (item.table != kNone) {
            rank = oldRank[item.table];
        } else {
            if (oldLooseRank == 0) oldLooseRank = nextRank++;
            rank = oldLooseRank;
        }
        if (matchOfOld[i] != kNone) continue;
        ranked.push_back(
            {rank,
             {DictChange::Type::Removed, item.entry->Kind, item.entry, nullptr,
              tableOf(oldItems, item), item.occurrence, tableOccurrence(oldItems, item)}});
    }

    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<DictChange> changes;
    changes.reserve(ranked.size());
    for (auto& [rank, change] : ranked) changes.push_back(change);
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
                AppendShown(Lowered(RawField(*c.oldEntry, name)), out);
                out += " → ";
                AppendShown(Lowered(RawField(*c.newEntry, name)), out);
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
            for (const char* name : DifferingFields(*c.oldEntry, *c.newEntry)) {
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
