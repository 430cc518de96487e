/*
 * Passes bytes to an OutputFile piece by piece and settles at closing whether the file is kept or
 * removed. A failed write only sets a flag, which stops later writes and decides the outcome at
 * closing. Close(), the destructor and move assignment all end in CloseForMove().
 */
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

FileWriter::FileWriter(std::unique_ptr<OutputFile> file, Interruption::Registered registered, std::string narrowPath,
                       std::shared_ptr<std::atomic<std::uint64_t>> bytesWritten)
    : file_(std::move(file)),
      registered_(std::move(registered)),
      narrowPath_(std::move(narrowPath)),
      bytesWritten_(std::move(bytesWritten))
{
}

FileWriter::~FileWriter()
{
    if (file_) Close();
}

FileWriter& FileWriter::operator=(FileWriter&& other) noexcept
{
    if (this == &other) return *this;
    // Closed before the members are replaced, since closing still needs the old path, registration
    // and failure flag.
    if (file_) Close();
    file_ = std::move(other.file_);
    registered_ = std::move(other.registered_);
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
        // 2.5 MiB go out as pieces of 1, 1 and 0.5 MiB, with the hook called twice.
        const std::size_t piece = count < kWritePiece ? count : kWritePiece;
        if (!file_->Write(bytes, piece)) failed_ = true;
        else if (bytesWritten_) bytesWritten_->fetch_add(piece, std::memory_order_relaxed);
        bytes += piece;
        count -= piece;
        if (count > 0)
            if (const BetweenWrites hook = betweenWrites.load()) hook();
    }
}

Outcome FileWriter::Close()
{
    // Complete: off the registry as the file goes.
    return CloseForMove().outcome;
}

Said<std::optional<FileWriter::Closed>> FileWriter::CloseForMove()
{
    Said<std::optional<Closed>> result;
    if (!file_) {
        result.outcome = Outcome::Failed();
        return result;
    }
    // Taking file_ out leaves the writer closed whatever follows. In Closed the registration is
    // declared after the file, so it is destroyed first and the registry never keeps a pointer to
    // a destroyed file.
    Closed closed{std::move(file_), std::move(registered_)};
    // Close() stands first so that it runs even after a failed write.
    const bool complete = closed.file->Close() && !failed_;
    if (complete) {
        result.value = std::move(closed);
        return result;
    }
    // Still registered while it is removed, so that an interruption in
    // between does not leave it.
    closed.file->Remove();
    result.outcome = Outcome::Failed();
    result.outcome.Say("could not write file: " + narrowPath_);
    return result;
}

}  // namespace PKG
