#pragma once

#include <cstdint>
#include <string>

namespace kravel::testing {

// While it lives, writes of this process fail past `bytes` in one file, as
// they would on a full disk (RLIMIT_FSIZE with SIGXFSZ ignored).
class FileSizeLimit {
public:
    explicit FileSizeLimit(std::uint64_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    // Why this system has no such limit, for the test to skip with; empty
    // where it has one.
    static std::string Unavailable();

private:
    std::uint64_t savedLimit_ = 0;
    void (*savedHandler_)(int) = nullptr;
};

}  // namespace kravel::testing
