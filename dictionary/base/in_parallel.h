#pragma once
// A few threads sharing one piece of work, for the comparison and its text.

#include <algorithm>
#include <cstddef>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace orvalen {

// How many threads a share-out uses: the cores, at most four, at least one.
inline std::size_t ParallelWorkers() {
    return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4);
}

// work(0) .. work(count - 1), each on a thread of its own where one can be had (else on this
// one); the first failure is thrown once all have ended.
template <typename Work>
void InParallel(std::size_t count, Work&& work) {
    std::vector<std::exception_ptr> failures(count);
    const auto run = [&](std::size_t w) {
        try {
            work(w);
        } catch (...) {
            failures[w] = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    for (std::size_t w = 1; w < count; ++w) {
        try {
            threads.emplace_back(run, w);
        } catch (const std::system_error&) {
            run(w);  // no thread to be had: this one does that share too
        }
    }
    if (count > 0) run(0);
    for (std::thread& t : threads) t.join();
    for (const std::exception_ptr& failure : failures)
        if (failure) std::rethrow_exception(failure);
}

}  // namespace orvalen
