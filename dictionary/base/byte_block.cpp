#include "base/byte_block.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>

#ifndef _WIN32
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <array>
#include <atomic>
#include <mutex>

namespace orvalen {

#ifndef _WIN32
namespace {

// The mapped files: a read of a page that its file no longer holds raises SIGBUS, which would
// end the process. The handler puts zeros there instead and marks the mapping cut, so that the
// reader reports the file cut short and the window never dies of another program's truncation.
struct Guarded {
    std::atomic<char*> begin{nullptr};
    std::atomic<std::size_t> size{0};
    std::atomic<bool> cut{false};
};
constexpr int kGuarded = 64;
std::array<Guarded, kGuarded> g_guarded;
std::mutex g_guardedMutex;  // for taking and giving back places; the handler takes none
struct sigaction g_previous {};
std::size_t g_page = 4096;

void OnSigbus(int signal, siginfo_t* info, void* context) {
    auto* const at = static_cast<char*>(info->si_addr);
    for (Guarded& g : g_guarded) {
        char* const begin = g.begin.load();
        const std::size_t size = g.size.load();
        if (begin == nullptr || at < begin || at >= begin + size) continue;
        char* const page = at - reinterpret_cast<std::uintptr_t>(at) % g_page;
        const std::size_t rest = static_cast<std::size_t>(begin + size - page);
        // Zeros from the page on, in place of what the file no longer has; the read is retried.
        if (::mmap(page, rest, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) !=
            MAP_FAILED) {
            g.cut = true;
            return;
        }
        break;
    }
    // Not a mapped file's: as it would have been without this handler.
    if ((g_previous.sa_flags & SA_SIGINFO) != 0 && g_previous.sa_sigaction != nullptr) {
        g_previous.sa_sigaction(signal, info, context);
        return;
    }
    if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN &&
        (g_previous.sa_flags & SA_SIGINFO) == 0) {
        g_previous.sa_handler(signal);
        return;
    }
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

void InstallGuard() {
    static std::once_flag once;
    std::call_once(once, [] {
        g_page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        struct sigaction action {};
        action.sa_sigaction = OnSigbus;
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGBUS, &action, &g_previous);
    });
}

}  // namespace
#endif

ByteBlock ByteBlock::MapFile([[maybe_unused]] int fd, [[maybe_unused]] std::size_t size) {
    ByteBlock block;
#ifndef _WIN32
    if (size == 0) return block;
    InstallGuard();
    int place = -1;
    {
        const std::lock_guard lock(g_guardedMutex);
        for (int k = 0; k < kGuarded && place < 0; ++k)
            if (g_guarded[k].begin.load() == nullptr && g_guarded[k].size.load() == 0) place = k;
        if (place < 0) return block;  // more files mapped than guarded: read instead
        g_guarded[place].size = 1;    // taken
    }
    void* mapping = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapping == MAP_FAILED) {
        const std::lock_guard lock(g_guardedMutex);
        g_guarded[place].size = 0;
        return block;
    }
    Guarded& g = g_guarded[place];
    g.cut = false;
    g.size = size;
    g.begin = static_cast<char*>(mapping);
    block.data_ = static_cast<char*>(mapping);
    block.mapping_ = mapping;
    block.mappingSize_ = size;
    block.guard_ = place;
#endif
    return block;
}

bool ByteBlock::PopulateRead([[maybe_unused]] std::size_t from,
                             [[maybe_unused]] std::size_t length) const {
#if !defined(_WIN32) && defined(MADV_POPULATE_READ)
    if (guard_ < 0 || length == 0) return true;
    const std::size_t start = from - from % g_page;
    // EFAULT: a page past the file's end now. Older systems fault the pages in the scan.
    if (::madvise(data_ + start, from + length - start, MADV_POPULATE_READ) != 0)
        return errno != EFAULT;
#endif
    return true;
}

bool ByteBlock::KeepPrivate([[maybe_unused]] const std::stop_token& stop) const {
#ifndef _WIN32
    if (guard_ < 0) return true;
    // Copied into memory of its own, which then takes the mapping's place at the same address:
    // the system drops even a private mapping's copied pages where the file is cut, so that
    // nothing short of a copy of that kind keeps the bytes. A few megabytes at a time, each
    // piece's cached pages let go as its copy takes their place, so that the process never holds
    // the file twice; readers meanwhile see the same bytes either way.
    constexpr std::size_t kPiece = std::size_t{8} << 20;
    for (std::size_t at = 0; at < mappingSize_; at += kPiece) {
        if (stop.stop_requested()) return false;
        const std::size_t length = std::min(kPiece, mappingSize_ - at);
        void* copy =
            ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (copy == MAP_FAILED) return false;
        std::memcpy(copy, data_ + at, length);
        ::mprotect(copy, length, PROT_READ);
        if (::mremap(copy, length, length, MREMAP_MAYMOVE | MREMAP_FIXED, data_ + at) ==
            MAP_FAILED) {
            ::munmap(copy, length);
            return false;
        }
    }
    return !g_guarded[guard_].cut.load();
#else
    return true;
#endif
}

bool ByteBlock::Cut() const {
#ifndef _WIN32
    return guard_ >= 0 && g_guarded[guard_].cut.load();
#else
    return false;
#endif
}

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
    // system that does not know the request faults the pages in the read as before. A few
    // megabytes a request: each holds the process's map of memory, which the other threads of a
    // load wait for whenever they map a block or make a thread.
    constexpr std::size_t kPiece = std::size_t{8} << 20;
    for (std::size_t done = 0; done < span; done += kPiece)
        if (::madvise(start + done, std::min(kPiece, span - done), MADV_POPULATE_WRITE) != 0) {
            if (errno == ENOMEM) throw std::bad_alloc();
            return;
        }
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
    if (guard_ >= 0) {
        const std::lock_guard lock(g_guardedMutex);
        g_guarded[guard_].begin = nullptr;
        g_guarded[guard_].size = 0;
        guard_ = -1;
    }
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
