/*
 * Lays a texture out as one run of bytes: two version texts, seven header integers, the
 * container's name and its fields, then each mipmap's record followed by its data.
 * SerializeTexture decides the order and Bytes appends; the container string alone settles which
 * optional fields appear.
 */
#include "texture/texture_writer.h"

namespace PKG {
namespace {

class Bytes {
public:
    explicit Bytes(std::size_t reserve) { out_.reserve(reserve); }

    void Int32(std::int32_t value)
    {
        // Shifting the unsigned form gives the two's complement bytes, lowest first: -2 goes out
        // as fe ff ff ff.
        const auto bits = static_cast<std::uint32_t>(value);
        for (int shift = 0; shift < 32; shift += 8) out_.push_back(static_cast<std::uint8_t>(bits >> shift));
    }
    void Text(const std::string& text)
    {
        out_.insert(out_.end(), text.begin(), text.end());
        out_.push_back(0);
    }
    void Raw(const std::vector<std::uint8_t>& bytes) { out_.insert(out_.end(), bytes.begin(), bytes.end()); }
    std::vector<std::uint8_t> Take() { return std::move(out_); }

private:
    std::vector<std::uint8_t> out_;
};

}  // namespace

std::vector<std::uint8_t> SerializeTexture(const EncodedTexture& texture)
{
    // Reserves enough to avoid regrowth: the fixed part takes at most 63 bytes plus the
    // container's name, and a mipmap record at most five integers, 20 bytes.
    std::size_t size = 64 + texture.container.size();
    for (const EncodedMipmap& mipmap : texture.mipmaps) size += 20 + mipmap.bytes.size();
    Bytes out(size);
    out.Text("TEXV0005");
    out.Text("TEXI0001");
    const TexHeader& header = texture.header;
    for (const std::int32_t value : {header.textureFormat, header.flags, header.extra1, header.extra2, header.extra3,
                                     header.extra4, header.extra5})
        out.Int32(value);

    out.Text(texture.container);
    out.Int32(1);  // images
    if (texture.container == "TEXB0003" || texture.container == "TEXB0004") out.Int32(texture.imageFormat);
    if (texture.container == "TEXB0004") out.Int32(0);  // not a video
    const bool withCompression = texture.container != "TEXB0001";
    out.Int32(static_cast<std::int32_t>(texture.mipmaps.size()));
    for (const EncodedMipmap& mipmap : texture.mipmaps) {
        out.Int32(mipmap.width);
        out.Int32(mipmap.height);
        if (withCompression) {
            out.Int32(mipmap.lz4 ? 1 : 0);
            out.Int32(mipmap.decompressedSize);
        }
        // The stored length, by which a reader finds the next record; for a compressed mipmap it
        // differs from decompressedSize.
        out.Int32(static_cast<std::int32_t>(mipmap.bytes.size()));
        out.Raw(mipmap.bytes);
    }
    return out.Take();
}

}  // namespace PKG
