#include "io/file_writer.h"

namespace PKG {

FileWriter::FileWriter(std::unique_ptr<OutputFile> file, std::string narrowPath, Console& console,
                       std::shared_ptr<std::uint64_t> bytesWritten)
    : file_(std::move(file)),
      narrowPath_(std::move(narrowPath)),
      console_(&console),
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
    if (file_) Close();
    file_ = std::move(other.file_);
    narrowPath_ = std::move(other.narrowPath_);
    console_ = other.console_;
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
    if (!file_ || failed_ || count == 0) return;
    if (!file_->Write(bytes, count)) failed_ = true;
    else if (bytesWritten_) *bytesWritten_ += count;
}

bool FileWriter::Close()
{
    if (!file_) return false;
    const std::unique_ptr<OutputFile> file = std::move(file_);
    const bool closed = file->Close();
    if (!failed_ && closed) return true;
    console_->Err("could not write file: " + narrowPath_);
    file->Remove();
    return false;
}

}  // namespace PKG
