// The thread pool: every item of a ParallelFor runs once, nested use from
// the pool's own threads finishes, exceptions reach the caller, and a pool
// of one thread runs everything on the caller.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "io/thread_pool.h"

namespace {

TEST(ThreadPool, ParallelForRunsEveryItemOnce)
{
    for (int threads : {0, 1, 2, 8}) {
        PKG::ThreadPool pool(threads);
        EXPECT_EQ(pool.ThreadCount(), std::max(threads, 1));
        for (std::size_t count : {0u, 1u, 1000u}) {
            std::vector<std::atomic<int>> runs(count);
            pool.ParallelFor(count, [&](std::size_t i) { runs[i].fetch_add(1); });
            for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(runs[i].load(), 1) << threads << " threads, item " << i;
        }
    }
}

TEST(ThreadPool, OneThreadRunsEverythingOnTheCaller)
{
    PKG::ThreadPool pool(1);
    const std::thread::id caller = std::this_thread::get_id();
    bool elsewhere = false;
    pool.ParallelFor(50, [&](std::size_t) { elsewhere |= std::this_thread::get_id() != caller; });
    pool.Submit([&] { elsewhere |= std::this_thread::get_id() != caller; });
    EXPECT_FALSE(elsewhere);
}

// Every worker busy in a submitted task that itself splits its work with
// ParallelFor, and nested once more: each caller works its own items, so
// none waits for a queue no thread is free to serve.
TEST(ThreadPool, NestedParallelForFromEveryWorkerFinishes)
{
    PKG::ThreadPool pool(3);
    constexpr int kTasks = 6;
    std::atomic<int> leaves{0};
    std::mutex mutex;
    std::condition_variable allDone;
    int done = 0;
    for (int task = 0; task < kTasks; ++task) {
        pool.Submit([&] {
            pool.ParallelFor(4, [&](std::size_t) { pool.ParallelFor(25, [&](std::size_t) { leaves.fetch_add(1); }); });
            std::lock_guard<std::mutex> lock(mutex);
            ++done;
            allDone.notify_one();
        });
    }
    pool.ParallelFor(10, [&](std::size_t) { pool.ParallelFor(10, [&](std::size_t) { leaves.fetch_add(1); }); });
    std::unique_lock<std::mutex> lock(mutex);
    allDone.wait(lock, [&] { return done == kTasks; });
    EXPECT_EQ(leaves.load(), kTasks * 4 * 25 + 100);
}

TEST(ThreadPool, ParallelForThrowsTheItemsExceptionAndStaysUsable)
{
    PKG::ThreadPool pool(4);
    std::atomic<int> runs{0};
    EXPECT_THROW(pool.ParallelFor(100,
                                  [&](std::size_t i) {
                                      runs.fetch_add(1);
                                      if (i == 3) throw std::runtime_error("item 3");
                                  }),
                 std::runtime_error);
    EXPECT_LE(runs.load(), 100);
    std::atomic<int> after{0};
    pool.ParallelFor(100, [&](std::size_t) { after.fetch_add(1); });
    EXPECT_EQ(after.load(), 100);
}

TEST(ThreadPool, DestructionRunsEveryQueuedTask)
{
    std::atomic<int> runs{0};
    {
        PKG::ThreadPool pool(2);
        for (int i = 0; i < 200; ++i) pool.Submit([&] { runs.fetch_add(1); });
    }
    EXPECT_EQ(runs.load(), 200);
}

}  // namespace
