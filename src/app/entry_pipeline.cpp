#include "app/entry_pipeline.h"

#include <algorithm>
#include <atomic>
#include <new>

#include "texture/conversion_memory.h"

namespace PKG {
namespace {

std::atomic<EntryPipeline::ConversionHook> conversionHook{nullptr};

void CallHook(const std::string& textureName, bool starting)
{
    if (const EntryPipeline::ConversionHook hook = conversionHook.load()) hook(textureName, starting);
}

}  // namespace

void EntryPipeline::SetConversionHook(ConversionHook hook)
{
    conversionHook.store(hook);
}

EntryPipeline::EntryPipeline(ThreadPool& pool, const RunContext& run, std::uint64_t memoryBudget,
                             ConversionSettings conversion)
    : pool_(pool),
      run_(run),
      memoryBudget_(memoryBudget),
      readBudget_(static_cast<std::size_t>(std::min<std::uint64_t>(kReadBudget, memoryBudget / 4))),
      conversion_(conversion)
{
}

// The pool ends first, running what it still holds: Finish() is the run's
// to call while the pool is there.
EntryPipeline::~EntryPipeline() = default;

EntryTask* EntryPipeline::Find(std::uint64_t sequence)
{
    return order_[static_cast<std::size_t>(sequence - released_)].get();
}

std::vector<std::uint64_t> EntryPipeline::Conflicts(const EntryTask& task)
{
    const auto atWork = [&](std::uint64_t sequence) {
        return sequence != UINT64_MAX && sequence >= released_ && !Find(sequence)->done;
    };
    std::vector<std::uint64_t> conflicts;
    if (task.claims.everything) {
        // Every task since the last such one, and that one, which waited for
        // all before it: each task is looked at by one of them only.
        if (atWork(lastBarrier_)) conflicts.push_back(lastBarrier_);
        for (const std::uint64_t earlier : sinceBarrier_)
            if (atWork(earlier)) conflicts.push_back(earlier);
        sinceBarrier_.clear();
        lastBarrier_ = task.sequence;
        return conflicts;
    }
    if (atWork(lastBarrier_)) conflicts.push_back(lastBarrier_);
    if (sinceBarrier_.size() >= 2 * kMaxWaiting)
        std::erase_if(sinceBarrier_, [&](std::uint64_t earlier) { return !atWork(earlier); });
    sinceBarrier_.push_back(task.sequence);
    for (const std::uint64_t directory : task.claims.directories) {
        KeyUse& use = keys_[directory];
        if (atWork(use.file)) conflicts.push_back(use.file);
        // Directories that many entries share collect many users: those done
        // are dropped now and then.
        if (use.directories.size() >= 32 && (use.directories.size() & (use.directories.size() - 1)) == 0)
            std::erase_if(use.directories, [&](std::uint64_t user) { return !atWork(user); });
        use.directories.push_back(task.sequence);
    }
    KeyUse& use = keys_[task.claims.file];
    if (atWork(use.file)) conflicts.push_back(use.file);
    for (const std::uint64_t user : use.directories)
        if (atWork(user)) conflicts.push_back(user);
    use.file = task.sequence;
    use.directories.clear();
    std::sort(conflicts.begin(), conflicts.end());
    conflicts.erase(std::unique(conflicts.begin(), conflicts.end()), conflicts.end());
    return conflicts;
}

void EntryPipeline::MakeRoom(std::size_t bytes)
{
    pool_.HelpUntil([&] {
        const std::lock_guard lock(mutex_);
        return (held_ == 0 || held_ + bytes <= readBudget_) && order_.size() < kMaxWaiting;
    });
}

void EntryPipeline::Add(std::unique_ptr<EntryTask> task)
{
    EntryTask* added = task.get();
    bool ready = false;
    {
        const std::lock_guard lock(mutex_);
        task->sequence = next_++;
        const std::vector<std::uint64_t> conflicts = Conflicts(*task);
        task->waitingFor = static_cast<unsigned>(conflicts.size());
        for (const std::uint64_t earlier : conflicts) Find(earlier)->dependents.push_back(task->sequence);
        held_ += task->held;
        ready = task->waitingFor == 0;
        order_.push_back(std::move(task));
    }
    if (ready) Start(added);
}

void EntryPipeline::Say(Outcome outcome, std::string file)
{
    auto task = std::make_unique<EntryTask>();
    task->notes.Note(std::move(outcome), std::move(file));
    task->done = true;
    {
        const std::lock_guard lock(mutex_);
        task->sequence = next_++;
        order_.push_back(std::move(task));
    }
    ReleaseLines();
}

void EntryPipeline::Finish()
{
    pool_.HelpUntil([&] { return Idle(); });
}

std::shared_ptr<HeldBytes> EntryPipeline::TakeBuffer()
{
    std::unique_ptr<HeldBytes> buffer;
    {
        const std::lock_guard lock(buffersMutex_);
        if (!spareBuffers_.empty()) {
            buffer = std::move(spareBuffers_.back());
            spareBuffers_.pop_back();
        }
    }
    if (!buffer) buffer = std::make_unique<HeldBytes>();
    buffer->size = 0;
    return std::shared_ptr<HeldBytes>(buffer.release(), [this](HeldBytes* released) {
        std::unique_ptr<HeldBytes> owned(released);
        if (owned->buffer.capacity() > kKeptBufferBytes) return;
        const std::lock_guard lock(buffersMutex_);
        if (spareBuffers_.size() < kKeptBuffers) spareBuffers_.push_back(std::move(owned));
    });
}

bool EntryPipeline::Idle()
{
    // Idle when the last lines are printed, not when they are taken.
    const std::lock_guard lock(mutex_);
    return order_.empty() && !releasing_;
}

void EntryPipeline::Start(EntryTask* task)
{
    // A texture's conversion is the long part of the run: started first, it
    // does not end the run alone, long after the small entries.
    pool_.Submit([this, task] { RunWrite(task); }, task->urgent);
}

void EntryPipeline::RunWrite(EntryTask* task)
{
    try {
        task->write(*task);
    } catch (const std::bad_alloc&) {
        // Before the write itself, which takes care of its own: what is
        // said of it is lost with the memory, the task is not.
        task->texture.reset();
        task->notes.Note(Outcome::Failed("not enough memory for texture"), task->textureName);
    }
    // The entry's bytes go with the step that held them.
    task->write = nullptr;
    std::vector<EntryTask*> admitted;
    // Once it waits for memory, another thread may start its conversion, and
    // finish it: nothing of the task is looked at after the lock.
    const bool converts = task->texture != nullptr;
    if (converts)
        task->workingMemory =
            ConversionWorkingMemory(task->texture->data(), task->texture->size, conversion_) + task->texture->size;
    {
        const std::lock_guard lock(mutex_);
        if (converts) {
            waitingConversions_.push_back(task);
            admitted = Admitted();
        } else {
            held_ -= task->held;
            task->held = 0;
        }
    }
    if (!converts) {
        Complete(task);
        return;
    }
    StartConversions(admitted);
}

void EntryPipeline::StartConversions(const std::vector<EntryTask*>& admitted)
{
    for (EntryTask* task : admitted) pool_.Submit([this, task] { RunConversion(task); }, true);
}

bool EntryPipeline::Fits(const EntryTask& task) const
{
    return runningConversions_.empty() || memoryInUse_ + task.workingMemory <= memoryBudget_;
}

std::vector<EntryTask*> EntryPipeline::Admitted()
{
    std::vector<EntryTask*> admitted;
    if (runningAlone_) return admitted;
    const auto admit = [&](EntryTask* task) {
        // Conversions that run side by side may take each other's memory.
        task->overlapped = !runningConversions_.empty();
        for (EntryTask* other : runningConversions_) other->overlapped = true;
        runningConversions_.push_back(task);
        memoryInUse_ += task->workingMemory;
        // Its bytes are counted in its working memory from now on.
        held_ -= task->held;
        task->held = 0;
        admitted.push_back(task);
    };
    // One that ran out of memory beside others goes first, and alone.
    if (!aloneConversions_.empty()) {
        if (runningConversions_.empty()) {
            EntryTask* task = aloneConversions_.front();
            aloneConversions_.pop_front();
            runningAlone_ = true;
            admit(task);
        }
        return admitted;
    }
    while (!waitingConversions_.empty() && Fits(*waitingConversions_.front())) {
        admit(waitingConversions_.front());
        waitingConversions_.pop_front();
    }
    return admitted;
}

void EntryPipeline::RunConversion(EntryTask* task)
{
    CallHook(task->textureName, true);
    TextureConversion conversion;
    try {
        const std::shared_ptr<BinaryReader> reader =
            BinaryReader::OverMemory(task->textureName, task->texture->data(), task->texture->size);
        ConversionSettings settings = conversion_;
        // On one thread no conversion runs beside another, and none is
        // tried again: the entry's bytes may go as soon as the conversion
        // has what it needs of them. With more, they stay for a second try.
        if (pool_.ThreadCount() == 1) settings.releaseInput = [task] { task->texture.reset(); };
        // Tried again alone, a conversion takes no more memory than on one
        // thread.
        if (task->retryAlone) settings.pngOnPool = false;
        conversion = ConvertTexture(*reader, settings);
    } catch (const std::bad_alloc&) {
        // Before the conversion, which takes care of its own.
        conversion = TextureConversion{};
        conversion.outcome = Outcome::Failed("not enough memory for texture");
        conversion.outOfMemory = true;
    }
    CallHook(task->textureName, false);
    std::vector<EntryTask*> admitted;
    bool again = false;
    {
        const std::lock_guard lock(mutex_);
        memoryInUse_ -= task->workingMemory;
        again = conversion.outOfMemory && task->overlapped && !task->retryAlone;
        std::erase(runningConversions_, task);
        runningAlone_ = false;
        if (again) {
            task->retryAlone = true;
            aloneConversions_.push_back(task);
        }
        admitted = Admitted();
    }
    StartConversions(admitted);
    if (again) return;
    task->texture.reset();
    try {
        task->converted(*task, conversion);
    } catch (const std::bad_alloc&) {
        task->notes.Note(Outcome::Failed("not enough memory for texture"), task->textureName);
    }
    task->converted = nullptr;
    conversion = TextureConversion{};
    Complete(task);
}

void EntryPipeline::Complete(EntryTask* task)
{
    std::vector<EntryTask*> ready;
    {
        const std::lock_guard lock(mutex_);
        task->done = true;
        for (const std::uint64_t later : task->dependents) {
            EntryTask* waiting = Find(later);
            if (--waiting->waitingFor == 0) ready.push_back(waiting);
        }
        task->dependents.clear();
    }
    for (EntryTask* next : ready) Start(next);
    ReleaseLines();
}

void EntryPipeline::ReleaseLines()
{
    {
        const std::lock_guard lock(mutex_);
        if (releasing_) return;
        releasing_ = true;
    }
    for (;;) {
        std::vector<std::unique_ptr<EntryTask>> ready;
        {
            const std::lock_guard lock(mutex_);
            while (!order_.empty() && order_.front()->done) {
                ready.push_back(std::move(order_.front()));
                order_.pop_front();
                ++released_;
            }
            // Checked and given up under one lock: a task done after this
            // finds releasing_ false and prints its own lines.
            if (ready.empty()) {
                releasing_ = false;
                return;
            }
        }
        for (const std::unique_ptr<EntryTask>& task : ready)
            for (const Notes::Item& item : task->notes.items) run_.Note(item.outcome, item.file);
    }
}

}  // namespace PKG
