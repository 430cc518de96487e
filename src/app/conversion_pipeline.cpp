/*
 * Holds entries in the order they were added and writes them only from the front, while pool
 * threads convert the textures in another order. A texture waits in queue_ and in waiting_ at
 * once; when converted, its address goes into done_, where the writing looks for it. Only the
 * caller's thread uses queue_, so that needs no lock. The limits hold only if MakeRoom comes
 * before each Add, and entries still queued at destruction are not written, so Finish must come
 * last.
 */
#include "app/conversion_pipeline.h"

#include <algorithm>
#include <new>

namespace PKG {

// With 0 jobs Add would never start a conversion, and writing a texture would wait for ever.
ConversionPipeline::ConversionPipeline(ThreadPool& pool, unsigned jobs, ConversionSettings settings, Write write)
    : pool_(pool), jobs_(std::max(jobs, 1u)), settings_(settings), write_(std::move(write))
{
}

ConversionPipeline::~ConversionPipeline()
{
    // The pool threads convert what waits and then leave; none may outlive
    // the pipeline.
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [&] { return converting_ == 0; });
}

std::size_t ConversionPipeline::HeldBytes(const TextureJob& job)
{
    return job.bytes ? job.bytes->size() : 0;
}

void ConversionPipeline::Convert(TextureJob& job)
{
    try {
        const std::shared_ptr<BinaryReader> reader =
            BinaryReader::OverMemory(job.texPath, job.bytes->data(), job.bytes->size());
        job.conversion = ConvertTexture(*reader, settings_);
    } catch (const std::bad_alloc&) {
        // Before the conversion, which takes care of its own: a pool thread
        // must not throw.
        job.conversion = TextureConversion{};
        job.conversion.outcome = Outcome::Failed("not enough memory for texture");
    }
}

void ConversionPipeline::ConvertWaiting()
{
    std::unique_lock lock(mutex_);
    while (!waiting_.empty()) {
        const auto largest = std::max_element(waiting_.begin(), waiting_.end(), [](const auto& a, const auto& b) {
            return HeldBytes(*a) < HeldBytes(*b);
        });
        const std::shared_ptr<TextureJob> job = *largest;
        waiting_.erase(largest);
        const std::size_t input = HeldBytes(*job);
        // The reading may go on: one texture fewer waits.
        finished_.notify_all();
        lock.unlock();
        Convert(*job);
        lock.lock();
        // The entry's bytes wait with it to be written, and so does the
        // converted file.
        buffered_ += input + job->conversion.Size();
        done_.push_back(job.get());
        finished_.notify_all();
    }
    // Done under the same lock as the last look at waiting_, so a texture added meanwhile is
    // either seen by the loop or finds converting_ lowered and starts a new task.
    --converting_;
    finished_.notify_all();
}

bool ConversionPipeline::FrontReady()
{
    const PendingEntry& front = queue_.front();
    if (!front.texture) return true;
    std::lock_guard lock(mutex_);
    return std::find(done_.begin(), done_.end(), front.texture.get()) != done_.end();
}

void ConversionPipeline::WriteFront()
{
    PendingEntry entry = std::move(queue_.front());
    queue_.pop_front();
    {
        std::unique_lock lock(mutex_);
        std::size_t held = entry.bytes ? entry.bytes->size() : 0;
        if (entry.texture) {
            finished_.wait(lock, [&] {
                return std::find(done_.begin(), done_.end(), entry.texture.get()) != done_.end();
            });
            // The address must go before the job is freed, or a later job at the same address
            // would look finished.
            done_.erase(std::find(done_.begin(), done_.end(), entry.texture.get()));
            held += entry.texture->conversion.Size();
        }
        // Must equal what was added, or the unsigned count drifts: for a texture, entry.bytes and
        // the job's bytes have to be the same size.
        buffered_ -= held;
    }
    write_(entry);
}

void ConversionPipeline::MakeRoom(std::size_t size, bool texture)
{
    for (;;) {
        while (!queue_.empty() && FrontReady()) WriteFront();
        if (queue_.empty()) return;
        std::unique_lock lock(mutex_);
        const auto roomy = [&] { return texture ? waiting_.size() < jobs_ : buffered_ + size <= kBudget; };
        const TextureJob* front = queue_.front().texture.get();
        // Waiting for room alone could last for ever, since room in the budget comes only from
        // writing the front, which this thread does.
        finished_.wait(lock, [&] {
            return roomy() || std::find(done_.begin(), done_.end(), front) != done_.end();
        });
        if (roomy()) return;
    }
}

void ConversionPipeline::Add(PendingEntry entry)
{
    {
        std::lock_guard lock(mutex_);
        if (!entry.texture) buffered_ += entry.bytes ? entry.bytes->size() : 0;
        if (entry.texture) {
            waiting_.push_back(entry.texture);
            if (converting_ < jobs_) {
                ++converting_;
                pool_.Submit([this] { ConvertWaiting(); });
            }
        }
    }
    queue_.push_back(std::move(entry));
    while (!queue_.empty() && FrontReady()) WriteFront();
}

void ConversionPipeline::Finish()
{
    while (!queue_.empty()) WriteFront();
}

}  // namespace PKG
