#include "texture/tex_reader.h"

#include "texture/image_container_reader.h"
#include "texture/texture_error.h"

namespace PKG {
namespace {

constexpr std::int32_t kMagicLimit = 16;
constexpr std::int32_t kVideoFlag = 0x20;

}  // namespace

std::optional<Tex> ReadTex(BinaryReader& reader, Console& console, MipmapBytes bytes)
{
    Tex tex;
    tex.texvMagic = reader.ReadNString(kMagicLimit);
    if (tex.texvMagic != "TEXV0005") {
        console.Err("bad magic");
        return std::nullopt;
    }
    tex.texiMagic = reader.ReadNString(kMagicLimit);
    if (tex.texiMagic != "TEXI0001") {
        console.Err("bad magic");
        return std::nullopt;
    }
    TexHeader& header = tex.header;
    header.textureFormat = reader.ReadInt32();
    header.flags = reader.ReadInt32();
    header.extra1 = reader.ReadInt32();
    header.extra2 = reader.ReadInt32();
    header.extra3 = reader.ReadInt32();
    header.extra4 = reader.ReadInt32();
    header.extra5 = reader.ReadInt32();
    if (reader.Failed()) throw TextureError("truncated texture", TextureError::Wording::WithPath);
    tex.isVideo = (header.flags & kVideoFlag) != 0;
    tex.container = ReadImageContainer(reader, header.textureFormat, console, bytes);
    if (reader.Failed()) throw TextureError("truncated texture", TextureError::Wording::WithPath);
    return tex;
}

}  // namespace PKG
