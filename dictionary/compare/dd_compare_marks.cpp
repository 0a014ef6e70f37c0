#include "compare/dd_compare_marks.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <utility>

#include "base/free_memory.h"
#include "base/in_parallel.h"

namespace orvalen {

namespace {

std::uint8_t OwnMark(DictChange::Type type) {
    switch (type) {
        case DictChange::Type::Added:
            return ComparisonMarks::kAdded;
        case DictChange::Type::Changed:
            return ComparisonMarks::kChanged;
        case DictChange::Type::Renumbered:
            return ComparisonMarks::kRenumbered;
        case DictChange::Type::Removed:
            break;
    }
    return ComparisonMarks::kNone;
}

}  // namespace

void ComparisonMarks::Clear() noexcept {
    shown_ = nullptr;
    other_ = nullptr;
    FreeMemory(changes_, marks_, changeOf_, removed_, stops_, stopRank_, rank_);
    base_ = 0;
    FreeMemory(ghosts_, lists_, listOf_);
}

// Where the removed members of tables go: for each removed entry that hung on a table (by
// change, in order), the shown tables of that table's name in tree order.
struct ComparisonMarks::TablesOfRemoved {
    std::unordered_map<std::string, std::vector<NodeId>> byName;
    std::vector<std::pair<std::uint32_t, const std::vector<NodeId>*>> ofChange;
};

void ComparisonMarks::Mark(const DictTree& shown, const DictTree& other,
                           std::vector<DictChange> changes) {
    Clear();
    shown_ = &shown;
    other_ = &other;
    changes_ = std::move(changes);
    base_ = static_cast<NodeId>(shown.NodeCount());
    marks_.assign(shown.NodeCount(), kNone);
    changeOf_.reserve(changes_.size());
    MarkChanges(FindTablesOfRemoved());
    PlaceGhosts();

    rank_.assign(marks_.size(), 0);
    std::uint32_t position = 0;
    ForEachShownInTreeOrder(shown, Ghosts(), [&](NodeId node) {
        rank_[node] = position++;
        if ((marks_[node] & (kOwnMask | kRemoved)) != 0) {
            stops_.push_back(node);
            stopRank_.push_back(rank_[node]);
        }
    });
}

ComparisonMarks::TablesOfRemoved ComparisonMarks::FindTablesOfRemoved() const {
    // A removed member hangs where its table stands in the shown tree, found by the table's
    // name and its occurrence among the tables of that name: only the names of such tables are
    // gathered, by one walk over the shown tree's tables, which holds no table in another.
    TablesOfRemoved found;
    for (std::uint32_t i = 0; i < changes_.size(); ++i) {
        const DictChange& change = changes_[i];
        if (change.type != DictChange::Type::Removed || change.oldNode == kNoNode) continue;
        const NodeId otherParent = other_->Parent(change.oldNode);
        if (otherParent == kNoNode || !other_->HasEntry(otherParent) ||
            other_->EntryKind(otherParent) != dkTable)
            continue;
        found.ofChange.emplace_back(
            i, &found.byName.try_emplace(ChangeName(*other_->Entry(otherParent))).first->second);
    }
    if (found.byName.empty()) return found;
    const DictTree& shown = *shown_;
    std::vector<NodeId> tables;  // in tree order
    ForEachInTreeOrder(shown, [&](NodeId node) {
        if (!shown.HasEntry(node) || shown.EntryKind(node) != dkTable) return true;
        tables.push_back(node);
        return false;
    });
    // Their names read on a few threads: one table's line is far from the next one's.
    std::vector<std::vector<NodeId>*> named(tables.size(), nullptr);
    const std::size_t workers = ParallelWorkers();
    InParallel(workers, [&](std::size_t w) {
        std::string name;
        for (std::size_t k = tables.size() * w / workers; k < tables.size() * (w + 1) / workers;
             ++k) {
            name = TrimControls(shown.Entry(tables[k])->Raw(TDDField::Name));
            for (char& c : name) c = LowerAscii(c);
            const auto table = found.byName.find(name);
            if (table != found.byName.end()) named[k] = &table->second;
        }
    });
    for (std::size_t k = 0; k < tables.size(); ++k)
        if (named[k] != nullptr) named[k]->push_back(tables[k]);
    return found;
}

void ComparisonMarks::MarkChanges(const TablesOfRemoved& tablesOfRemoved) {
    const auto holds = [&](NodeId node) {
        for (NodeId n = shown_->Parent(node); n != kNoNode; n = shown_->Parent(n)) {
            if ((marks_[n] & kHoldsChanges) != 0) break;
            marks_[n] |= kHoldsChanges;
        }
    };
    auto fromTable = tablesOfRemoved.ofChange.begin();
    for (std::uint32_t i = 0; i < changes_.size(); ++i) {
        const DictChange& change = changes_[i];
        if (change.type != DictChange::Type::Removed) {
            if (change.newNode == kNoNode || change.newNode >= marks_.size()) continue;
            marks_[change.newNode] = static_cast<std::uint8_t>(
                (marks_[change.newNode] & ~kOwnMask) | OwnMark(change.type));
            changeOf_.emplace(change.newNode, i);
            holds(change.newNode);
            continue;
        }
        NodeId place = kNoNode;
        if (fromTable != tablesOfRemoved.ofChange.end() && fromTable->first == i) {
            const std::vector<NodeId>& tables = *(fromTable++)->second;
            if (change.tableOccurrence >= 1 && change.tableOccurrence <= tables.size())
                place = tables[change.tableOccurrence - 1];
        } else if (change.oldNode != kNoNode) {
            const NodeId otherParent = other_->Parent(change.oldNode);
            if (otherParent != kNoNode) place = Counterpart(otherParent);
        }
        removed_.push_back({&change, place});
        if (place == kNoNode) continue;
        // The place holds the change as its parents do; its ghost is the stop.
        marks_[place] |= kLostEntries | kHoldsChanges;
        holds(place);
    }
}

namespace {

// What a member is matched by among its siblings, hashed: its kind and name (trimmed, Latin
// capitals lowered, as names are matched), or a caption alone. A collision only places a ghost
// beside another sibling.
std::uint64_t SiblingKey(const DictTree& tree, NodeId node) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    const auto add = [&hash](unsigned char byte) { hash = (hash ^ byte) * 0x100000001b3ULL; };
    const auto entry = tree.Entry(node);
    if (entry) {
        add(static_cast<unsigned char>(entry->Kind));
        for (const char c :
             TrimmedValue(*entry, entry->Kind == dkHeader ? TDDField::DictVersion : TDDField::Name))
            add(static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
        return hash;
    }
    add(0xFF);
    for (const char c : tree.Caption(node)) add(static_cast<unsigned char>(c));
    return hash;
}

}  // namespace

// What placing the ghosts looks up: the ghost of each node of the other tree that has one, and
// the shown node of each member on both sides that changed.
struct ComparisonMarks::Placing {
    std::unordered_map<NodeId, NodeId> ghostByOther;
    std::unordered_map<NodeId, NodeId> shownOf;
};

// The keys of a tree's children of a few parents, each with its rows, by key and then row: a few
// flat lists instead of a list for every name; a parent's made when first asked for.
class ComparisonMarks::SiblingKeys {
  public:
    struct Keyed {
        std::uint64_t key;
        std::uint32_t row;
        NodeId node;
        bool operator<(const Keyed& other) const {
            return key != other.key ? key < other.key : row < other.row;
        }
    };
    using Range = std::pair<std::vector<Keyed>::const_iterator, std::vector<Keyed>::const_iterator>;

