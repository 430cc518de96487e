#include "app/conversion_pipeline.h"

#include <algorithm>
#include <exception>

#include "texture/texture_description.h"

namespace PKG {

ConversionPipeline::ConversionPipeline(ThreadPool& pool, unsigned jobs, ConversionSettings settings, bool describe,
                                       Write write)
    : pool_(pool), jobs_(std::max(jobs, 1u)), settings_(settings), describe_(describe), write_(std::move(write))
{
}

ConversionPipeline::~ConversionPipeline()
{
    // Conversions hold pointers into the queue's jobs: none may outlive it.
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [&] { return running_ == 0; });
}

void ConversionPipeline::Convert(const std::shared_ptr<TextureJob>& job)
{
    try {
        const std::shared_ptr<BinaryReader> reader =
            BinaryReader::OverMemory(job->texPath, job->bytes->data(), job->bytes->size());
        if (describe_)
            job->describedExtension = OutputExtension(DescribeTexture(*reader->Section(0, reader->Size())), settings_.decode);
        job->conversion = ConvertTexture(*reader, job->lines, settings_);
    } catch (const std::exception& error) {
        job->conversion = TextureConversion{};
        job->conversion.outcome = Outcome::Failed(std::string("kravel: ") + error.what(), false);
    }
    job->bytes.reset();
    std::lock_guard lock(mutex_);
    --running_;
    done_.push_back(job.get());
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
    if (entry.texture) {
        std::unique_lock lock(mutex_);
        finished_.wait(lock, [&] {
            return std::find(done_.begin(), done_.end(), entry.texture.get()) != done_.end();
        });
        done_.erase(std::find(done_.begin(), done_.end(), entry.texture.get()));
    }
    buffered_ -= entry.bytes ? entry.bytes->size() : 0;
    write_(entry);
}

void ConversionPipeline::MakeRoom(std::size_t size)
{
    while (!queue_.empty() && FrontReady()) WriteFront();
    while (!queue_.empty()) {
        bool full = buffered_ + size > kBudget;
        {
            std::lock_guard lock(mutex_);
            full = full || running_ >= jobs_;
        }
        if (!full) break;
        WriteFront();
        while (!queue_.empty() && FrontReady()) WriteFront();
    }
}

void ConversionPipeline::Add(PendingEntry entry)
{
    buffered_ += entry.bytes ? entry.bytes->size() : 0;
    if (entry.texture) {
        {
            std::lock_guard lock(mutex_);
            ++running_;
        }
        std::shared_ptr<TextureJob> job = entry.texture;
        pool_.Submit([this, job] { Convert(job); });
    }
    queue_.push_back(std::move(entry));
    while (!queue_.empty() && FrontReady()) WriteFront();
}

void ConversionPipeline::Finish()
{
    while (!queue_.empty()) WriteFront();
}

}  // namespace PKG
