#pragma once
// Append-only storage in fixed blocks: no element ever moves, so growth copies nothing and
// never holds two copies of the data at once.

#include <cstddef>
#include <memory>
#include <vector>

namespace orvalen {

template <typename T, std::size_t kBlockBits = 14>
class ChunkedVector {
  public:
    static constexpr std::size_t kBlock = std::size_t{1} << kBlockBits;

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    T& operator[](std::size_t i) { return blocks_[i >> kBlockBits][i & (kBlock - 1)]; }
    const T& operator[](std::size_t i) const { return blocks_[i >> kBlockBits][i & (kBlock - 1)]; }

    std::size_t push_back(const T& value) {
        if ((size_ & (kBlock - 1)) == 0 && (size_ >> kBlockBits) == blocks_.size())
            blocks_.push_back(std::make_unique_for_overwrite<T[]>(kBlock));
        blocks_[size_ >> kBlockBits][size_ & (kBlock - 1)] = value;
        return size_++;
    }

    void clear() {
        blocks_.clear();
        size_ = 0;
    }

    std::size_t MemoryBytes() const { return blocks_.size() * kBlock * sizeof(T); }

  private:
    std::vector<std::unique_ptr<T[]>> blocks_;
    std::size_t size_ = 0;
};

}  // namespace orvalen
