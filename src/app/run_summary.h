#pragma once

#include "io/outcome.h"

namespace PKG {

// What a run came to, gathered from the outcomes of its operations; it alone
// decides the exit status.
class RunSummary {
public:
    void Add(const Outcome& outcome)
    {
        // A replaced file has been named; what it held is missing.
        if (outcome.status == Outcome::Status::Failed || outcome.status == Outcome::Status::Replaced) ++failed_;
        if (outcome.status == Outcome::Status::Rejected) ++rejected_;
    }

    bool Complete() const { return failed_ == 0 && rejected_ == 0; }
    int ExitStatus() const { return Complete() ? 0 : 1; }

private:
    int failed_ = 0;
    int rejected_ = 0;
};

}  // namespace PKG
