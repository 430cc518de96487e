#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "io/binary_reader.h"
#include "io/output_tree.h"
#include "io/thread_pool.h"
#include "package/entry_extraction.h"
#include "package/package_entry.h"
#include "texture/texture_conversion.h"

namespace PKG {

// The conversion of one texture entry from its bytes in memory, done on a
// pool thread: the converted file's bytes, with the lines the conversion
// says in its outcome.
struct TextureJob {
    // The path of the entry's file, which names the texture in lines.
    std::string texPath;
    std::shared_ptr<const std::string> bytes;
    TextureConversion conversion;
};

// One entry read ahead of the writing, with everything needed to write it.
struct PendingEntry {
    // The package it comes from; kept alive while entries of it wait.
    std::shared_ptr<BinaryReader> package;
    std::shared_ptr<EntryExtraction> extraction;
    std::shared_ptr<OutputTree::InputRecord> packageRecord;
    PackageEntry entry;
    EntryExtraction::EntryBytes read;
    std::shared_ptr<const std::string> bytes;
    // Set for a texture to convert.
    std::shared_ptr<TextureJob> texture;
};

// Unpacks entries while their textures are converted on a pool of threads,
// with the same files, bytes and lines as a run on one thread.
//
// One thread, the caller's, reads the entries and does every step that
// touches the output tree or the console, in table order: `write` is called
// for each entry once everything before it has been written. The pool only
// computes, from an entry's bytes in memory, the converted file and the
// outcome that holds its lines. So which file survives a collision, what --keep-existing sees and
// which lines appear never depend on timing.
//
// At most `jobs` conversions run at once, the largest waiting texture first,
// so that a slow one does not start last, and at most `jobs` more textures
// wait to start: their bytes are the input of conversions to come. Besides
// those, the reading runs ahead of the oldest unwritten entry by at most
// kBudget bytes held for entries that wait to be written (other entries'
// bytes, and finished conversions with their converted files). An entry
// larger than the budget is still read once nothing waits before it.
class ConversionPipeline {
public:
    static constexpr std::size_t kBudget = 64u << 20;

    using Write = std::function<void(PendingEntry&)>;

    ConversionPipeline(ThreadPool& pool, unsigned jobs, ConversionSettings settings, Write write);
    ~ConversionPipeline();
    ConversionPipeline(const ConversionPipeline&) = delete;
    ConversionPipeline& operator=(const ConversionPipeline&) = delete;

    // Makes room for an entry of size bytes, a texture to convert or not:
    // writes what is ready, and waits while the budget, or the number of
    // textures waiting to start, is used up.
    void MakeRoom(std::size_t size, bool texture);
    // Queues an entry (starting its texture's conversion, if it has one) and
    // writes every entry at the front that is ready.
    void Add(PendingEntry entry);
    // Writes everything still queued, waiting for its conversions.
    void Finish();

private:
    bool FrontReady();
    void WriteFront();
    // Runs on a pool thread: converts waiting textures, largest first, until
    // none waits.
    void ConvertWaiting();
    void Convert(TextureJob& job);
    static std::size_t HeldBytes(const TextureJob& job);

    ThreadPool& pool_;
    unsigned jobs_;
    ConversionSettings settings_;
    Write write_;

    std::deque<PendingEntry> queue_;

    std::mutex mutex_;
    std::condition_variable finished_;
    // Guarded by mutex_: the bytes held for waiting entries, the textures
    // not started yet, the pool threads converting, and the jobs finished.
    std::size_t buffered_ = 0;
    std::vector<std::shared_ptr<TextureJob>> waiting_;
    unsigned converting_ = 0;
    std::vector<const TextureJob*> done_;
};

}  // namespace PKG
