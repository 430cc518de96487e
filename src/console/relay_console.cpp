/*
 * Passes lines to the current target under the mutex that also guards the pointer to it. A target
 * must therefore not call back into the same relay.
 */
#include "console/relay_console.h"

namespace PKG {

void RelayConsole::RouteTo(Console& target)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    target_ = &target;
}

// The lock covers only the reading of the pointer: another thread may change the target once this
// has returned.
Console& RelayConsole::Target() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return *target_;
}

void RelayConsole::Out(std::string_view line)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    target_->Out(line);
}

void RelayConsole::Err(std::string_view line)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    target_->Err(line);
}

}  // namespace PKG
