#pragma once

// Real pictures as a project stores them: the large wallpapers that Debian's
// plasma-workspace-wallpapers installs (5120 x 2880, PNG and JPEG), each made
// into a DXT5 texture.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kravel::bench {

// 8-bit RGBA pixels, rows packed, top row first.
struct Picture {
    int width = 0;
    int height = 0;
    std::string rgba;
};

// The 5120 x 2880 pictures below `root` (`NAME/contents/images*/5120x2880.png`
// or `.jpg`), in name order; none when the package is not installed.
std::vector<std::filesystem::path> WallpaperFiles(const std::filesystem::path& root = "/usr/share/wallpapers");

// A PNG (libpng) or JPEG (libjpeg) file as RGBA; nothing when it cannot be
// read.
std::optional<Picture> ReadPicture(const std::filesystem::path& file);

// The picture as a game engine stores it: DXT5 blocks (libsquish) in the
// top-left corner of the smallest power-of-two mipmap that holds it (8192 x
// 4096 for 5120 x 2880), transparent black around it, extra3 x extra4 the
// picture's size; then every smaller mipmap down to 1 x 1, each the one
// before halved with a 2 x 2 box; each mipmap one LZ4 block.
std::string PhotoTextureFile(const Picture& picture);

}  // namespace kravel::bench
