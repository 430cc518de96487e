#pragma once

#include <string>

namespace kravel::testing {

using PngToMem = unsigned char* (*)(const unsigned char*, int, int, int, int, int*);

// stbi_write_png_to_mem of the system's prebuilt stb library, loaded on its
// own (local symbols, so that it does not resolve to kravel's copy). Null when
// it cannot be had, with the reason in `why`; `missingHere` tells whether this
// platform has no such library at all (the test skips) rather than a missing
// package (the test fails).
PngToMem LoadPrebuiltPngEncoder(std::string& why, bool& missingHere);

}  // namespace kravel::testing
