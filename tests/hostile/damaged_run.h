#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace kravel::hostile {

// One damaged version of a sample file.
struct Damage {
    std::string what;
    std::string bytes;
};

// The file cut short at every length from 0 to one byte short of whole.
std::vector<Damage> EveryPrefix(const std::string& whole);
// One byte changed, at every position: all bits flipped, the top bit
// flipped (a length turns negative or huge), the low bit flipped (a count or
// a flag one off).
std::vector<Damage> EveryFlippedByte(const std::string& whole);

// What a sweep saw over all its runs.
struct SweepResult {
    int runs = 0;
    long peakRssKiB = 0;
    // One line per run that broke a rule; empty when all were good.
    std::vector<std::string> faults;
};

// Runs the kravel executable once per damaged input, each in a fresh working
// directory that holds the input (named inputName), a sentinel file, and
// nothing else. The rules for every run: it exits by itself with status 0 or
// 1 in time, no error escapes to the program's last-resort handler, memory
// stays below a fixed ceiling, the sentinel is untouched, and nothing appears
// beside the input but the output directory "out" (for a package) or the
// input's converted file (for a texture).
SweepResult Sweep(const std::vector<Damage>& damaged, const std::string& inputName);

}  // namespace kravel::hostile
