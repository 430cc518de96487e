#pragma once

#include <filesystem>
#include <fstream>
#include <ios>
#include <string>
#include <string_view>

#include "io/console.h"
#include "io/outcome.h"

namespace PKG {

// Writes one output file. Opening creates or truncates the file and, when the
// first attempt fails because directories on the way are missing, creates
// them and tries once more. Every failure is reported here, once, on the
// console's error stream:
//   "cound not create file: <path>"      the file cannot be opened
//   "could not create directory: <dir>"  a missing directory cannot be made
//   "could not write file: <path>"       a write or the close failed; the
//                                        incomplete file is removed
class FileWriter {
public:
    static FileWriter Open(const std::filesystem::path& path, std::ios::openmode mode, Console& console);
    // Opens, writes size bytes and closes, in binary mode. Failed when the
    // file was not written completely; the line has been printed then.
    static Outcome WriteWhole(const std::filesystem::path& path, const char* data, std::size_t size,
                              Console& console);

    FileWriter(FileWriter&&) = default;
    FileWriter& operator=(FileWriter&&) = delete;
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;
    ~FileWriter();

    bool IsOpen() const { return stream_.is_open(); }

    // Writes count bytes of the string in one write; a count of 0 writes all.
    void Write(const std::string& bytes, std::size_t count = 0);
    void Write(const char* bytes, std::size_t count);

    // Flushes and closes. True when the file was open and every byte reached
    // it; otherwise the failure has been reported and, if the file had been
    // opened, it is gone.
    bool Close();

private:
    FileWriter(std::string narrowPath, Console& console);
    void OpenStream(std::ios::openmode mode);

    std::ofstream stream_;
    std::string narrowPath_;
    Console* console_;
    bool closed_ = false;
};

}  // namespace PKG
