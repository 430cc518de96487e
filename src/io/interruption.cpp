/*
 * Holds the open output files in one registry and keeps file creation and the end of the run
 * apart, with a mutex, a count of creations in progress and an ending flag. Creating raises the
 * count, and Created() enters the file as it lowers it; Registered takes the file off again.
 * EndRun() sets the flag, waits for the count to reach 0 and removes what is listed.
 */
#include "io/interruption.h"

#include <algorithm>
#include <atomic>

#include "io/interruption_registry.h"

namespace PKG {
namespace {

std::atomic<Interruption::BetweenCreateAndRegister> betweenCreateAndRegister{nullptr};

// Never destroyed: the thread that takes the signals may use it while the
// program's static objects are being destroyed.
std::atomic<InterruptionRegistry*> registry{nullptr};

}  // namespace

InterruptionRegistry& InterruptionRegistry::Get()
{
    InterruptionRegistry* current = registry.load();
    if (current) return *current;
    auto* made = new InterruptionRegistry;
    // Of two threads that get here at once, one stores its registry; the other's exchange fails
    // and loads the stored one into current.
    if (registry.compare_exchange_strong(current, made)) return *made;
    delete made;
    return *current;
}

void InterruptionRegistry::Renew()
{
    registry.store(new InterruptionRegistry);
}

void InterruptionRegistry::BeginCreating()
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (ending_) WaitForTheEnd(lock);
    ++creating_;
}

void InterruptionRegistry::EndCreating(OutputFile* created)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // Listed before the count drops, under the same lock, so EndRun() finds the file once it sees
    // 0.
    if (created) files_.push_back(created);
    --creating_;
    if (ending_) {
        changed_.notify_all();
        WaitForTheEnd(lock);
    }
}

void InterruptionRegistry::Forget(OutputFile* file)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // Waiting here keeps the caller from destroying a file that EndRun() may be removing.
    if (ending_) WaitForTheEnd(lock);
    const auto found = std::find(files_.begin(), files_.end(), file);
    if (found != files_.end()) files_.erase(found);
}

std::unique_lock<std::mutex> InterruptionRegistry::EndRun()
{
    std::unique_lock<std::mutex> lock(mutex_);
    ending_ = true;
    changed_.wait(lock, [this] { return creating_ == 0; });
    for (OutputFile* file : files_) file->Remove();
    files_.clear();
    return lock;
}

bool InterruptionRegistry::Ending()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return ending_;
}

void InterruptionRegistry::WaitForTheEnd(std::unique_lock<std::mutex>& lock)
{
    // Never returns; each wait gives up the mutex, which EndRun() needs to go on.
    for (;;) changed_.wait(lock);
}

Interruption::Creating::Creating()
{
    InterruptionRegistry::Get().BeginCreating();
}

Interruption::Creating::~Creating()
{
    if (!settled_) InterruptionRegistry::Get().EndCreating(nullptr);
}

Interruption::Registered Interruption::Creating::Created(OutputFile& file)
{
    if (const BetweenCreateAndRegister hook = betweenCreateAndRegister.load()) hook();
    // Keeps the destructor from lowering the count a second time.
    settled_ = true;
    InterruptionRegistry::Get().EndCreating(&file);
    return Registered(&file);
}

Interruption::Registered& Interruption::Registered::operator=(Registered&& other) noexcept
{
    if (this != &other) {
        Release();
        file_ = other.file_;
        other.file_ = nullptr;
    }
    return *this;
}

void Interruption::Registered::Release()
{
    if (!file_) return;
    InterruptionRegistry::Get().Forget(file_);
    file_ = nullptr;
}

void Interruption::SetBetweenCreateAndRegisterHook(BetweenCreateAndRegister hook)
{
    betweenCreateAndRegister.store(hook);
}

bool Interruption::Ending()
{
    return InterruptionRegistry::Get().Ending();
}

}  // namespace PKG