    explicit SiblingKeys(const DictTree& tree) : tree_(tree) {}

    const std::vector<Keyed>& Of(NodeId parent) {
        const auto keyed = std::find_if(lists_.begin(), lists_.end(),
                                        [&](const auto& k) { return k.first == parent; });
        if (keyed != lists_.end()) return keyed->second;
        std::vector<Keyed>& keys = lists_.emplace_back(parent, std::vector<Keyed>()).second;
        tree_.ForEachChild(parent, [&](NodeId child) {
            keys.push_back(
                {SiblingKey(tree_, child), static_cast<std::uint32_t>(keys.size()), child});
        });
        std::sort(keys.begin(), keys.end());
        return keys;
    }
    static Range WithKey(const std::vector<Keyed>& keys, std::uint64_t key) {
        return std::equal_range(keys.begin(), keys.end(), Keyed{key, 0, kNoNode},
                                [](const Keyed& x, const Keyed& y) { return x.key < y.key; });
    }

  private:
    const DictTree& tree_;
    std::vector<std::pair<NodeId, std::vector<Keyed>>> lists_;
};

void ComparisonMarks::PlaceGhosts() {
    MakeGhosts();
    if (ghosts_.empty()) return;
    marks_.resize(base_ + ghosts_.size(), kRemoved);
    Placing placing;
    for (std::size_t g = 0; g < ghosts_.size(); ++g)
        placing.ghostByOther.emplace(ghosts_[g].other, base_ + static_cast<NodeId>(g));
    for (const DictChange& change : changes_)
        if (change.oldNode != kNoNode && change.newNode != kNoNode)
            placing.shownOf.emplace(change.oldNode, change.newNode);

    std::unordered_map<NodeId, std::vector<NodeId>> byParent;  // the ghosts, in their order
    for (std::size_t g = 0; g < ghosts_.size(); ++g)
        byParent[ghosts_[g].parent].push_back(base_ + static_cast<NodeId>(g));
    // The anchors of the ghosts of each parent, the parents shared out among threads and taken
    // in turn (a group of thousands of tables takes longer than many a table): finding a
    // neighbour by name reads the entries of its siblings on both sides.
    const std::vector<std::pair<NodeId, std::vector<NodeId>>> parents(byParent.begin(),
                                                                      byParent.end());
    std::vector<std::vector<NodeId>> anchors(parents.size());
    const std::size_t workers = std::min(ParallelWorkers(), parents.size());
    std::atomic<std::size_t> nextParent{0};
    InParallel(workers, [&](std::size_t) {
        for (std::size_t at = nextParent++; at < parents.size(); at = nextParent++) {
            SiblingKeys shownKeys(*shown_);
            SiblingKeys otherKeys(*other_);
            for (const NodeId ghost : parents[at].second)
                anchors[at].push_back(
                    AnchorOf(ghost, parents[at].first, placing, shownKeys, otherKeys));
        }
    });
    for (std::size_t p = 0; p < parents.size(); ++p)
        ListChildren(parents[p].first, parents[p].second, anchors[p]);
}

void ComparisonMarks::MakeGhosts() {
    // The ghost of each removed entry with a place, and of each member of a removed table
    // whose ghost has one; parents get theirs first.
    std::unordered_map<NodeId, std::size_t> removedAt;  // by node of the other tree
    for (std::size_t i = 0; i < removed_.size(); ++i)
        if (removed_[i].change->oldNode != kNoNode)
            removedAt.emplace(removed_[i].change->oldNode, i);
    const auto removedParent = [&](std::size_t at) {
        const auto found = removedAt.find(other_->Parent(removed_[at].change->oldNode));
        return found == removedAt.end() ? removed_.size() : found->second;
    };
    std::vector<NodeId> ghostOf(removed_.size(), kNoNode);
    std::vector<std::uint8_t> resolved(removed_.size(), 0);
    std::vector<std::size_t> chain;  // an entry, then its removed ancestors
    for (std::size_t i = 0; i < removed_.size(); ++i) {
        if (removed_[i].change->oldNode == kNoNode) continue;
        chain.assign(1, i);
        while (resolved[chain.back()] == 0 && removed_[chain.back()].place == kNoNode) {
            const std::size_t parent = removedParent(chain.back());
            if (parent == removed_.size()) break;
            chain.push_back(parent);
        }
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            const std::size_t at = *it;
            if (resolved[at] != 0) continue;
            resolved[at] = 1;
            NodeId parent = removed_[at].place;
            if (parent == kNoNode) {
                const std::size_t removedAbove = removedParent(at);
                if (removedAbove != removed_.size()) parent = ghostOf[removedAbove];
            }
            if (parent == kNoNode) continue;
            ghostOf[at] = base_ + static_cast<NodeId>(ghosts_.size());
            ghosts_.push_back({removed_[at].change->oldNode, parent, 0, kNoList});
            changeOf_.emplace(ghostOf[at],
                              static_cast<std::uint32_t>(removed_[at].change - changes_.data()));
        }
    }
}

