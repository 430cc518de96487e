#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/output_claims.h"
#include "app/run_context.h"
#include "io/outcome.h"
#include "io/thread_pool.h"
#include "texture/texture_conversion.h"

namespace PKG {

// The lines of one step of the run, kept until it is their turn.
struct Notes {
    struct Item {
        Outcome outcome;
        std::string file;
    };
    std::vector<Item> items;
    void Note(Outcome outcome, std::string file) { items.push_back({std::move(outcome), std::move(file)}); }
};

// Bytes of one entry, or of a texture: the first `size` bytes of a buffer
// that may be larger, and that the pipeline gives out again for a later
// entry once it is let go (EntryPipeline::TakeBuffer).
struct HeldBytes {
    std::string buffer;
    std::size_t size = 0;
    const char* data() const { return buffer.data(); }
};

// One entry of a package, or a texture, on its way through the pipeline.
struct EntryTask {
    // What the task may touch in the output tree.
    OutputClaims claims;
    // Bytes read for it and held until it is done with them.
    std::size_t held = 0;
    // A texture to convert: its steps go before those of other entries.
    bool urgent = false;
    // The first step, run once every earlier task with a conflicting claim is
    // done: writes the entry. It says its lines into notes, and sets
    // `texture` when a conversion is to follow.
    std::function<void(EntryTask&)> write;

    // The texture's bytes and its name in lines, set by write.
    std::shared_ptr<const HeldBytes> texture;
    std::string textureName;
    // The last step, after the conversion: writes the converted file.
    std::function<void(EntryTask&, const TextureConversion&)> converted;

    Notes notes;

    // The pipeline's own.
    std::uint64_t sequence = 0;
    unsigned waitingFor = 0;
    std::vector<std::uint64_t> dependents;
    std::uint64_t workingMemory = 0;
    bool retryAlone = false;
    // Another conversion ran beside it at some time.
    bool overlapped = false;
    bool done = false;
};

// Every entry of a run goes through here, whatever -j is: its file is
// written once no earlier entry that may touch the same path is still at
// work; its texture is converted once the memory it needs is free; and its
// lines are printed in table order, once every entry before it has said
// its own. The output (files, bytes, lines and their order on both
// streams) is therefore that of one thread on every number of threads.
//
// The tasks run on the pool. Without workers each runs at once on the
// calling thread, in table order, which is the run of -j 1.
//
// Memory: the bytes read for entries not yet written are bounded by
// kReadBudget, or a quarter of the memory budget where that is less (an
// entry larger than that is still read once nothing else is held; one that
// finds no memory is read again once nothing else is at work); a conversion starts when its working memory, as its header tells
// (conversion_memory.h), fits in the memory budget beside the conversions
// running, or when none runs. A conversion that runs out of memory while
// others run is tried again alone, so that -j N converts what -j 1 does.
class EntryPipeline {
public:
    static constexpr std::size_t kReadBudget = 64u << 20;
    // Tasks done and waiting for an earlier one to say its lines.
    static constexpr std::size_t kMaxWaiting = 1u << 16;

    EntryPipeline(ThreadPool& pool, const RunContext& run, std::uint64_t memoryBudget, ConversionSettings conversion);
    ~EntryPipeline();
    EntryPipeline(const EntryPipeline&) = delete;
    EntryPipeline& operator=(const EntryPipeline&) = delete;

    // On the reading thread: waits, running tasks meanwhile, until bytes
    // more may be held.
    void MakeRoom(std::size_t bytes);
    // Takes a task in table order; it starts when its claims allow.
    void Add(std::unique_ptr<EntryTask> task);
    // A buffer for an entry's bytes: one that an entry before it let go,
    // where there is one, so that a run of many entries does not allocate,
    // fault in and clear new memory for each one.
    std::shared_ptr<HeldBytes> TakeBuffer();

    // Lines said outside any task, in their place among the tasks' lines.
    void Say(Outcome outcome, std::string file);
    // Waits for every task, running tasks meanwhile; every line is printed
    // when it returns.
    void Finish();
    // Whether no task is at work or waiting.
    bool Idle();

    // For tests: called as each conversion starts (true) and ends (false),
    // on the thread that runs it.
    using ConversionHook = void (*)(const std::string& textureName, bool starting);
    static void SetConversionHook(ConversionHook hook);

private:
    EntryTask* Find(std::uint64_t sequence);
    // Under the lock: the tasks the new one must wait for.
    std::vector<std::uint64_t> Conflicts(const EntryTask& task);
    void Start(EntryTask* task);
    void RunWrite(EntryTask* task);
    // Under the lock: whether a conversion of that much memory may start now.
    bool Fits(const EntryTask& task) const;
    // Under the lock: takes the conversions that may start now.
    std::vector<EntryTask*> Admitted();
    void RunConversion(EntryTask* task);
    void StartConversions(const std::vector<EntryTask*>& admitted);
    void Complete(EntryTask* task);
    void ReleaseLines();

    ThreadPool& pool_;
    const RunContext& run_;
    const std::uint64_t memoryBudget_;
    // kReadBudget, or a quarter of the memory budget where that is less.
    const std::size_t readBudget_;
    const ConversionSettings conversion_;

    std::mutex mutex_;
    // Guarded by mutex_. Tasks whose lines are not printed yet, in table
    // order, the first one being number released_.
    std::deque<std::unique_ptr<EntryTask>> order_;
    std::uint64_t released_ = 0;
    std::uint64_t next_ = 0;
    std::size_t held_ = 0;
    bool releasing_ = false;
    // Every claimed key: the last task that claimed it as a file, and those
    // that claimed it as a directory since.
    struct KeyUse {
        std::uint64_t file = UINT64_MAX;
        std::vector<std::uint64_t> directories;
    };
    std::unordered_map<std::uint64_t, KeyUse> keys_;
    // The last task that claimed everything, and the tasks since.
    std::uint64_t lastBarrier_ = UINT64_MAX;
    std::vector<std::uint64_t> sinceBarrier_;
    // Conversions: waiting for memory, in table order; waiting to run alone;
    // running, with their memory.
    std::deque<EntryTask*> waitingConversions_;
    std::deque<EntryTask*> aloneConversions_;
    std::vector<EntryTask*> runningConversions_;
    bool runningAlone_ = false;
    std::uint64_t memoryInUse_ = 0;

    // Buffers let go, for TakeBuffer; a few, none larger than
    // kKeptBufferBytes.
    static constexpr std::size_t kKeptBuffers = 4;
    static constexpr std::size_t kKeptBufferBytes = 16u << 20;
    std::mutex buffersMutex_;
    std::vector<std::unique_ptr<HeldBytes>> spareBuffers_;
};

}  // namespace PKG
