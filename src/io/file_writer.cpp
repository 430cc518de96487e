#include "io/file_writer.h"

#include <system_error>

#include "io/path_text.h"

namespace PKG {

FileWriter::FileWriter(std::string narrowPath, Console& console)
    : narrowPath_(std::move(narrowPath)), console_(&console)
{
}

void FileWriter::OpenStream(std::ios::openmode mode)
{
    stream_.open(narrowPath_, mode | std::ios::out | std::ios::trunc);
}

FileWriter FileWriter::Open(const std::filesystem::path& path, std::ios::openmode mode, Console& console)
{
    FileWriter writer(ToNarrow(path), console);
    writer.OpenStream(mode);
    if (writer.IsOpen()) return writer;

    // Only a missing parent is worth a second attempt; anything else in the
    // way (a directory of the file's name, a parent that is a regular file,
    // no permission) stays in the way.
    const std::filesystem::path parent = path.parent_path();
    std::error_code error;
    if (!parent.empty() && !std::filesystem::exists(parent, error) && !error) {
        std::filesystem::create_directories(parent, error);
        if (error) {
            writer.closed_ = true;
            console.Err("could not create directory: " + ToNarrow(parent));
            return writer;
        }
        writer.OpenStream(mode);
        if (writer.IsOpen()) return writer;
    }
    writer.closed_ = true;
    console.Err("cound not create file: " + writer.narrowPath_);
    return writer;
}

Outcome FileWriter::WriteWhole(const std::filesystem::path& path, const char* data, std::size_t size,
                              Console& console)
{
    FileWriter writer = Open(path, std::ios::binary, console);
    writer.Write(data, size);
    return writer.Close() ? Outcome::Done() : Outcome::Failed();
}

FileWriter::~FileWriter()
{
    if (!closed_ && console_) Close();
}

void FileWriter::Write(const std::string& bytes, std::size_t count)
{
    Write(bytes.data(), count == 0 || count > bytes.size() ? bytes.size() : count);
}

void FileWriter::Write(const char* bytes, std::size_t count)
{
    if (!IsOpen() || count == 0) return;
    stream_.write(bytes, static_cast<std::streamsize>(count));
}

bool FileWriter::Close()
{
    if (closed_) return false;
    closed_ = true;
    if (!IsOpen()) return false;
    stream_.flush();
    const bool written = static_cast<bool>(stream_);
    stream_.close();
    if (written && stream_) return true;
    console_->Err("could not write file: " + narrowPath_);
    std::error_code ignored;
    std::filesystem::remove(FromNarrow(narrowPath_), ignored);
    return false;
}

}  // namespace PKG
