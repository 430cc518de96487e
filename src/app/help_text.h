#pragma once

#include <string>
#include <string_view>

namespace PKG {

// The usage text, printed without arguments and before the too-many-arguments
// line's end. Printed as it stands, followed by one more end of line.
inline constexpr std::string_view kUsageText =
    "\nusage:\n"
    "    kravel path/to/file.pkg [path/to/output](optional)\n"
    "example:\n"
    "    kravel demo.pkg\n"
    "    kravel demo.pkg outdir\n";

// What --help prints: the usage text, the command line with options, every
// option on one line and two examples. Like the usage text it ends with an
// end of line and is followed by one more.
std::string HelpText();

}  // namespace PKG
