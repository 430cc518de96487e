#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace PKG {

// A fixed set of threads that run tasks, shared by everything of a run that
// computes in parallel (texture conversions, the bands of one PNG).
//
// A pool of N threads counts the thread that uses it: it starts N - 1
// workers, and a pool of 1 (or 0) starts none and runs everything on the
// caller. When the system cannot start that many (a limit of threads or of
// memory), the pool keeps half of the workers it could start, so that the
// stacks of the others give room back to the work, and works on with those;
// ThreadCount() says how many that is. Waiting is on condition variables; no thread spins.
class ThreadPool {
public:
    explicit ThreadPool(int threads);
    ~ThreadPool();

    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // Threads that can run work at once, the caller included; at least 1.
    int ThreadCount() const { return static_cast<int>(workers_.size()) + 1; }

    // Queues a task for a worker. Without workers it runs here and now. The
    // destructor runs every queued task before it returns. A task must not
    // throw; whatever it has to report it reports through its own state.
    // A task submitted first goes in front of those queued.
    void Submit(std::function<void()> task, bool first = false);

    // Runs work(0) ... work(count - 1) and returns when all of them are done.
    // The calling thread takes items as well, so it may be a worker of this
    // pool, itself inside a ParallelFor: the only thing it ever waits for is
    // items that other threads are running at that moment, never items
    // still in the queue. When items throw, the remaining ones are skipped
    // and the first exception is thrown here once the running ones are done.
    void ParallelFor(std::size_t count, const std::function<void(std::size_t)>& work);

    // Runs queued tasks on the calling thread, which is no worker, until
    // done() holds, and waits while there is nothing to run. done() is asked
    // again after each task that finishes anywhere in the pool, so it must
    // turn true only through the work of tasks (or be true already). Without
    // workers nothing can change while it waits: it returns when nothing is
    // queued.
    void HelpUntil(const std::function<bool()>& done);

    // For tests: asked before each worker is started; false makes the start
    // fail as it does when the system has no more threads to give. Null for
    // none.
    using StartHook = bool (*)();
    static void SetStartHook(StartHook hook);

private:
    void WorkerLoop(std::size_t index);
    // With the lock held: runs the task at the front of the queue without
    // it, and counts it finished.
    void RunFront(std::unique_lock<std::mutex>& lock);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    // Counts finished tasks, so that HelpUntil wakes when one finishes; and
    // the threads in HelpUntil, which are told.
    std::uint64_t finished_ = 0;
    int helping_ = 0;
    std::condition_variable taskFinished_;
    // Workers from this index on leave at once (see the constructor).
    std::size_t kept_ = SIZE_MAX;
    std::vector<std::thread> workers_;
};

}  // namespace PKG
