#include "console/relay_console.h"

namespace PKG {

void RelayConsole::Out(std::string_view line)
{
    target_->Out(line);
}

void RelayConsole::Err(std::string_view line)
{
    target_->Err(line);
}

}  // namespace PKG
