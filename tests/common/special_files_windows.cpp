#include "special_files.h"

#include <stdexcept>

namespace kravel::testing {

std::string SymbolicLinksUnavailable()
{
    return "no symbolic links are made here yet";
}

void MakeSymbolicLink(const std::filesystem::path&, const std::filesystem::path&)
{
    throw std::logic_error("MakeSymbolicLink: " + SymbolicLinksUnavailable());
}

std::string FifosUnavailable()
{
    return "Windows file systems hold no FIFOs (its named pipes live outside them)";
}

void MakeFifo(const std::filesystem::path&)
{
    throw std::logic_error("MakeFifo: " + FifosUnavailable());
}

}  // namespace kravel::testing
