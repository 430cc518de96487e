#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "io/outcome.h"

namespace PKG {

class ThreadPool;

// Reads one file, or a range of bytes in memory, front to back: bytes,
// little-endian 32-bit integers, byte strings of a given length,
// NUL-terminated strings and length-prefixed byte arrays. Every format of the
// program is read through this class, with the same behaviour over a file and
// over memory.
//
// The reader knows the data's size, so a format reader can check a stored
// length against Remaining() before anything is set aside for it. A read that
// runs into the end of the file takes the bytes that are there and leaves the
// reader failed; while failed, reads get nothing (integers read as 0), seeks
// are ignored and Tell() gives -1. Nothing is thrown and nothing is printed.
//
// Integers are built from bytes, least significant first, whatever the host's
// byte order.
class BinaryReader {
public:
    // Opens a regular file for reading. On failure there is no reader, and
    // the outcome is Rejected with the line "Failed to open file <path>".
    static Said<std::shared_ptr<BinaryReader>> Open(const std::filesystem::path& path);
    // A reader over size bytes at data, which must stay valid and unchanged
    // for the reader's life; path names them in messages.
    static std::shared_ptr<BinaryReader> OverMemory(std::string path, const void* data, std::size_t size);

    BinaryReader(const BinaryReader&) = delete;
    BinaryReader& operator=(const BinaryReader&) = delete;

    // A reader of its own over length bytes from offset (as far as the data
    // goes), with the same path. Over a file it opens the file again and
    // reads through a small buffer, for reading a few fields of a large file.
    std::shared_ptr<BinaryReader> Section(std::uint64_t offset, std::uint64_t length) const;

    // The path the file was opened by, as bytes for messages (ToDisplay).
    std::string GetPath() const { return path_; }
    // The path itself, for opening and comparing; empty for a reader over
    // memory.
    const std::filesystem::path& File() const { return file_; }

    std::uint8_t ReadByte();
    std::int32_t ReadInt32();

    // Reads up to count bytes; the result holds the bytes the file had, so it
    // is shorter than count only when the end of the file came first.
    std::string ReadString(std::uint32_t count);
    void ReadBytes(std::string& str, std::uint32_t count);
    // Reads up to count bytes into dest and returns how many it got.
    std::size_t ReadInto(char* dest, std::size_t count);
    // The same; over a file, a run of a megabyte or more is read in slices
    // by the threads of `pool` at once, each through a reader of its own:
    // one thread read a 9.4 MB block out of the page cache in 3 ms, into
    // memory it had to fault in first.
    std::size_t ReadIntoOnPool(char* dest, std::size_t count, ThreadPool* pool);
    // For a reader over memory: the next count bytes where they lie, passed
    // over as if read, so that they need not be copied; they stay valid as
    // long as the memory the reader was made over. Null, and nothing read,
    // for a reader over a file, while failed, or where fewer than count bytes
    // remain.
    const std::uint8_t* ReadInPlace(std::size_t count);

    // Bytes up to the next NUL, which is consumed and not returned. With a
    // maxLength of 0 or more, stops after that many non-NUL bytes as well;
    // -1 means no limit beyond the end of the file.
    std::string ReadNString(std::int32_t maxLength);

    // A 32-bit length L, then L bytes. A length larger than the rest of the
    // file reads what is there (and fails the reader) without reserving L.
    std::vector<std::uint8_t> ReadByteArray();

    // Read position from the start of the file, or -1 when failed.
    std::int64_t Tell() const;
    // Moves to an absolute position; a position past the end is allowed and
    // makes the next read come up short. Ignored while failed.
    void Seek(std::uint64_t offset);

    bool Failed() const { return failed_; }
    // Makes a failed reader usable again at the position it had reached.
    void ClearFailure();

    std::uint64_t Size() const { return size_; }
    // Bytes between the read position and the end of the file; 0 when failed.
    std::uint64_t Remaining() const;

private:
    struct OpenTag {};

public:
    BinaryReader(OpenTag, std::filesystem::path file, std::uint64_t size);
    BinaryReader(OpenTag, std::string path, std::uint64_t size, const char* memory);
    BinaryReader(OpenTag, std::filesystem::path file, std::string path, std::uint64_t base, std::uint64_t size,
                 std::size_t bufferSize);

private:
    std::size_t ReadRaw(char* dest, std::size_t count);

    std::ifstream stream_;
    // Set for a reader over memory, which has no stream.
    const char* memory_ = nullptr;
    // Where a section's data starts in its file.
    std::uint64_t base_ = 0;
    std::unique_ptr<char[]> streamBuffer_;
    std::filesystem::path file_;
    std::string path_;
    std::uint64_t size_ = 0;
    std::uint64_t position_ = 0;
    bool failed_ = false;
};

}  // namespace PKG
