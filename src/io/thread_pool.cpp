#include "io/thread_pool.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <new>
#include <system_error>
#include <utility>


namespace PKG {

namespace {

std::atomic<ThreadPool::StartHook> startHook{nullptr};

// One ParallelFor call. Helpers queued for it may start after the call has
// returned; they hold the job alive and find no item left.
class ParallelJob {
public:
    ParallelJob(std::size_t count, const std::function<void(std::size_t)>& work) : count_(count), work_(&work) {}

    // Takes and runs items until none is left. Items are handed out one at a
    // time under the lock: an item is a sizeable piece of work (a band of
    // rows, a texture), so the lock is no cost worth avoiding.
    void RunItems()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        while (next_ < count_) {
            const std::size_t index = next_++;
            if (failure_) {
                ++finished_;
                continue;
            }
            lock.unlock();
            std::exception_ptr thrown;
            try {
                (*work_)(index);
            } catch (...) {
                thrown = std::current_exception();
            }
            lock.lock();
            if (thrown && !failure_) failure_ = thrown;
            ++finished_;
        }
        if (finished_ == count_) done_.notify_all();
    }

    // After RunItems on the calling thread: every item is taken, so this
    // waits only for items being run elsewhere.
    void WaitAndRethrow()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [this] { return finished_ == count_; });
        // The work function belongs to the caller and is gone after return.
        work_ = nullptr;
        if (failure_) std::rethrow_exception(failure_);
    }

private:
    std::mutex mutex_;
    std::condition_variable done_;
    const std::size_t count_;
    const std::function<void(std::size_t)>* work_;
    std::size_t next_ = 0;
    std::size_t finished_ = 0;
    std::exception_ptr failure_;
};

}  // namespace

void ThreadPool::SetStartHook(StartHook hook)
{
    startHook.store(hook);
}

ThreadPool::ThreadPool(int threads)
{
    const int workerCount = std::max(threads, 1) - 1;
    workers_.reserve(static_cast<std::size_t>(workerCount));
    bool shortOfThreads = false;
    for (int i = 0; i < workerCount && !shortOfThreads; ++i) {
        const StartHook hook = startHook.load();
        try {
            if (hook && !hook()) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
            workers_.emplace_back([this, i] { WorkerLoop(static_cast<std::size_t>(i)); });
        } catch (const std::system_error&) {
            shortOfThreads = true;
        } catch (const std::bad_alloc&) {
            shortOfThreads = true;
        }
    }
    if (!shortOfThreads || workers_.empty()) return;
    // The system had no more to give: a limit of threads, or of memory that
    // the stacks of those started have filled. Half of them go again, so
    // that the work itself finds room.
    const std::size_t kept = workers_.size() / 2;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        kept_ = kept;
    }
    wake_.notify_all();
    for (std::size_t i = kept; i < workers_.size(); ++i) workers_[i].join();
    workers_.resize(kept);
}

ThreadPool::~ThreadPool()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& worker : workers_) worker.join();
}

void ThreadPool::Submit(std::function<void()> task, bool first)
{
    if (workers_.empty()) {
        task();
        return;
    }
    bool helped = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (first) queue_.push_front(std::move(task));
        else queue_.push_back(std::move(task));
        helped = helping_ > 0;
    }
    wake_.notify_one();
    if (helped) taskFinished_.notify_all();
}

void ThreadPool::ParallelFor(std::size_t count, const std::function<void(std::size_t)>& work)
{
    if (count == 0) return;
    auto job = std::make_shared<ParallelJob>(count, work);
    // The caller takes one share itself; each helper is one more thread that
    // may join in if it gets free before the items run out.
    const std::size_t helpers = std::min(count - 1, workers_.size());
    if (helpers > 0) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // In front of the queue: threads that get free help the work
            // already begun before they start more.
            for (std::size_t i = 0; i < helpers; ++i) queue_.emplace_front([job] { job->RunItems(); });
        }
        if (helpers == 1) wake_.notify_one();
        else wake_.notify_all();
    }
    job->RunItems();
    job->WaitAndRethrow();
}

void ThreadPool::WorkerLoop(std::size_t index)
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || !queue_.empty() || index >= kept_; });
        if (index >= kept_) return;  // given back before any work
        if (queue_.empty()) return;  // stopping, and nothing left to run
        RunFront(lock);
    }
}

void ThreadPool::RunFront(std::unique_lock<std::mutex>& lock)
{
    std::function<void()> task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    task();
    lock.lock();
    ++finished_;
    if (helping_ > 0) taskFinished_.notify_all();
}

void ThreadPool::HelpUntil(const std::function<bool()>& done)
{
    for (;;) {
        std::unique_lock<std::mutex> lock(mutex_);
        // Taken before done() is asked: a task that finishes after the
        // question changes the count, and the wait below sees it.
        const std::uint64_t seen = finished_;
        lock.unlock();
        if (done()) return;
        lock.lock();
        if (!queue_.empty()) {
            RunFront(lock);
            continue;
        }
        if (workers_.empty()) return;
        ++helping_;
        taskFinished_.wait(lock, [&] { return finished_ != seen || !queue_.empty(); });
        --helping_;
    }
}

}  // namespace PKG
