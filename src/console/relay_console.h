#pragma once

#include <mutex>
#include <string_view>

#include "console/console.h"

namespace PKG {

// A console that passes every line on to another one, which may be changed
// while the run goes on: the parts of a run hold the relay, and a progress
// line can be put in front of their lines and taken away again without any
// of them knowing.
//
// Several threads may say lines through one relay: each line reaches the
// target whole, one at a time, and a change of target waits for the line
// being passed on.
class RelayConsole final : public Console {
public:
    explicit RelayConsole(Console& target) : target_(&target) {}

    // Lines from now on go to target.
    void RouteTo(Console& target);
    Console& Target() const;

    void Out(std::string_view line) override;
    void Err(std::string_view line) override;

private:
    mutable std::mutex mutex_;
    Console* target_;
};

}  // namespace PKG
