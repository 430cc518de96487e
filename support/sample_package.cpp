/*
 * Assembles a demonstration package in memory: JSON, shaders, models and a picture, followed by
 * textures in a range of storage forms. Each texture helper drives a TextureBuilder from format
 * through container to mipmaps and returns the finished bytes, which BuildSamplePackage adds as
 * entry data. Pixels come from the pattern generators with fixed seeds, so runs of the same build
 * repeat the content. The JPEG entry exists only when that encoder is compiled in, so the number
 * of entries depends on the build.
 */
#include "support/sample_package.h"

#include <string_view>

#include "support/byte_builder.h"
#include "support/dxt_blocks.h"
#include "support/fake_mp4.h"
#include "support/format_numbers.h"
#include "support/package_builder.h"
#include "support/pixel_patterns.h"
#include "support/png_codec.h"
#include "support/texture_builder.h"
#ifdef KRAVEL_FIXTURES_HAVE_JPEG
#include "support/jpeg_encoder.h"
#endif

namespace kravel::fixtures {

namespace {

// Builds a square texture with one mipmap of uncompressed pixels. The caller has to pass the
// channel count that belongs to textureFormat: 4 for kRgba8888, 2 for kRg88, 1 for kR8.
std::string RawTexture(int textureFormat, int channels, int size, bool lz4, uint64_t seed) {
    const std::string pixels = MixedPixels(size, size, channels, seed);
    TextureBuilder texture;
    texture.TextureFormat(textureFormat);
    texture.Extra(1, size);
    texture.Extra(2, size);
    texture.Container("TEXB0003");
    texture.ImageFormat(-1);
    // Only this call differs between the two variants, so a plain and an LZ4 texture exercise the
    // same header and container path.
    if (lz4) {
        texture.Lz4Mipmap(size, size, pixels);
    } else {
        texture.Mipmap(size, size, pixels);
    }
    return texture.Build();
}

std::string OpaqueTexture(int textureFormat, uint64_t seed) {
    // Stands in for block-compressed data: the converter copies it as stored.
    TextureBuilder texture;
    texture.TextureFormat(textureFormat);
    texture.Container("TEXB0003");
    texture.ImageFormat(-1);
    // 32 x 32 x 1 gives 1024 bytes of noise. They form no picture, so they suit a check of
    // copying, not of decoding.
    texture.Mipmap(32, 32, NoisePixels(32, 32, 1, seed));
    return texture.Build();
}

// A block-compressed picture drawn in the top-left corner of a larger
// mipmap, as packages hold them: each block's two colours follow its place,
// its indices a fixed ramp. DXT5 blocks fade in from left to right.
std::string BlockTexture(int32_t textureFormat, int width, int height, int pictureWidth, int pictureHeight) {
    BlockIndices ramp{};
    // The index is (column + row) % 4, which draws diagonal stripes: the first row of a block
    // reads 0 1 2 3, the second 1 2 3 0.
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<uint8_t>((i % 4 + i / 4) % 4);
    std::string blocks;
    // Blocks are appended left to right, then top to bottom. Width and height must be multiples of
    // 4, as the division drops a partial block; 64 x 32 gives 16 x 8 = 128 blocks.
    for (int by = 0; by < height / 4; ++by) {
        for (int bx = 0; bx < width / 4; ++bx) {
            // The remainders keep red and blue below 32 and green below 64; a larger value would
            // spill into the neighbouring field of the packed colour.
            const uint16_t c0 = Rgb565(31 - bx % 32, (by * 4) % 64, (bx * 2) % 32);
            // Red sits in the top bits and so usually decides which colour is larger. Block (0, 0)
            // has red 31 against 0 and gets four colours; block bx = 15, by = 8 has 16 against 24,
            // which in DXT1 selects the form with transparent black. A 64 x 64 DXT1 texture thus
            // covers both forms.
            const uint16_t c1 = Rgb565((by * 3) % 32, 63 - bx % 64, 8);
            const std::string colour = Dxt1Block(c0, c1, ramp);
            if (textureFormat == kTextureFormatDxt5) {
                // With 16 blocks across, alpha0 goes from 255 at bx = 0 to 255 - 239 = 16 at bx =
                // 15. It stays above the second alpha, 0, so these blocks use the form with six
                // interpolated values.
                const uint8_t alpha = static_cast<uint8_t>(255 - bx * 255 / (width / 4));
                blocks += Dxt5Block(alpha, 0, ramp, colour);
            } else {
                blocks += colour;
            }
        }
    }
    TextureBuilder texture;
    texture.TextureFormat(textureFormat);
    texture.Extra(1, width);
    texture.Extra(2, height);
    // Values 1 and 2 give the stored size, 3 and 4 the part that holds the picture, such as 50 x
    // 40 inside 64 x 64. The picture must not exceed the stored size.
    texture.Extra(3, pictureWidth);
    texture.Extra(4, pictureHeight);
    texture.Container("TEXB0003");
    texture.ImageFormat(-1);
    texture.Lz4Mipmap(width, height, blocks);
    return texture.Build();
}

// Wraps a complete image file as the mipmap's data. The image format, not the texture format, says
// what the bytes are, and size must equal the side of the square picture encoded in file.
std::string EmbeddedImageTexture(int imageFormat, std::string file, int size) {
    TextureBuilder texture;
    texture.TextureFormat(kRgba8888);
    texture.Container("TEXB0003");
    texture.ImageFormat(imageFormat);
    texture.Mipmap(size, size, std::move(file));
    return texture.Build();
}

// Marks the texture as video both in the header flags and in the container. The payload is 4096
// noise bytes behind an MP4 signature, so it can be recognised and extracted but not played, and
// 320 x 180 is only a declared size.
std::string VideoTexture() {
    TextureBuilder texture;
    texture.TextureFormat(kRgba8888);
    texture.Flags(kVideoFlag);
    texture.Container("TEXB0004");
    texture.ImageFormat(-1);
    texture.VideoFlag(1);
    texture.Mipmap(320, 180, FakeMp4("mp42", NoisePixels(64, 64, 1, 77)));
    texture.V4Text("video");
    return texture.Build();
}

// Makes no ImageFormat call, unlike the helpers that write TEXB0003 or TEXB0004. The channel count
// must fit textureFormat, as in RawTexture.
std::string LegacyTexture(std::string_view magic, int textureFormat, int channels) {
    TextureBuilder texture;
    texture.TextureFormat(textureFormat);
    texture.Container(magic);
    texture.Mipmap(16, 16, GradientPixels(16, 16, channels));
    return texture.Build();
}

std::string MipmappedTexture() {
    TextureBuilder texture;
    texture.TextureFormat(kRgba8888);
    texture.Container("TEXB0003");
    texture.ImageFormat(-1);
    for (int image = 0; image < 2; ++image) {
        texture.Image();
        for (int size = 64; size >= 16; size /= 2) {
            // The seed differs for each mipmap: 164, 132 and 116 in the first image, 174, 142 and
            // 126 in the second. A reader that picks the wrong image or level therefore returns
            // visibly different pixels.
            const std::string pixels = MixedPixels(size, size, 4, 100 + image * 10 + size);
            // Stores the middle level plain and its neighbours as LZ4, so one chain mixes both
            // kinds and a reader has to decide per mipmap.
            if (size == 32) {
                texture.Mipmap(size, size, pixels);
            } else {
                texture.Lz4Mipmap(size, size, pixels);
            }
        }
    }
    return texture.Build();
}

std::string Model(uint64_t seed, int vertexCount) {
    // A made-up binary model: a tag, counts, then float-sized vertex words.
    ByteBuilder model;
    model.NulString("MDLV0013");
    model.Int32(1);
    model.Int32(vertexCount);
    // Uses the noise generator as a plain byte source: 8 x 4 = 32 bytes per vertex, 8192 for 256
    // vertices.
    model.Bytes(NoisePixels(vertexCount, 8, 4, seed));
    model.NulString("materials/rock.json");
    return model.Str();
}

}  // namespace

// The text entries refer to others by path: info.json names the layout and the logo, the layout
// names the models, both models name materials/rock.json, and the materials name shaders and
// textures without their extensions. Renaming an entry means changing the text that points to it.
std::string BuildSamplePackage() {
    PackageBuilder package;
    package.Header("PKGV0001");
    package.Entry("meta/info.json",
                  "{\n  \"title\": \"Demo\",\n  \"file\": \"meta/layout.json\",\n"
                  "  \"preview\": \"ui/logo.png\",\n  \"type\": \"scene\"\n}\n");
    package.Entry("meta/layout.json",
                  "{\n  \"camera\": {\"center\": [0, 0, -1], \"eye\": [0, 0, 0]},\n"
                  "  \"objects\": [\n    {\"model\": \"models/rock.mdl\"},\n"
                  "    {\"model\": \"models/tree.mdl\"}\n  ]\n}\n");
    package.Entry("materials/rock.json",
                  "{\"passes\": [{\"shader\": \"shaders/generic\", "
                  "\"textures\": [\"materials/textures/rgba_lz4\"]}]}\n");
    package.Entry("materials/tree.json",
                  "{\"passes\": [{\"shader\": \"shaders/generic\", "
                  "\"textures\": [\"materials/textures/mipmapped\"]}]}\n");
    package.Entry("models/rock.mdl", Model(1, 256));
    package.Entry("models/tree.mdl", Model(2, 512));
    package.Entry("shaders/generic.vert",
                  "attribute vec3 a_Position;\nattribute vec2 a_TexCoord;\n"
                  "varying vec2 v_TexCoord;\nuniform mat4 g_ModelViewProjectionMatrix;\n\n"
                  "void main() {\n    gl_Position = g_ModelViewProjectionMatrix * "
                  "vec4(a_Position, 1.0);\n    v_TexCoord = a_TexCoord;\n}\n");
    package.Entry("shaders/generic.frag",
                  "varying vec2 v_TexCoord;\nuniform sampler2D g_Texture0;\n\n"
                  "void main() {\n    gl_FragColor = texture2D(g_Texture0, v_TexCoord);\n}\n");
    package.Entry("ui/logo.png", EncodePngWithLibpng(48, 48, 4, GradientPixels(48, 48, 4)));
    package.Entry("a/b/c/deep.txt", "three directories down\n");

    package.Entry("materials/textures/rgba_plain.tex", RawTexture(kRgba8888, 4, 64, false, 11));
    package.Entry("materials/textures/rgba_lz4.tex", RawTexture(kRgba8888, 4, 128, true, 12));
    package.Entry("materials/textures/r8_plain.tex", RawTexture(kR8, 1, 64, false, 13));
    package.Entry("materials/textures/r8_lz4.tex", RawTexture(kR8, 1, 128, true, 14));
    package.Entry("materials/textures/rg88_plain.tex", RawTexture(kRg88, 2, 64, false, 15));
    package.Entry("materials/textures/rg88_lz4.tex", RawTexture(kRg88, 2, 128, true, 16));
    package.Entry("materials/textures/opaque_4.tex", OpaqueTexture(kOpaque4, 17));
    package.Entry("materials/textures/opaque_7.tex", OpaqueTexture(kOpaque7, 18));
    package.Entry("materials/textures/dxt1_picture.tex", BlockTexture(kTextureFormatDxt1, 64, 64, 50, 40));
    package.Entry("materials/textures/dxt5_picture.tex", BlockTexture(kTextureFormatDxt5, 64, 32, 60, 20));
    package.Entry("materials/textures/embedded_png.tex",
                  EmbeddedImageTexture(kImagePng,
                                       EncodePngWithLibpng(40, 40, 3, MixedPixels(40, 40, 3, 19)),
                                       40));
#ifdef KRAVEL_FIXTURES_HAVE_JPEG
    package.Entry("materials/textures/embedded_jpeg.tex",
                  EmbeddedImageTexture(kImageJpeg,
                                       EncodeJpeg(40, 40, 3, GradientPixels(40, 40, 3)), 40));
#endif
    package.Entry("materials/textures/video.tex", VideoTexture());
    package.Entry("materials/textures/legacy_v1.tex", LegacyTexture("TEXB0001", kRgba8888, 4));
    package.Entry("materials/textures/legacy_v2.tex", LegacyTexture("TEXB0002", kR8, 1));
    package.Entry("materials/textures/mipmapped.tex", MipmappedTexture());
    return package.Build();
}

// Goes through the same helper as the packaged raw textures, with a seed outside their 11 to 16.
std::string BuildSampleTexture() {
    return RawTexture(kRgba8888, 4, 64, true, 42);
}

}  // namespace kravel::fixtures
