#include "io/file_writer.h"

#include <atomic>

namespace PKG {
namespace {

std::atomic<FileWriter::BetweenWrites> betweenWrites{nullptr};

}  // namespace

void FileWriter::SetBetweenWritesHook(BetweenWrites hook)
{
    betweenWrites.store(hook);
}

FileWriter::FileWriter(std::unique_ptr<OutputFile> file, std::string narrowPath,
                       std::shared_ptr<std::uint64_t> bytesWritten)
    : file_(std::move(file)),
      narrowPath_(std::move(narrowPath)),
      bytesWritten_(std::move(bytesWritten))
{
    if (file_) interruptible_ = std::make_unique<Interruption::Writing>(file_.get());
}

FileWriter::~FileWriter()
{
    if (file_) Close();
}

FileWriter& FileWriter::operator=(FileWriter&& other) noexcept
{
    if (this == &other) return *this;
    if (file_) Close();
    file_ = std::move(other.file_);
    interruptible_ = std::move(other.interruptible_);
    narrowPath_ = std::move(other.narrowPath_);
    bytesWritten_ = std::move(other.bytesWritten_);
    failed_ = other.failed_;
    return *this;
}

void FileWriter::Write(const std::string& bytes, std::size_t count)
{
    Write(bytes.data(), count == 0 || count > bytes.size() ? bytes.size() : count);
}

void FileWriter::Write(const char* bytes, std::size_t count)
{
    while (file_ && !failed_ && count > 0) {
        const std::size_t piece = count < kWritePiece ? count : kWritePiece;
        if (!file_->Write(bytes, piece)) failed_ = true;
        else if (bytesWritten_) *bytesWritten_ += piece;
        bytes += piece;
        count -= piece;
        if (count > 0)
            if (const BetweenWrites hook = betweenWrites.load()) hook();
    }
}

Outcome FileWriter::Close()
{
    if (!file_) return Outcome::Failed();
    // Once it is being closed, the file holds everything it will hold.
    interruptible_.reset();
    const std::unique_ptr<OutputFile> file = std::move(file_);
    const bool closed = file->Close();
    if (!failed_ && closed) return Outcome::Done();
    file->Remove();
    Outcome outcome = Outcome::Failed();
    outcome.Say("could not write file: " + narrowPath_);
    return outcome;
}

}  // namespace PKG
