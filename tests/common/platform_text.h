#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kravel::testing {

// What the program prints, as this platform shows it. Expectations are
// written with '/' between path elements and "\n" ending lines; on Windows
// paths show '\' and the text streams end lines with "\r\n".

// Whether this is a Windows build, for the few expectations that differ there
// in more than separators and line ends.
bool OnWindows();

// The line end of standard output and standard error.
std::string_view LineEnd();

// `portable` with every "\n" turned into the platform's line end.
std::string WithLineEnds(std::string_view portable);

// A path written with '/' between its elements, as this platform's paths
// show it.
std::string NativePath(std::string_view portable);

// The quoted form of "convert file: " lines: inside double quotes, with a
// backslash before every double quote and every backslash.
std::string Quoted(std::string_view text);

// The whole "convert file: " line of a path written with '/'.
std::string ConvertFileLine(std::string_view portablePath);

// Output split at the platform's line ends; a last line without one counts too.
std::vector<std::string> OutputLines(const std::string& output);

}  // namespace kravel::testing
