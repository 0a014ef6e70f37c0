#include "dd_compare_marks.h"

#include <algorithm>
#include <string>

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
    decltype(changes_)().swap(changes_);
    decltype(marks_)().swap(marks_);
    decltype(changeOf_)().swap(changeOf_);
    decltype(removed_)().swap(removed_);
    decltype(stops_)().swap(stops_);
    decltype(stopRank_)().swap(stopRank_);
    decltype(rank_)().swap(rank_);
}

void ComparisonMarks::Mark(const DictTree& shown, const DictTree& other,
                           std::vector<DictChange> changes) {
    Clear();
    shown_ = &shown;
    other_ = &other;
    changes_ = std::move(changes);
    marks_.assign(shown.NodeCount(), kNone);
    changeOf_.reserve(changes_.size());

    // A removed member hangs where its table stands in the shown tree, found by the table's
    // name and its occurrence among the tables of that name.
    std::unordered_map<std::string, std::vector<NodeId>> tablesByName;
    const bool anyRemoved = std::any_of(changes_.begin(), changes_.end(), [](const DictChange& c) {
        return c.type == DictChange::Type::Removed;
    });
    if (anyRemoved)
        ForEachInTreeOrder(shown, [&](NodeId node) {
            const TDDEntry* entry = shown.Entry(node);
            if (entry != nullptr && entry->Kind == dkTable)
                tablesByName[ChangeName(*entry)].push_back(node);
        });

    const auto holds = [&](NodeId node) {
        for (NodeId n = shown.Parent(node); n != kNoNode; n = shown.Parent(n)) {
            if ((marks_[n] & kHoldsChanges) != 0) break;
            marks_[n] |= kHoldsChanges;
        }
    };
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
        if (change.oldNode != kNoNode) {
            const NodeId otherParent = other.Parent(change.oldNode);
            const TDDEntry* parentEntry =
                otherParent == kNoNode ? nullptr : other.Entry(otherParent);
            if (parentEntry != nullptr && parentEntry->Kind == dkTable) {
                const auto found = tablesByName.find(ChangeName(*parentEntry));
                if (found != tablesByName.end() && change.tableOccurrence >= 1 &&
                    change.tableOccurrence <= found->second.size())
                    place = found->second[change.tableOccurrence - 1];
            } else if (otherParent != kNoNode) {
                place = Counterpart(otherParent);
            }
        }
        removed_.push_back({&change, place});
        if (place == kNoNode) continue;
        // The place itself is a stop, and holds the change as its parents do.
        marks_[place] |= kLostEntries | kHoldsChanges;
        holds(place);
    }

    rank_.assign(shown.NodeCount(), 0);
    std::uint32_t position = 0;
    ForEachInTreeOrder(shown, [&](NodeId node) {
        rank_[node] = position++;
        if ((marks_[node] & (kOwnMask | kLostEntries)) != 0) {
            stops_.push_back(node);
            stopRank_.push_back(rank_[node]);
        }
    });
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
