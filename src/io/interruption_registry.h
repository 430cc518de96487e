#pragma once

// The registry of open output files behind Interruption, shared by its
// portable half (interruption.cpp) and the platform's half, which takes the
// signals.

#include <condition_variable>
#include <mutex>
#include <vector>

#include "io/output_file.h"

namespace PKG {

class InterruptionRegistry {
public:
    // The process's registry.
    static InterruptionRegistry& Get();
    // A fresh one, for a process that fork() made: what the parent held is
    // not this process's.
    static void Renew();

    void BeginCreating();
    void EndCreating(OutputFile* created);
    void Forget(OutputFile* file);

    // On the thread that takes the signals: marks the run as ending, waits
    // for the creations in progress, and removes every registered file.
    // Returns with the lock held, which is never given back: the caller ends
    // the process. More undo work may be done under the lock.
    std::unique_lock<std::mutex> EndRun();

    bool Ending();

    // Runs f under the lock, so that the thread ending the run sees what f
    // sets whole.
    template <typename F>
    void Locked(F&& f)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        f();
    }

private:
    // Once the run is ending a thread that would go on creating or
    // unregistering files waits here for the end.
    [[noreturn]] void WaitForTheEnd(std::unique_lock<std::mutex>& lock);

    std::mutex mutex_;
    std::condition_variable changed_;
    bool ending_ = false;
    int creating_ = 0;
    std::vector<OutputFile*> files_;
};

}  // namespace PKG
