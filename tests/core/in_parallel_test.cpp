// Work shared among threads in ordered slices: each slice done once, the caller taking them in
// order while the threads do the rest, a failure thrown where its slice is waited for, and no
// thread taking a slice once stopped.

#include "base/in_parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using orvalen::InParallel;
using orvalen::ParallelWorkers;
using orvalen::SlicesInTurn;

TEST(ParallelWorkers, OnePerShareWithinTheCap) {
    const std::size_t cores = std::max(1U, std::thread::hardware_concurrency());
    const std::size_t cap = std::min(cores, orvalen::kMaxWorkers);
    EXPECT_EQ(ParallelWorkers(0, 16), 1U);
    EXPECT_EQ(ParallelWorkers(15, 16), 1U);
    EXPECT_EQ(ParallelWorkers(32, 16), std::min<std::size_t>(2, cap));
    EXPECT_EQ(ParallelWorkers(16 * 100, 16), cap);
    EXPECT_EQ(ParallelWorkers(), cap);
    EXPECT_EQ(ParallelWorkers(10, 0), std::min<std::size_t>(10, cap));  // no share of nothing
}

TEST(SlicesInTurn, EachSliceDoneOnceAndWaitedForInOrder) {
    for (const std::size_t threads : {0U, 1U, 3U, 8U}) {
        constexpr std::size_t kSlices = 200;
        std::vector<std::atomic<int>> done(kSlices);
        SlicesInTurn share(
            kSlices, [&](std::size_t k) { done[k].fetch_add(1); }, threads);
        for (std::size_t k = 0; k < kSlices; ++k) {
            share.Wait(k);
            EXPECT_EQ(done[k].load(), 1) << k << " with " << threads << " threads";
        }
        share.Help();  // none left
        for (std::size_t k = 0; k < kSlices; ++k) EXPECT_EQ(done[k].load(), 1);
    }
}

TEST(SlicesInTurn, AFailureIsThrownWhereItsSliceIsWaitedFor) {
    SlicesInTurn share(
        6,
        [](std::size_t k) {
            if (k == 3) throw std::runtime_error("slice 3");
        },
        2);
    for (std::size_t k = 0; k < 3; ++k) EXPECT_NO_THROW(share.Wait(k));
    EXPECT_THROW(share.Wait(3), std::runtime_error);
    EXPECT_NO_THROW(share.Wait(5));
}

TEST(SlicesInTurn, OnceStoppedTheThreadsTakeNoMoreSlices) {
    std::atomic<std::size_t> taken{0};
    std::atomic<bool> release{false};
    {
        SlicesInTurn share(
            1000,
            [&](std::size_t) {
                taken.fetch_add(1);
                while (!release.load()) std::this_thread::yield();
            },
            3);
        share.Stop();
        release = true;
    }  // joined here
    // At most the slice each thread had begun before the stop.
    EXPECT_LE(taken.load(), 3U);
}

TEST(InParallel, EveryShareRunsAndTheFirstFailureComesAfterAll) {
    std::vector<std::atomic<int>> ran(4);
    try {
        InParallel(4, [&](std::size_t w) {
            ran[w].fetch_add(1);
            if (w >= 1) throw std::runtime_error(w == 1 ? "first" : "later");
        });
        FAIL() << "no failure thrown";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "first");
    }
    for (const std::atomic<int>& r : ran) EXPECT_EQ(r.load(), 1);
    InParallel(0, [](std::size_t) { FAIL() << "nothing to do"; });
}

}  // namespace
