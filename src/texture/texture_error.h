#pragma once

#include <stdexcept>
#include <string>

namespace PKG {

// A texture that cannot be converted. It ends the conversion of that one
// texture, never the run. Some failures have a fixed text of their own
// ("LZ4 decompression failed"); the others are said together with the file.
class TextureError : public std::runtime_error {
public:
    enum class Wording { AsIs, WithPath };

    TextureError(const std::string& what, Wording wording) : std::runtime_error(what), wording_(wording) {}

    // Whether the line names the texture's file after the text.
    bool NamesFile() const { return wording_ == Wording::WithPath; }

    // The line to print for the texture at path.
    std::string Line(const std::string& path) const
    {
        return NamesFile() ? std::string(what()) + ": " + path : std::string(what());
    }

private:
    Wording wording_;
};

}  // namespace PKG
