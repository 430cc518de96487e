#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "io/console.h"

namespace PKG {

// A console that keeps its lines, in order and with their stream, until they
// are replayed into another console: work done on another thread says its
// lines here, and the thread that prints them does so in its own order.
class RecordedLines final : public Console {
public:
    void Out(std::string_view line) override { lines_.emplace_back(false, std::string(line)); }
    void Err(std::string_view line) override { lines_.emplace_back(true, std::string(line)); }

    void ReplayInto(Console& console) const
    {
        for (const auto& [error, line] : lines_) {
            if (error) console.Err(line);
            else console.Out(line);
        }
    }

private:
    std::vector<std::pair<bool, std::string>> lines_;
};

}  // namespace PKG