NodeId ComparisonMarks::AnchorOf(NodeId ghost, NodeId parent, const Placing& placing,
                                 SiblingKeys& shownKeys, SiblingKeys& otherKeys) const {
    // A ghost goes after the node it followed in the other tree: a ghost, or a node of the
    // shown tree found by the change that matched them or else by kind, name and occurrence.
    const NodeId other = ghosts_[ghost - base_].other;
    const NodeId otherParent = other_->Parent(other);
    const std::size_t row = other_->Row(other);
    if (row == 0) return kFirstAnchor;
    const NodeId before = other_->Child(otherParent, row - 1);
    if (const auto ghostBefore = placing.ghostByOther.find(before);
        ghostBefore != placing.ghostByOther.end())
        return ghosts_[ghostBefore->second - base_].parent == parent ? ghostBefore->second
                                                                     : kLastAnchor;
    if (const auto changed = placing.shownOf.find(before); changed != placing.shownOf.end())
        return shown_->Parent(changed->second) == parent ? changed->second : kLastAnchor;
    if (IsGhost(parent)) return kLastAnchor;
    // The same occurrence of the key among the siblings on both sides.
    const std::uint64_t key = SiblingKey(*other_, before);
    const SiblingKeys::Range rows = SiblingKeys::WithKey(otherKeys.Of(otherParent), key);
    const auto occurrence = static_cast<std::size_t>(
        std::lower_bound(rows.first, rows.second,
                         SiblingKeys::Keyed{key, static_cast<std::uint32_t>(row - 1), kNoNode}) -
        rows.first);
    const SiblingKeys::Range found = SiblingKeys::WithKey(shownKeys.Of(parent), key);
    if (occurrence < static_cast<std::size_t>(found.second - found.first))
        return found.first[static_cast<std::ptrdiff_t>(occurrence)].node;
    return kLastAnchor;
}

