#include "console/standard_streams_native.h"

namespace PKG {

// A terminal here takes bytes.
std::optional<int> WriteToConsole(std::FILE*, std::string_view)
{
    return std::nullopt;
}

}  // namespace PKG
