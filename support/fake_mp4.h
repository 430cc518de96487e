#pragma once

#include <string>
#include <string_view>

namespace kravel::fixtures {

// The smallest ISO base media file that names its brand: an ftyp box
// (big-endian size, "ftyp", major brand, minor version 0, compatible brands
// major + "isom") followed by an mdat box holding `payload`. Nothing plays it;
// it is enough for anything that identifies MP4 data by its first box.
std::string FakeMp4(std::string_view majorBrand, std::string_view payload);

}  // namespace kravel::fixtures
