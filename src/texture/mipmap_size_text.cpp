#include "texture/mipmap_size_text.h"

namespace PKG {

// Appended piece by piece: g++ 12 warns (wrongly) about the copies inside
// a chain of string additions that starts from a literal.
std::string MipmapSizeText(const TexMipmap& mipmap, std::uint64_t bytes)
{
    std::string text(1, '(');
    text += std::to_string(mipmap.width);
    text += 'x';
    text += std::to_string(mipmap.height);
    text += ", ";
    text += std::to_string(bytes);
    text += " bytes)";
    return text;
}

}  // namespace PKG
