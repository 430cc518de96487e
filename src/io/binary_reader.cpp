/*
 * Reads numbers, strings and raw bytes from a file or from memory, within a window of size_ bytes.
 * ReadRaw() does the copying for the typed reads: it moves position_ on and sets failed_ when it
 * gets less than was asked. From then on reads give nothing and Seek() has no effect until
 * ClearFailure(), so a caller can read several fields and check once. For a file, position_ and
 * the place of stream_ must stay in step.
 */
#include "io/binary_reader.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <vector>

#include "io/path_text.h"
#include "io/thread_pool.h"

namespace PKG {

Said<std::shared_ptr<BinaryReader>> BinaryReader::Open(const std::filesystem::path& path)
{
    Said<std::shared_ptr<BinaryReader>> opened;
    // Only a regular file has a size to check stored lengths against; a
    // directory opens as a stream on some systems but holds nothing to read.
    std::error_code error;
    const bool regular = std::filesystem::is_regular_file(path, error);
    const std::uint64_t size = regular ? std::filesystem::file_size(path, error) : 0;
    if (regular && !error) {
        auto reader = std::make_shared<BinaryReader>(OpenTag{}, path, size);
        if (reader->stream_.is_open()) {
            opened.value = std::move(reader);
            return opened;
        }
    }
    opened.outcome.status = Outcome::Status::Rejected;
    opened.outcome.Say("Failed to open file " + ToDisplay(path));
    return opened;
}

// The bytes are not copied: data must outlive this reader and its sections.
std::shared_ptr<BinaryReader> BinaryReader::OverMemory(std::string path, const void* data, std::size_t size)
{
    return std::make_shared<BinaryReader>(OpenTag{}, std::move(path), size, static_cast<const char*>(data));
}

BinaryReader::BinaryReader(OpenTag, std::string path, std::uint64_t size, const char* memory)
    : memory_(memory), path_(std::move(path)), size_(size)
{
}

BinaryReader::BinaryReader(OpenTag, std::filesystem::path file, std::string path, std::uint64_t base,
                           std::uint64_t size, std::size_t bufferSize)
    : base_(base), streamBuffer_(new char[bufferSize]), file_(std::move(file)), path_(std::move(path)), size_(size)
{
    // Set before open(), since a standard library may ignore a buffer given to a file that is
    // already open.
    stream_.rdbuf()->pubsetbuf(streamBuffer_.get(), static_cast<std::streamsize>(bufferSize));
    stream_.open(file_, std::ios::in | std::ios::binary);
    if (base_ != 0) stream_.seekg(static_cast<std::streamoff>(base_), std::ios::beg);
    if (!stream_) failed_ = true;
}

// Clamps to this reader's window: with size_ 100, offset 90 and length 20 keep 10 bytes, and
// offset 150 gives an empty section. A section of a file opens the file anew, so it has its own
// position, counted from 0, and leaves this reader's stream alone.
std::shared_ptr<BinaryReader> BinaryReader::Section(std::uint64_t offset, std::uint64_t length) const
{
    const std::uint64_t start = offset < size_ ? offset : size_;
    const std::uint64_t available = size_ - start;
    const std::uint64_t kept = length < available ? length : available;
    if (memory_) return OverMemory(path_, memory_ + start, static_cast<std::size_t>(kept));
    // Headers and records are a few dozen bytes between long runs of pixels
    // that are passed over: a small buffer reads little more than them.
    constexpr std::size_t kSectionBuffer = 512;
    return std::make_shared<BinaryReader>(OpenTag{}, file_, path_, base_ + start, kept, kSectionBuffer);
}

// path_ is made from the member file_, as the parameter has been moved from; file_ must stay
// declared before path_. Open() checks whether the stream opened.
BinaryReader::BinaryReader(OpenTag, std::filesystem::path file, std::uint64_t size)
    : file_(std::move(file)), path_(ToDisplay(file_)), size_(size)
{
    stream_.open(file_, std::ios::in | std::ios::binary);
}

std::size_t BinaryReader::ReadRaw(char* dest, std::size_t count)
{
    if (count == 0) return 0;
    if (failed_) return 0;
    // This bound keeps a section from reading on into the file behind it.
    const std::uint64_t available = Remaining();
    const std::size_t wanted = count < available ? count : static_cast<std::size_t>(available);
    std::size_t got = 0;
    if (wanted > 0 && memory_) {
        std::memcpy(dest, memory_ + position_, wanted);
        got = wanted;
    } else if (wanted > 0) {
        stream_.read(dest, static_cast<std::streamsize>(wanted));
        got = static_cast<std::size_t>(stream_.gcount());
    }
    position_ += got;
    if (got < count) failed_ = true;
    return got;
}

const std::uint8_t* BinaryReader::ReadInPlace(std::size_t count)
{
    // A refusal leaves position_ and failed_ as they were, so the caller can still copy the bytes
    // with another read.
    if (!memory_ || failed_ || count > Remaining()) return nullptr;
    const char* bytes = memory_ + position_;
    position_ += count;
    return reinterpret_cast<const std::uint8_t*>(bytes);
}

std::uint8_t BinaryReader::ReadByte()
{
    char byte = 0;
    ReadRaw(&byte, 1);
    return static_cast<std::uint8_t>(byte);
}

std::int32_t BinaryReader::ReadInt32()
{
    unsigned char bytes[4] = {0, 0, 0, 0};
    ReadRaw(reinterpret_cast<char*>(bytes), 4);
    // Lowest byte first, whatever the machine's byte order: 01 02 00 00 gives 513. Bytes that
    // could not be read count as 0.
    const std::uint32_t value = static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
                                static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
    return static_cast<std::int32_t>(value);
}

std::string BinaryReader::ReadString(std::uint32_t count)
{
    std::string result;
    ReadBytes(result, count);
    return result;
}

void BinaryReader::ReadBytes(std::string& str, std::uint32_t count)
{
    const std::uint64_t available = Remaining();
    // A stored count may exceed the data: with 10 bytes left, a count of 1000 allocates 10 and
    // then sets failed_.
    str.resize(count < available ? count : static_cast<std::size_t>(available));
    const std::size_t got = ReadRaw(str.data(), count < str.size() ? count : str.size());
    if (got < count) failed_ = true;
    str.resize(got);
}

std::size_t BinaryReader::ReadInto(char* dest, std::size_t count)
{
    return ReadRaw(dest, count);
}

std::size_t BinaryReader::ReadIntoOnPool(char* dest, std::size_t count, ThreadPool* pool)
{
    // Slices small enough that a block of a few megabytes keeps several
    // threads busy, large enough that opening the file again is no cost.
    constexpr std::size_t kSlice = std::size_t{512} << 10;
    const std::uint64_t available = Remaining();
    const std::size_t wanted = count < available ? count : static_cast<std::size_t>(available);
    if (memory_ || failed_ || !pool || pool->ThreadCount() < 2 || wanted < 2 * kSlice) return ReadRaw(dest, count);
    const std::size_t slices = (wanted + kSlice - 1) / kSlice;
    std::vector<std::size_t> got(slices, 0);
    pool->ParallelFor(slices, [&](std::size_t slice) {
        const std::size_t start = slice * kSlice;
        const std::size_t length = std::min(kSlice, wanted - start);
        // Each slice reads through a section with its own stream, because threads cannot share
        // stream_; their parts of dest do not overlap.
        got[slice] = Section(position_ + start, length)->ReadInto(dest + start, length);
    });
    // A slice that came up short (the file shrank since it was opened)
    // ends what was read, as one read would have ended there.
    std::size_t read = 0;
    for (std::size_t slice = 0; slice < slices; ++slice) {
        read += got[slice];
        if (got[slice] < std::min(kSlice, wanted - slice * kSlice)) break;
    }
    position_ += read;
    // The slices did not move this reader's own stream, so it is brought to position_ for the next
    // read.
    stream_.seekg(static_cast<std::streamoff>(base_ + position_), std::ios::beg);
    if (read < count || !stream_) failed_ = true;
    return read;
}

// Stops at a zero byte, which is consumed but not returned, or after maxLength bytes; a negative
// maxLength sets no limit. When the limit comes first, a zero byte right behind it stays unread.
// Data that ends before either sets failed_.
std::string BinaryReader::ReadNString(std::int32_t maxLength)
{
    std::string result;
    while (maxLength < 0 || result.size() < static_cast<std::size_t>(maxLength)) {
        if (failed_ || Remaining() == 0) {
            failed_ = true;
            break;
        }
        const char byte = static_cast<char>(ReadByte());
        if (byte == '\0') break;
        result.push_back(byte);
    }
    return result;
}

std::vector<std::uint8_t> BinaryReader::ReadByteArray()
{
    // Taken as unsigned: a stored -1 becomes 4294967295, is clamped to what remains, and ends in
    // failed_.
    const std::uint32_t length = static_cast<std::uint32_t>(ReadInt32());
    const std::uint64_t available = Remaining();
    std::vector<std::uint8_t> bytes(length < available ? length : static_cast<std::size_t>(available));
    const std::size_t got = ReadRaw(reinterpret_cast<char*>(bytes.data()), bytes.size());
    if (got < length) failed_ = true;
    bytes.resize(got);
    return bytes;
}

std::int64_t BinaryReader::Tell() const
{
    return failed_ ? -1 : static_cast<std::int64_t>(position_);
}

void BinaryReader::Seek(std::uint64_t offset)
{
    if (failed_) return;
    // Package entries mostly follow each other: a seek to where the reader
    // stands already would only cost a system call and drop the read-ahead.
    if (offset == position_) return;
    if (memory_) {
        position_ = offset;
        return;
    }
    stream_.seekg(static_cast<std::streamoff>(base_ + offset), std::ios::beg);
    if (!stream_) {
        failed_ = true;
        return;
    }
    position_ = offset;
}

void BinaryReader::ClearFailure()
{
    if (!failed_) return;
    if (memory_) {
        failed_ = false;
        return;
    }
    // The error flags go first, as seekg() cannot move a stream that has failed. position_ counts
    // only bytes that were got, so reading resumes right behind them.
    stream_.clear();
    stream_.seekg(static_cast<std::streamoff>(base_ + position_), std::ios::beg);
    failed_ = !stream_;
}

std::uint64_t BinaryReader::Remaining() const
{
    // Seek() may have gone past the end, where the subtraction would wrap round; with 0 returned,
    // the next read fails instead.
    if (failed_ || position_ >= size_) return 0;
    return size_ - position_;
}

}  // namespace PKG
