#pragma once
// A few threads sharing one piece of work cut into ordered slices: the file's read, the scan of
// its lines, the comparison and its text.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace orvalen {

// The most threads one piece of work is shared among: beyond four, the memory they all read
// is what a load waits for, not the cores.
inline constexpr std::size_t kMaxWorkers = 4;

// How many threads share work of `size` units when each is worth `perWorker` units at least:
// one for each such share, as many as there are cores and kMaxWorkers at most, one at least.
inline std::size_t ParallelWorkers(std::size_t size = SIZE_MAX, std::size_t perWorker = 1) {
    const std::size_t cores = std::max(1U, std::thread::hardware_concurrency());
    return std::clamp<std::size_t>(size / std::max<std::size_t>(perWorker, 1), 1,
                                   std::min(cores, kMaxWorkers));
}

// Slices 0 .. count - 1 of one piece of work, taken in turn by threads of their own from
// construction on, so that a thread done early takes the next and the caller may do other work
// meanwhile; the caller then takes the slices in order as they are done (Wait), doing those
// that no thread has taken itself. Every thread has ended when the share is destroyed, on every
// path.
class SlicesInTurn {
  public:
    // work(k) does slice k; threads (fewer where no more can be had) take slices beside the
    // caller.
    SlicesInTurn(std::size_t count, std::function<void(std::size_t)> work, std::size_t threads)
        : work_(std::move(work)), done_(count, 0), errors_(count) {
        threads_.reserve(threads);
        for (std::size_t k = 0; k < threads; ++k) {
            try {
                threads_.emplace_back([this] {
                    // Not before every thread is made: a slice that takes in fresh memory holds
                    // the process's map of memory, which making a thread's stack waits for.
                    // (A condition variable, not atomic wait: GCC 12's atomic wait without a
                    // futex, as on Windows, can miss its notification and sleep for ever.)
                    {
                        std::unique_lock lock(mutex_);
                        startSignal_.wait(lock, [this] { return started_; });
                    }
                    while (!stop_ && DoNext()) {
                    }
                });
            } catch (...) {
                break;  // no more threads to be had: the caller does the slices left
            }
        }
        {
            const std::lock_guard lock(mutex_);
            started_ = true;
        }
        startSignal_.notify_all();
    }
    ~SlicesInTurn() { stop_ = true; }  // the threads take no more slices, and are joined
    SlicesInTurn(const SlicesInTurn&) = delete;
    SlicesInTurn& operator=(const SlicesInTurn&) = delete;

    std::size_t Count() const { return done_.size(); }
    // The threads take no more slices: what they would do is not wanted.
    void Stop() { stop_ = true; }
    // Does the slices that no thread has taken, until none is left.
    void Help() {
        while (DoNext()) {
        }
    }
    // Returns once slice k is done, doing slices itself while no thread has taken k; throws
    // what its work threw.
    void Wait(std::size_t k) {
        while (next_.load() <= k && DoNext()) {
        }
        std::unique_lock lock(mutex_);
        doneSignal_.wait(lock, [&] { return done_[k] != 0; });
        if (errors_[k]) std::rethrow_exception(errors_[k]);
    }

  private:
    // Takes the next slice and does it; false when none was left.
    bool DoNext() {
        const std::size_t k = next_.fetch_add(1);
        if (k >= done_.size()) return false;
        try {
            work_(k);
        } catch (...) {
            errors_[k] = std::current_exception();
        }
        {
            const std::lock_guard lock(mutex_);
            done_[k] = 1;
        }
        doneSignal_.notify_all();
        return true;
    }

    std::function<void(std::size_t)> work_;
    std::vector<unsigned char> done_;  // under mutex_
    std::vector<std::exception_ptr> errors_;
    std::atomic<std::size_t> next_{0};
    std::atomic<bool> stop_{false};
    bool started_ = false;  // under mutex_
    std::mutex mutex_;
    std::condition_variable doneSignal_;
    std::condition_variable startSignal_;
    std::vector<std::jthread> threads_;  // declared last: joined before the rest goes
};

// work(0) .. work(count - 1), each on a thread of its own where one can be had (else on this
// one); the first failure is thrown once all have ended.
template <typename Work>
void InParallel(std::size_t count, Work&& work) {
    if (count == 0) return;
    std::exception_ptr failure;
    {
        SlicesInTurn share(count, std::ref(work), count - 1);
        share.Help();
        for (std::size_t k = 0; k < count; ++k) {
            try {
                share.Wait(k);
            } catch (...) {
                if (!failure) failure = std::current_exception();
            }
        }
    }
    if (failure) std::rethrow_exception(failure);
}

}  // namespace orvalen
