#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kravel::fixtures {

// Writes texture files (.tex), well-formed by default and malformed on request.
// Integers are int32 little-endian; strings end at their NUL byte, so nothing
// after a string has a fixed offset unless the string has its usual length.
//
// Texture header:
//
// | Offset | Size | Content                                                        |
// |--------|------|----------------------------------------------------------------|
// | 0      | 9    | "TEXV0005" NUL                                                 |
// | 9      | 9    | "TEXI0001" NUL                                                 |
// | 18     | 28   | textureFormat, flags, extra1..extra5; flags 0x20 marks a video |
// | 46     | rest | image container                                                |
//
// Image container:
//
// | Field         | Size          | Present                                       |
// |---------------|---------------|-----------------------------------------------|
// | magic         | NUL-terminated| always: "TEXB0001" .. "TEXB0004"              |
// | image count   | 4             | always                                        |
// | image format  | 4             | TEXB0003, TEXB0004                            |
// | video flag    | 4             | TEXB0004                                      |
// | images        | per image     | mipmap count (4), then that many records      |
//
// Image format -1 means raw pixels whose layout the texture format gives
// (0 RGBA8888, 8 RG88, 9 R8; 7 DXT1, 6 DXT3, 4 DXT5 blocks, written by
// support/dxt_blocks.h); 0..34 an embedded image file (2 JPEG, 13 PNG); 35 an
// MP4 video. TEXB0004 with image format -1 and a
// non-zero video flag is a video and uses version-4 records; otherwise the
// magic's number is the record version, except that 4 becomes 3.
//
// Mipmap records:
//
// | Version | Fields                                                                   |
// |---------|--------------------------------------------------------------------------|
// | 1       | width, height, data length n, n bytes                                    |
// | 2, 3    | width, height, compression flag (1 = one LZ4 block), decompressed size,  |
// |         | data length n, n bytes                                                   |
// | 4       | param1 (1), param2 (2), NUL-terminated string, param3 (1), then a v2/3   |
// |         | record                                                                   |
//
// The Stored* and Write* setters change what one field says (or whether it is
// there) and nothing else. Mipmap setters apply to the mipmap added last;
// StoredMipmapCount to the image started last.
class TextureBuilder {
public:
    // Magic setters without "Raw" add the NUL; the Raw ones write the bytes as given.
    TextureBuilder& TexvMagic(std::string_view text);
    TextureBuilder& TexvMagicRaw(std::string bytes);
    TextureBuilder& TexiMagic(std::string_view text);
    TextureBuilder& TexiMagicRaw(std::string bytes);

    TextureBuilder& TextureFormat(int32_t value);
    TextureBuilder& Flags(int32_t value);
    // `which` is 1..5.
    TextureBuilder& Extra(int which, int32_t value);
    // extra1 x extra2: the size the texture was allocated at (a power of two,
    // usually the first mipmap's); extra3 x extra4: the picture drawn in its
    // top-left corner.
    TextureBuilder& AllocatedSize(int32_t width, int32_t height);
    TextureBuilder& PictureSize(int32_t width, int32_t height);

    TextureBuilder& Container(std::string_view magic);
    TextureBuilder& ContainerRaw(std::string bytes);
    TextureBuilder& StoredImageCount(int32_t value);
    TextureBuilder& ImageFormat(int32_t value);
    TextureBuilder& VideoFlag(int32_t value);
    // Force the optional container fields in or out, whatever the magic says.
    TextureBuilder& WriteImageFormat(bool present);
    TextureBuilder& WriteVideoFlag(bool present);
    // The layout of every mipmap record. By default it follows from the four
    // known magics as described above, and is 3 for any other magic.
    TextureBuilder& RecordVersion(int version);

    TextureBuilder& Image();
    TextureBuilder& StoredMipmapCount(int32_t value);

    // Stored as given, compression flag 0, decompressed size = data size.
    // Starts an image if none has been started.
    TextureBuilder& Mipmap(int32_t width, int32_t height, std::string data);
    // Stored as one LZ4 block of `pixels`, flag 1, decompressed size = pixel bytes.
    TextureBuilder& Lz4Mipmap(int32_t width, int32_t height, std::string_view pixels);
    TextureBuilder& CompressionFlag(int32_t value);
    TextureBuilder& DecompressedSize(int32_t value);
    TextureBuilder& StoredDataLength(int32_t value);
    TextureBuilder& V4Params(int32_t param1, int32_t param2, int32_t param3);
    TextureBuilder& V4Text(std::string text);

    TextureBuilder& TruncateAt(std::size_t length);

    std::string Build() const;

    // Where the container magic starts: 46 with the usual magics.
    std::size_t ContainerStart() const;
    // The record version Build() uses.
    int EffectiveRecordVersion() const;

private:
    struct MipmapSpec {
        int32_t width = 0;
        int32_t height = 0;
        std::string data;
        int32_t compressionFlag = 0;
        int32_t decompressedSize = 0;
        std::optional<int32_t> dataLength;
        int32_t param1 = 1;
        int32_t param2 = 2;
        int32_t param3 = 1;
        std::string v4Text;
    };
    struct ImageSpec {
        std::vector<MipmapSpec> mipmaps;
        std::optional<int32_t> mipmapCount;
    };

    std::string ContainerText() const;
    ImageSpec& CurrentImage();
    MipmapSpec& LastMipmap();
    void WriteMipmap(std::string& out, const MipmapSpec& mipmap, int version) const;

    std::string texvMagic_{"TEXV0005", 9};
    std::string texiMagic_{"TEXI0001", 9};
    std::array<int32_t, 7> header_{};
    std::string containerMagic_{"TEXB0003", 9};
    std::optional<int32_t> imageCount_;
    int32_t imageFormat_ = -1;
    int32_t videoFlag_ = 0;
    std::optional<bool> writeImageFormat_;
    std::optional<bool> writeVideoFlag_;
    std::optional<int> recordVersion_;
    std::vector<ImageSpec> images_;
    std::optional<std::size_t> truncateAt_;
};

}  // namespace kravel::fixtures
