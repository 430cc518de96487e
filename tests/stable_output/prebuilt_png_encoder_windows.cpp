/*
 * Always returns null with missingHere set, which makes the calling test skip before comparing
 * anything.
 */
#include "prebuilt_png_encoder.h"

namespace kravel::testing {

PngToMem LoadPrebuiltPngEncoder(std::string& why, bool& missingHere)
{
    missingHere = true;
    why = "the prebuilt stb library to compare with is Debian's Linux build; no Windows build of it exists";
    return nullptr;
}

}  // namespace kravel::testing
