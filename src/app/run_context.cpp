/*
 * Prints an outcome's lines to the run's console, then counts the outcome once in the summary,
 * even when it has no lines.
 */
#include "app/run_context.h"

namespace PKG {

void RunContext::Note(const Outcome& outcome, const std::string& file) const
{
    for (const Line& line : outcome.lines) {
        if (line.stream == Line::Stream::Out)
            console.Out(line.text);
        else if (options.quiet && line.naming == Line::Naming::Fixed)
            console.Err(file + ": " + line.text);
        else
            console.Err(line.About(file));
    }
    summary.Add(outcome);
}

}  // namespace PKG
