// floor PACKAGE OUTDIR
//
// The least work that unpacking a package can be done with, for measuring
// kravel against: for every entry, one positioned read of its bytes into one
// reused buffer, an open that creates and truncates the output file (making
// the missing parent directories when, and only when, the open says they are
// missing), one write and a close. One thread, no console output, nothing
// checked beyond what keeps it from writing garbage.
//
// The entry table is read as kravel's packages lay it out: int32 header
// length, header, int32 entry count, then per entry int32 name length, name,
// int32 offset (from the end of the table) and int32 size; little-endian.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Entry {
    std::string name;
    std::uint32_t offset;
    std::uint32_t size;
};

[[noreturn]] void Fail(const std::string& what)
{
    std::fprintf(stderr, "floor: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

std::uint32_t Int32(FILE* file)
{
    unsigned char b[4];
    if (std::fread(b, 1, 4, file) != 4) Fail("short entry table");
    return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
           static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

std::string Bytes(FILE* file, std::uint32_t count)
{
    std::string text(count, '\0');
    if (count && std::fread(text.data(), 1, count, file) != count) Fail("short entry table");
    return text;
}

// Makes dir, and first its own missing parents when mkdir says they are
// missing: the fewest calls for a tree that is created top down.
void MakeDirectory(const std::string& dir)
{
    if (mkdir(dir.c_str(), 0777) == 0 || errno == EEXIST) return;
    const std::size_t slash = dir.rfind('/');
    if (errno != ENOENT || slash == std::string::npos || slash == 0) Fail("mkdir " + dir);
    MakeDirectory(dir.substr(0, slash));
    if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) Fail("mkdir " + dir);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: floor PACKAGE OUTDIR\n");
        return 2;
    }
    FILE* table = std::fopen(argv[1], "rb");
    if (!table) Fail(argv[1]);
    Bytes(table, Int32(table));
    const std::uint32_t count = Int32(table);
    std::vector<Entry> entries;
    entries.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        Entry entry;
        entry.name = Bytes(table, Int32(table));
        entry.offset = Int32(table);
        entry.size = Int32(table);
        entries.push_back(std::move(entry));
    }
    const long dataStart = std::ftell(table);
    std::fclose(table);

    const int input = open(argv[1], O_RDONLY);
    if (input < 0) Fail(argv[1]);
    const std::string outDir = argv[2];
    std::unique_ptr<char[]> buffer;
    std::size_t capacity = 0;
    for (const Entry& entry : entries) {
        if (entry.size > capacity) {
            capacity = entry.size;
            buffer.reset(new char[capacity]);  // not zero-filled: the read overwrites it
        }
        const std::string path = outDir + "/" + entry.name;
        const off_t position = static_cast<off_t>(static_cast<std::uint32_t>(dataStart) + entry.offset);
        if (pread(input, buffer.get(), entry.size, position) != static_cast<ssize_t>(entry.size)) Fail("read");
        int output = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (output < 0 && errno == ENOENT) {
            MakeDirectory(path.substr(0, path.rfind('/')));
            output = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        }
        if (output < 0) Fail("open " + path);
        if (entry.size && write(output, buffer.get(), entry.size) != static_cast<ssize_t>(entry.size)) Fail("write");
        close(output);
    }
    close(input);
    return 0;
}
