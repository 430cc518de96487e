#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kravel::testing {

// Where the child's standard output goes.
enum class ChildOutput {
    Pipe,      // read into ChildResult::out
    DevFull,   // /dev/full: every write fails as on a full disk
    Closed,    // descriptor 1 closed
};

// The limits a child runs under, and how its standard streams are set up.
struct ChildLimits {
    // Address-space ceiling (RLIMIT_AS) in bytes; 0 for none. Ignored in
    // sanitizer builds, whose shadow memory needs terabytes of address space.
    // On Windows the job object's limit of committed memory.
    std::uint64_t addressSpace = 0;
    // Largest file the child may write (RLIMIT_FSIZE), with SIGXFSZ at its
    // default action, as `ulimit -f` leaves it; 0 for none. Windows has no
    // such limit.
    std::uint64_t fileSize = 0;
    // The child can start no thread and no process (RLIMIT_NPROC of 1, which
    // root is not held to: as root the child becomes nobody first, and the
    // working directory must let nobody in). Windows has no such limit.
    bool noThreads = false;
    // The child is killed after this long.
    int timeoutSeconds = 60;
    ChildOutput output = ChildOutput::Pipe;
    // Standard error goes into standard output's pipe, as with 2>&1.
    bool errorsToOutput = false;
    // Descriptor 2 closed instead of read into ChildResult::err.
    bool closeStandardError = false;
};

struct ChildResult {
    // Exit status, or -1 when the child did not exit by itself.
    int exitCode = -1;
    // The signal that ended the child, or 0. On Windows the exception code
    // (0xC0000005 and the like) that ended it.
    int signal = 0;
    bool timedOut = false;
    std::string out;
    std::string err;
    // Peak resident memory of the child, in KiB.
    long maxRssKiB = 0;
};

// Runs a program with the given arguments (argv[0] is added), with no
// standard input, in the given working directory.
ChildResult RunChild(const std::filesystem::path& program, const std::vector<std::string>& args,
                     const std::filesystem::path& workingDirectory, const ChildLimits& limits = {});

// Why the limits asked for cannot be applied here, for a test that depends on
// them to skip with; empty when they all hold. A limit the system does not
// enforce is never pretended.
std::string UnenforcedLimits(const ChildLimits& limits);

// The kravel executable of this build.
std::filesystem::path KravelBinary();

// Runs the kravel executable.
ChildResult RunKravel(const std::vector<std::string>& args, const std::filesystem::path& workingDirectory,
                      const ChildLimits& limits = {});

#ifdef _WIN32
// Runs the kravel executable with arguments handed over in UTF-16 as they
// are, for names that no narrow code page of the test holds.
ChildResult RunKravelWide(const std::vector<std::wstring>& args, const std::filesystem::path& workingDirectory,
                          const ChildLimits& limits = {});
#endif

bool IsSanitizerBuild();

}  // namespace kravel::testing
