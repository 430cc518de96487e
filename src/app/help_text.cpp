/*
 * Assembles the text of --help from fixed passages and one line for each entry of the option
 * table. The table is walked twice, first to measure the widest synopsis and then to write the
 * lines, so the descriptions stay aligned when an option is added.
 */
#include "app/help_text.h"

#include <algorithm>

#include "app/option_table.h"

namespace PKG {
namespace {

constexpr std::string_view kCommandLine =
    "\n"
    "with options:\n"
    "    kravel [OPTION]... INPUT [OUTPUT]\n"
    "INPUT is a package (.pkg, .mpkg), a texture (.tex) or a directory of them;\n"
    "OUTPUT is the directory to write to, out when none is given.\n"
    "options:\n";

constexpr std::string_view kPatternsAndExamples =
    "GLOB: * any run of bytes, ? one byte, [a-z] or [!a] one byte of a set;\n"
    "a GLOB without / is matched against file names, one with / against whole names.\n"
    "examples:\n"
    "    kravel -l -i '*.tex' demo.pkg\n"
    "    kravel -d -j 0 -x 'shaders/*' demo.pkg outdir\n";

// "  -i, --include GLOB", or "      --json" for an option without a short name.
std::string Synopsis(const OptionSpec& spec)
{
    // Six spaces match the width of "  -i, ", which keeps the long names in one column.
    std::string text = spec.shortName != '\0' ? std::string("  -") + spec.shortName + ", " : std::string(6, ' ');
    text += "--";
    text += spec.longName;
    if (spec.TakesValue()) {
        text += ' ';
        text += spec.valueName;
    }
    return text;
}

}  // namespace

std::string HelpText()
{
    std::size_t width = 0;
    for (const OptionSpec& spec : OptionTable()) width = std::max(width, Synopsis(spec).size());

    std::string text(kUsageText);
    text += kCommandLine;
    for (const OptionSpec& spec : OptionTable()) {
        const std::string synopsis = Synopsis(spec);
        text += synopsis;
        // width is the largest synopsis, so the subtraction cannot wrap. If the widest has 20
        // characters, one of 12 gets 10 spaces and the widest gets 2.
        text.append(width + 2 - synopsis.size(), ' ');
        text += spec.description;
        text += '\n';
    }
    text += kPatternsAndExamples;
    return text;
}

}  // namespace PKG
