#pragma once
// How many rows a view shows at each width, so that the widest is known as rows come and go,
// without measuring every row again on each change (a tree of a million rows stays quick).

#include <cstddef>
#include <vector>

namespace orvalen {

class WidthCounts {
  public:
    // Widths are counted up to this many pixels; a wider row counts as this wide.
    static constexpr int kMaxWidth = 1 << 16;

    void Clear();
    void Add(int width);
    // A width that was added before.
    void Remove(int width);
    int Widest() const { return widest_; }  // 0 when no row is counted
    std::size_t Count() const { return total_; }

  private:
    static std::size_t Slot(int width);
    std::vector<std::size_t> counts_;  // by width
    std::size_t total_ = 0;
    int widest_ = 0;
};

}  // namespace orvalen
