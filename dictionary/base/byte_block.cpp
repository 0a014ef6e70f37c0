#include "base/byte_block.h"

#include <cerrno>
#include <cstdint>
#include <new>

#ifndef _WIN32
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace orvalen {

ByteBlock ByteBlock::Allocate(std::size_t size) {
    ByteBlock block;
#if !defined(_WIN32) && defined(MADV_HUGEPAGE)
    constexpr std::size_t kHugePage = std::size_t{2} << 20;
    // Below a huge page the mapping would only add a system call to the heap's cheaper memory.
    if (size >= kHugePage) {
        // One huge page more than asked, so that the block can start on a huge page's edge.
        const std::size_t mapped = (size + 2 * kHugePage - 1) / kHugePage * kHugePage;
        void* mapping =
            ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapping != MAP_FAILED) {
            const auto start = reinterpret_cast<std::uintptr_t>(mapping);
            const std::uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
            char* data = static_cast<char*>(mapping) + (aligned - start);
            // Advice only: where huge pages are off, the block is as good as the heap's.
            ::madvise(data, size, MADV_HUGEPAGE);
            block.data_ = data;
            block.mapping_ = mapping;
            block.mappingSize_ = mapped;
            return block;
        }
    }
#endif
    block.data_ = new char[size];
    return block;
}

void ByteBlock::Populate([[maybe_unused]] char* from, [[maybe_unused]] std::size_t length) const {
#if !defined(_WIN32) && defined(MADV_POPULATE_WRITE)
    if (mapping_ == nullptr || length == 0) return;
    // madvise wants the start on a page's edge.
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    char* const start = from - reinterpret_cast<std::uintptr_t>(from) % page;
    const std::size_t span = static_cast<std::size_t>(from - start) + length;
    // Without the memory, a fault in the read would end the process: refused here instead. A
    // system that does not know the request faults the pages in the read as before.
    if (::madvise(start, span, MADV_POPULATE_WRITE) != 0 && errno == ENOMEM) throw std::bad_alloc();
#endif
}

ByteBlock ByteBlock::Map(std::size_t size) {
    ByteBlock block;
#ifndef _WIN32
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t mapped = (size + page - 1) / page * page;
    void* mapping =
        ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) throw std::bad_alloc();
    block.data_ = static_cast<char*>(mapping);
    block.mapping_ = mapping;
    block.mappingSize_ = mapped;
#else
    block.data_ = new char[size];
#endif
    return block;
}

void ByteBlock::Release() noexcept {
#ifndef _WIN32
    if (mapping_ != nullptr) {
        ::munmap(mapping_, mappingSize_);
        mapping_ = nullptr;
        mappingSize_ = 0;
        data_ = nullptr;
        return;
    }
#endif
    delete[] data_;
    data_ = nullptr;
}

}  // namespace orvalen
