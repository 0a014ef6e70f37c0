#pragma once
// Append-only storage in fixed blocks: no element ever moves, so growth copies nothing and
// never holds two copies of the data at once. Blocks of a huge page or more are mapped on their
// own (ByteBlock), so that filling a million elements takes a few page faults, not thousands.

#include <algorithm>
#include <cstddef>
#include <new>
#include <type_traits>
#include <vector>

#include "base/byte_block.h"

namespace orvalen {

template <typename T, std::size_t kBlockBits = 14>
class ChunkedVector {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                  "elements live in raw blocks of bytes");

  public:
    static constexpr std::size_t kBlock = std::size_t{1} << kBlockBits;

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    T& operator[](std::size_t i) { return At(i >> kBlockBits)[i & (kBlock - 1)]; }
    const T& operator[](std::size_t i) const { return At(i >> kBlockBits)[i & (kBlock - 1)]; }

    std::size_t push_back(const T& value) {
        if ((size_ & (kBlock - 1)) == 0 && (size_ >> kBlockBits) == blocks_.size()) AddBlock();
        new (Room(size_ >> kBlockBits) + (size_ & (kBlock - 1))) T(value);
        return size_++;
    }

    // n elements more, written in place by fill(at, count, done): count elements at at, the
    // done before them already written; a stretch at a time, each within one block.
    template <typename Fill>
    void Append(std::size_t n, Fill&& fill) {
        std::size_t done = 0;
        while (done < n) {
            if ((size_ & (kBlock - 1)) == 0 && (size_ >> kBlockBits) == blocks_.size()) AddBlock();
            const std::size_t room = kBlock - (size_ & (kBlock - 1));
            const std::size_t count = std::min(room, n - done);
            fill(Room(size_ >> kBlockBits) + (size_ & (kBlock - 1)), count, done);
            size_ += count;
            done += count;
        }
    }

    void clear() {
        blocks_.clear();
        size_ = 0;
    }

    std::size_t MemoryBytes() const { return blocks_.size() * kBlock * sizeof(T); }

  private:
    void AddBlock() { blocks_.push_back(ByteBlock::Allocate(kBlock * sizeof(T))); }
    T* At(std::size_t block) const {
        return std::launder(reinterpret_cast<T*>(blocks_[block].get()));
    }
    T* Room(std::size_t block) const { return reinterpret_cast<T*>(blocks_[block].get()); }

    std::vector<ByteBlock> blocks_;
    std::size_t size_ = 0;
};

}  // namespace orvalen
