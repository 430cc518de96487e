#pragma once

#include <string>

namespace kravel::fixtures {

// A package shaped like one a real project ships: JSON descriptors, materials,
// binary models, shaders, a PNG, a deep directory, and a texture of every kind
// the converter handles (raw RGBA8888 / R8 / RG88 plain and LZ4, opaque raw
// formats, embedded PNG and JPEG, an MP4 video, the TEXB0001 and TEXB0002
// layouts, several mipmaps across two images). Well under 2 MB, and the same
// bytes on every build.
std::string BuildSamplePackage();

// One LZ4-compressed RGBA8888 texture, for trying a single-file conversion.
std::string BuildSampleTexture();

}  // namespace kravel::fixtures