void ComparisonMarks::ListChildren(NodeId parent, const std::vector<NodeId>& ghosts,
                                   const std::vector<NodeId>& anchors) {
    std::unordered_map<NodeId, std::vector<NodeId>> after;  // anchor -> ghosts after it
    for (std::size_t g = 0; g < ghosts.size(); ++g) after[anchors[g]].push_back(ghosts[g]);

    // The list: what comes first, then each child followed by what goes after it, then the
    // rest; a ghost's followers come right after it.
    std::vector<NodeId> list;
    std::vector<NodeId> stack;
    const auto emit = [&](NodeId anchor) {
        const auto push = [&](NodeId at) {
            const auto found = after.find(at);
            if (found != after.end())
                stack.insert(stack.end(), found->second.rbegin(), found->second.rend());
        };
        push(anchor);
        while (!stack.empty()) {
            const NodeId ghost = stack.back();
            stack.pop_back();
            ghosts_[ghost - base_].row = static_cast<std::uint32_t>(list.size());
            list.push_back(ghost);
            push(ghost);
        }
    };
    std::vector<std::uint32_t> shownRows;  // by row in the shown tree: the row in list
    emit(kFirstAnchor);
    if (!IsGhost(parent)) {
        const std::size_t children = shown_->ChildCount(parent);
        list.reserve(children + ghosts.size());
        shownRows.reserve(children);
        shown_->ForEachChild(parent, [&](NodeId child) {
            shownRows.push_back(static_cast<std::uint32_t>(list.size()));
            list.push_back(child);
            emit(child);
        });
    }
    emit(kLastAnchor);
    const auto index = static_cast<std::uint32_t>(lists_.size());
    lists_.push_back({std::move(list), std::move(shownRows)});
    if (IsGhost(parent)) {
        ghosts_[parent - base_].list = index;
        marks_[parent] |= kHoldsChanges;
    } else {
        listOf_.emplace(parent, index);
    }
}

