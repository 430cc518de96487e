/*
 * Turns one texture into a file that takes the texture's path with a new extension. The first
 * mipmap of the first image is the source: its pixels are encoded as PNG when its format has
 * channels, and otherwise its stored bytes are written unchanged. A texture that is lost on the
 * way sets incomplete_ and the call returns normally, so the caller can go on to its next entry.
 */
#include <ios>
#include <new>
#include <string_view>

#include "app/extractor.h"
#include "io/file_writer.h"
#include "io/path_text.h"
#include "texture/mipmap_format.h"
#include "texture/png_encoder.h"
#include "texture/tex_reader.h"
#include "texture/texture_error.h"

namespace PKG {
namespace {

bool IsRawMaybeCompressed(MipmapFormat format)
{
    return format == MipmapFormat::RawMaybeCompressed4 || format == MipmapFormat::RawMaybeCompressed5 ||
           format == MipmapFormat::RawMaybeCompressed6;
}

// An MP4 file opens with its file-type box: a 4-byte size, "ftyp" and the
// major brand.
bool HasAcceptedVideoBrand(const std::vector<std::uint8_t>& data)
{
    // The view starts after the 4-byte size and takes the box type and brand together, bytes 4 to
    // 11. Data must therefore hold at least 12 bytes, which the caller checks first.
    const std::string_view box(reinterpret_cast<const char*>(data.data()) + 4, 8);
    return box == "ftypisom" || box == "ftypmsnv" || box == "ftypmp42";
}

}  // namespace

// An empty texPath means that the extractor's current reader already stands on the texture;
// otherwise the file at texPath is opened just for this call and the member reader stays as it is.
void Extractor::ConvertTex(const std::filesystem::path& texPath)
{
    std::shared_ptr<BinaryReader> texReader = reader;
    if (!texPath.empty()) {
        texReader = BinaryReader::Open(texPath, console_);
        if (!texReader) {
            incomplete_ = true;
            return;
        }
    }

    try {
        std::optional<Tex> tex = ReadTex(*texReader, console_);
        if (!tex) {
            incomplete_ = true;
            return;
        }
        // A texture without an image or mipmap produces no file and does not count as incomplete.
        if (tex->container.images.empty() || tex->container.images.front().mipmaps.empty()) return;
        TexMipmap& mipmap = tex->container.images.front().mipmaps.front();

        MipmapFormat outputFormat = MipmapFormat::VideoMp4;
        PngFile png;
        // Both checks only print a message: a video with a short or unknown opening is still
        // written out as it is.
        if (tex->isVideo) {
            if (mipmap.data.size() < 12)
                console_.Err("expect mp4 magic header");
            else if (!HasAcceptedVideoBrand(mipmap.data))
                console_.Err("bad mp4 magic header");
        } else {
            if (IsRawMaybeCompressed(mipmap.format)) {
                // Said twice: once on choosing the output, once on passing the
                // data through.
                console_.Err("raw mipmap meybe compressed");
                console_.Err("raw mipmap meybe compressed");
            }
            if (ChannelsOf(mipmap.format) != 0) {
                outputFormat = MipmapFormat::ImagePng;
                // Noted before encoding, which may give up the mipmap's bytes, so that the failure
                // message can still tell how many there were.
                const std::size_t storedBytes = mipmap.data.size();
                png = EncodePngReleasingData(mipmap);
                if (!png.bytes) {
                    console_.Err("could not encode mipmap as png (" + std::to_string(mipmap.width) + "x" +
                                 std::to_string(mipmap.height) + ", " + std::to_string(storedBytes) +
                                 " bytes): " + texReader->GetPath());
                    incomplete_ = true;
                    return;
                }
            } else {
                outputFormat = mipmap.format;
            }
        }

        std::filesystem::path outputPath = FromNarrow(texReader->GetPath());
        // Replaces the last extension alone: for a name such as a.b.tex the a.b part is kept.
        outputPath.replace_extension(GetExtension(outputFormat, console_));
        console_.Out("convert file: " + QuotedPath(outputPath));

        FileWriter writer = FileWriter::Open(outputPath, std::ios::binary, console_);
        // A failed encoding has returned above, so null here means that no PNG was asked for and
        // the mipmap's own bytes are what to write.
        if (png.bytes)
            writer.Write(reinterpret_cast<const char*>(png.bytes.get()), png.size);
        else
            writer.Write(reinterpret_cast<const char*>(mipmap.data.data()), mipmap.data.size());
        if (!writer.Close()) incomplete_ = true;
    } catch (const TextureError& error) {
        console_.Err(error.Line(texReader->GetPath()));
        incomplete_ = true;
    } catch (const std::bad_alloc&) {
        // LZ4 lets a small file ask for gigabytes; when they are not there,
        // this texture is lost, not the entries after it.
        console_.Err("not enough memory for texture: " + texReader->GetPath());
        incomplete_ = true;
    }
}

}  // namespace PKG
