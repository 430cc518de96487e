#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "io/outcome.h"

namespace kravel::testing {

// Keeps every line in the order it was said, with the stream it went to, so
// that tests can check the order of lines across standard output and error.
class RecordingConsole final : public PKG::Console {
public:
    enum class Stream { Out, Err };
    struct Line {
        Stream stream;
        std::string text;
        bool operator==(const Line&) const = default;
    };

    void Out(std::string_view line) override { lines.push_back({Stream::Out, std::string(line)}); }
    void Err(std::string_view line) override { lines.push_back({Stream::Err, std::string(line)}); }

    // The lines of an outcome of the libraries, as a run without -q prints
    // them about file.
    void Hear(const PKG::Outcome& outcome, const std::string& file = "")
    {
        for (const PKG::Line& line : outcome.lines)
            lines.push_back({line.stream == PKG::Line::Stream::Out ? Stream::Out : Stream::Err, line.About(file)});
    }

    std::vector<std::string> OutLines() const { return Of(Stream::Out); }
    std::vector<std::string> ErrLines() const { return Of(Stream::Err); }

    // "out: ..." and "err: ..." lines joined by '\n', for readable failures.
    std::string Transcript() const
    {
        std::string text;
        for (const Line& line : lines) {
            text += line.stream == Stream::Out ? "out: " : "err: ";
            text += line.text;
            text += '\n';
        }
        return text;
    }

    std::vector<Line> lines;

private:
    std::vector<std::string> Of(Stream stream) const
    {
        std::vector<std::string> result;
        for (const Line& line : lines)
            if (line.stream == stream) result.push_back(line.text);
        return result;
    }
};

}  // namespace kravel::testing
