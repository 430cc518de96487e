/*
 * Lowers this process's file size limit for the object's lifetime, with SIGXFSZ ignored so that an
 * oversized write returns an error.
 */
#include "file_size_limit.h"

#include <csignal>
#include <sys/resource.h>

namespace kravel::testing {

FileSizeLimit::FileSizeLimit(std::uint64_t bytes)
{
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    savedLimit_ = saved.rlim_cur;
    savedHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    // The hard limit stays as it was, so the destructor may raise the soft one again without
    // privilege.
    const rlimit limit{static_cast<rlim_t>(bytes), saved.rlim_max};
    setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit()
{
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = static_cast<rlim_t>(savedLimit_);
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, savedHandler_);
}

std::string FileSizeLimit::Unavailable()
{
    return {};
}

}  // namespace kravel::testing
