#pragma once

#include <filesystem>
#include <optional>

#include "app/run_context.h"

namespace PKG {

// Writes a texture from a picture (--encode): the texture library reads the
// picture and encodes it; this checks the files involved, writes the texture
// and says so.
class EncodeRun {
public:
    explicit EncodeRun(const RunContext& run) : run_(run) {}

    // Encodes the PNG or DDS file at picture into the texture output, after
    // the texture at like where one is given.
    void Run(const std::filesystem::path& picture, const std::filesystem::path& output,
             const std::optional<std::filesystem::path>& like);

private:
    // A refusal: its line, and nothing done.
    void Refuse(const std::string& line) const;

    const RunContext& run_;
};

}  // namespace PKG
