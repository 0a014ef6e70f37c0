#include "view/width_counts.h"

#include <algorithm>

namespace orvalen {

std::size_t WidthCounts::Slot(int width) {
    return static_cast<std::size_t>(std::clamp(width, 0, kMaxWidth));
}

void WidthCounts::Clear() {
    counts_.clear();
    total_ = 0;
    widest_ = 0;
}

void WidthCounts::Add(int width) {
    const std::size_t slot = Slot(width);
    if (slot >= counts_.size()) counts_.resize(slot + 1);
    ++counts_[slot];
    ++total_;
    widest_ = std::max(widest_, static_cast<int>(slot));
}

void WidthCounts::Remove(int width) {
    const std::size_t slot = Slot(width);
    if (slot >= counts_.size() || counts_[slot] == 0) return;
    --counts_[slot];
    --total_;
    // The widest gone: the next one down (each step down is paid for by an Add).
    while (widest_ > 0 && counts_[static_cast<std::size_t>(widest_)] == 0) --widest_;
}

}  // namespace orvalen
