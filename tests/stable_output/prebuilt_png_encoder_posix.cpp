/*
 * Looks the encoder up in the shared library at run time. When the load fails, missingHere stays
 * false, so the calling test fails instead of skipping.
 */
#include "prebuilt_png_encoder.h"

#include <dlfcn.h>

namespace kravel::testing {

PngToMem LoadPrebuiltPngEncoder(std::string& why, bool& missingHere)
{
    missingHere = false;
    static void* library = dlopen("libstb.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* error = dlerror();
        why = std::string("libstb.so.0 (Debian package libstb0) is needed to compare with: ") + (error ? error : "");
        return nullptr;
    }
    return reinterpret_cast<PngToMem>(dlsym(library, "stbi_write_png_to_mem"));
}

}  // namespace kravel::testing
