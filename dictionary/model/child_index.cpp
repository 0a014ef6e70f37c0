#include "model/child_index.h"

#include <algorithm>
#include <utility>

#include "base/free_memory.h"

namespace orvalen {

void ChildIndex::Reset() {
    Release();
    listed_.assign(1, true);
    hasRun_.assign(1, false);
    listParents_.assign(1, 0);
    listStart_.assign(2, 0);
}

void ChildIndex::Release() noexcept {
    FreeMemory(listed_, hasRun_, runs_, listParents_, listStart_, listOrder_, listRows_);
}

ChildIndex::Children ChildIndex::Listed(std::uint32_t slot) const {
    const auto i = static_cast<std::size_t>(
        std::lower_bound(listParents_.begin(), listParents_.end(), slot) - listParents_.begin());
    return {listStart_[i], listStart_[i + 1], true};
}

ChildIndex::Children ChildIndex::Run(std::uint32_t slot, std::size_t& hint) const {
    if (hint >= runs_.size() || runs_[hint].parent != slot) {
        // Galloping from the hint when the run lies ahead: the next table of a group follows
        // the tables of the other groups between them in the file.
        auto from = runs_.begin();
        auto to = runs_.end();
        if (hint < runs_.size() && runs_[hint].parent < slot) {
            std::size_t step = 1;
            std::size_t at = hint;
            while (at + step < runs_.size() && runs_[at + step].parent < slot) {
                at += step;
                step *= 2;
            }
            from = runs_.begin() + static_cast<std::ptrdiff_t>(at);
            to = runs_.begin() + static_cast<std::ptrdiff_t>(std::min(at + step + 1, runs_.size()));
        }
        hint = static_cast<std::size_t>(
            std::lower_bound(from, to, slot,
                             [](const RunOf& r, std::uint32_t s) { return r.parent < s; }) -
            runs_.begin());
    }
    return {slot + 1, runs_[hint++].end, false};
}

std::size_t ChildIndex::Row(std::uint32_t slot, std::uint32_t parent) const {
    if (slot == 0 || slot >= listed_.size()) return 0;
    if (!listed_[parent]) return slot - parent - 1;
    const auto found =
        std::lower_bound(listRows_.begin(), listRows_.end(), slot,
                         [](const ListedRow& r, std::uint32_t s) { return r.slot < s; });
    return found->row;
}

std::size_t ChildIndex::MemoryBytes() const {
    return (listed_.capacity() + hasRun_.capacity()) / 8 + runs_.capacity() * sizeof(RunOf) +
           (listParents_.capacity() + listStart_.capacity() + listOrder_.capacity()) *
               sizeof(std::uint32_t) +
           listRows_.capacity() * sizeof(ListedRow);
}

void ChildIndex::Builder::List(std::uint32_t parent) {
    listed_[parent] = true;
    listParents_.push_back(parent);
    if (!hasRun_[parent]) return;
    hasRun_[parent] = false;
    const auto run = std::lower_bound(runs_.begin(), runs_.end(), parent,
                                      [](const RunOf& r, std::uint32_t p) { return r.parent < p; });
    for (std::uint32_t child = parent + 1; child < run->end; ++child)
        fromRuns_.push_back({child, parent});
    run->end = 0;  // no longer a run
}

void ChildIndex::Builder::MergeRuns() {
    runs_.erase(
        std::remove_if(runs_.begin(), runs_.end(), [](const RunOf& r) { return r.end == 0; }),
        runs_.end());
    if (fromRuns_.empty()) return;
    const auto bySlot = [](const ListedRow& a, const ListedRow& b) { return a.slot < b.slot; };
    std::sort(fromRuns_.begin(), fromRuns_.end(), bySlot);
    std::vector<ListedRow> merged(listRows_.size() + fromRuns_.size());
    std::merge(listRows_.begin(), listRows_.end(), fromRuns_.begin(), fromRuns_.end(),
               merged.begin(), bySlot);
    listRows_.swap(merged);
}

void ChildIndex::Builder::Order(ChildIndex& index) {
    std::sort(listParents_.begin(), listParents_.end());
    std::vector<std::uint32_t> listStart(listParents_.size() + 1, 0);
    for (ListedRow& child : listRows_) {
        child.row = static_cast<std::uint32_t>(
            std::lower_bound(listParents_.begin(), listParents_.end(), child.row) -
            listParents_.begin());
        ++listStart[child.row + 1];
    }
    runs_.shrink_to_fit();
    listRows_.shrink_to_fit();
    for (std::size_t i = 0; i + 1 < listStart.size(); ++i) listStart[i + 1] += listStart[i];
    std::vector<std::uint32_t> listOrder(listRows_.size());
    std::vector<std::uint32_t> next(listStart.begin(), listStart.end() - 1);
    const auto place = [&](ListedRow& child) {
        const std::uint32_t parent = child.row;
        const std::uint32_t at = next[parent]++;
        listOrder[at] = child.slot;
        child.row = at - listStart[parent];
    };
    const auto addedFirst = [&](const ListedRow& child) {
        return std::binary_search(addedFirst_.begin(), addedFirst_.end(), child.slot);
    };
    for (auto child = listRows_.rbegin(); child != listRows_.rend(); ++child)
        if (addedFirst(*child)) place(*child);
    for (ListedRow& child : listRows_)
        if (!addedFirst(child)) place(child);
    index.listStart_.swap(listStart);
    index.listOrder_.swap(listOrder);
}

ChildIndex ChildIndex::Builder::Finish() {
    MergeRuns();
    ChildIndex index;
    Order(index);
    index.listed_.swap(listed_);
    index.hasRun_.swap(hasRun_);
    index.runs_.swap(runs_);
    index.listParents_.swap(listParents_);
    index.listRows_.swap(listRows_);
    return index;
}

}  // namespace orvalen
