#pragma once

#include <string_view>

namespace PKG {

// Where the program's lines go. Every line is written whole and flushed at
// once, so that the order of lines across the two streams is the order in
// which they were said.
class Console {
public:
    virtual ~Console() = default;

    // A line on standard output (the usage text, "convert file: " lines).
    virtual void Out(std::string_view line) = 0;
    // A line on standard error (every problem).
    virtual void Err(std::string_view line) = 0;

    // A text of several lines on standard output, one Out() per line, so
    // that each line is treated as one; the bytes are those of Out(text).
    void OutLines(std::string_view text);
};

}  // namespace PKG
