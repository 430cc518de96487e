/*
 * Gives tests the reason to skip; a run attempted anyway throws with that reason, so it cannot
 * pass for a failed program.
 */
#include "pseudo_terminal.h"

#include <stdexcept>

namespace kravel::testing {

std::string TerminalsUnavailable()
{
    return "Windows has no pseudo-terminal whose output a test can read back";
}

TerminalRun RunKravelOnTerminal(const std::vector<std::string>&, const std::filesystem::path&,
                                const std::vector<std::string>&)
{
    throw std::logic_error("RunKravelOnTerminal: " + TerminalsUnavailable());
}

}  // namespace kravel::testing