const std::vector<NodeId>* ComparisonMarks::ChildList(NodeId node) const {
    if (IsGhost(node)) {
        const std::uint32_t list = ghosts_[node - base_].list;
        return list == kNoList ? nullptr : &lists_[list].nodes;
    }
    if (node == kNoNode || node >= base_ || (marks_[node] & kLostEntries) == 0) return nullptr;
    const auto found = listOf_.find(node);
    return found == listOf_.end() ? nullptr : &lists_[found->second].nodes;
}

std::size_t ComparisonMarks::ChildCount(NodeId node) const {
    if (const std::vector<NodeId>* list = ChildList(node)) return list->size();
    return IsGhost(node) ? 0 : shown_->ChildCount(node);
}

NodeId ComparisonMarks::Child(NodeId node, std::size_t row) const {
    if (const std::vector<NodeId>* list = ChildList(node))
        return row < list->size() ? (*list)[row] : kNoNode;
    return IsGhost(node) ? kNoNode : shown_->Child(node, row);
}

NodeId ComparisonMarks::Parent(NodeId node) const {
    return IsGhost(node) ? ghosts_[node - base_].parent : shown_->Parent(node);
}

std::size_t ComparisonMarks::Row(NodeId node) const {
    if (IsGhost(node)) return ghosts_[node - base_].row;
    const NodeId parent = shown_->Parent(node);
    const std::size_t row = shown_->Row(node);
    if (parent != kNoNode && (marks_[parent] & kLostEntries) != 0) {
        const auto found = listOf_.find(parent);
        if (found != listOf_.end()) return lists_[found->second].shownRows[row];
    }
    return row;
}

NodeId ComparisonMarks::ShownAncestor(NodeId node) const {
    while (IsGhost(node)) node = ghosts_[node - base_].parent;
    return node;
}

NodeId ComparisonMarks::Counterpart(NodeId otherNode) const {
    // A node of the tree's frame (a group): the node of the same caption at the same rows.
    std::vector<NodeId> path;
    for (NodeId n = otherNode; n != kNoNode; n = other_->Parent(n)) path.push_back(n);
    NodeId at = kNoNode;
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        const NodeId next = shown_->Child(at, other_->Row(*it));
        if (next == kNoNode || shown_->Caption(next) != other_->Caption(*it)) return kNoNode;
        at = next;
    }
    return at;
}

const DictChange* ComparisonMarks::ChangeOf(NodeId node) const {
    if (!Active()) return nullptr;
    const auto found = changeOf_.find(node);
    return found == changeOf_.end() ? nullptr : &changes_[found->second];
}

NodeId ComparisonMarks::Step(NodeId from, int step) const {
    if (!Active() || stops_.empty()) return kNoNode;
    if (from == kNoNode || from >= rank_.size()) return step > 0 ? stops_.front() : stops_.back();
    const std::uint32_t rank = rank_[from];
    if (step > 0) {
        const auto next = std::upper_bound(stopRank_.begin(), stopRank_.end(), rank);
        return next == stopRank_.end() ? stops_.front() : stops_[next - stopRank_.begin()];
    }
    const auto before = std::lower_bound(stopRank_.begin(), stopRank_.end(), rank);
    return before == stopRank_.begin() ? stops_.back() : stops_[before - stopRank_.begin() - 1];
}

}  // namespace orvalen
