// The member of the run object that writes a texture from a picture
// (--encode): the texture library reads the picture and encodes it, the run
// object checks the files involved, writes the texture and says so.

#include <new>
#include <system_error>

#include "app/extractor.h"
#include "io/file_identity.h"
#include "io/path_text.h"
#include "io/staged_file.h"
#include "texture/dds_reader.h"
#include "texture/png_reader.h"
#include "texture/texture_description.h"
#include "texture/texture_encoder.h"
#include "texture/texture_writer.h"

namespace PKG {
namespace {

bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b)
{
    const std::optional<FileIdentity> first = IdentityOf(a);
    const std::optional<FileIdentity> second = IdentityOf(b);
    if (first && second) return *first == *second;
    std::error_code unknown;
    return std::filesystem::equivalent(a, b, unknown);
}

// The whole file; nothing, with what was said, when it cannot be opened.
Said<std::optional<std::vector<std::uint8_t>>> ReadWhole(const std::filesystem::path& path)
{
    Said<std::shared_ptr<BinaryReader>> opened = BinaryReader::Open(path);
    if (!opened.value) return {std::nullopt, std::move(opened.outcome)};
    BinaryReader& reader = *opened.value;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(reader.Remaining()));
    bytes.resize(reader.ReadInto(reinterpret_cast<char*>(bytes.data()), bytes.size()));
    return {std::move(bytes), {}};
}

TextureTemplate TemplateOf(const TextureDescription& description)
{
    TextureTemplate like;
    like.container = description.container;
    like.textureFormat = description.header.textureFormat;
    like.flags = description.header.flags;
    like.extra3 = description.header.extra3;
    like.extra4 = description.header.extra4;
    like.extra5 = description.header.extra5;
    like.imageFormat = description.imageFormat;
    like.isVideo = description.isVideo || description.format == MipmapFormat::VideoMp4;
    like.lz4 = description.lz4;
    like.mipmaps = description.mipmaps;
    like.width = description.width;
    like.height = description.height;
    return like;
}

}  // namespace

void Extractor::Encode()
{
    const std::filesystem::path output = ArgumentPath(options_.outputIndex, false);
    const std::filesystem::path picturePath =
        options_.encodeIndex != 0 ? ArgumentPath(options_.encodeIndex, false) : FromNarrow(*options_.encode);
    const std::string outputName = ToDisplay(output);
    const std::string pictureName = ToDisplay(picturePath);
    auto fail = [this](const std::string& line) {
        console_.Err(line);
        summary_.AddUndone();
    };

    if (output.extension() != ".tex") return fail("--encode writes a .tex file: " + outputName);
    std::optional<std::filesystem::path> likePath;
    if (options_.like)
        likePath = options_.likeIndex != 0 ? ArgumentPath(options_.likeIndex, false) : FromNarrow(*options_.like);
    if (SameFile(output, picturePath)) return fail("refused, OUTPUT is the picture itself: " + outputName);
    if (likePath && SameFile(output, *likePath))
        return fail("refused, OUTPUT is the texture of --like: " + outputName);
    std::error_code absent;
    if (options_.keepExisting && std::filesystem::exists(std::filesystem::symlink_status(output, absent)))
        return fail("not replacing an existing file (--keep-existing): " + outputName);

    try {
        EncodeSettings settings;
        settings.format = options_.format;
        settings.mipmaps = options_.mipmaps;
        settings.lz4 = options_.lz4;
        settings.quality = options_.quality.value_or(BlockQuality::Normal);
        settings.pow2 = options_.pow2;
        std::string likeName;
        if (likePath) {
            likeName = ToDisplay(*likePath);
            const Said<std::shared_ptr<BinaryReader>> likeReader = BinaryReader::Open(*likePath);
            if (!likeReader.value) {
                Note(likeReader.outcome, likeName);
                return summary_.AddUndone();
            }
            const TextureDescription description = DescribeTexture(*likeReader.value);
            if (!description.outcome.Ok()) {
                Note(description.outcome, likeName);
                return;
            }
            if (description.mipmaps == 0) return fail("the texture to take after holds no picture: " + likeName);
            settings.like = TemplateOf(description);
        }

        Said<std::optional<std::vector<std::uint8_t>>> read = ReadWhole(picturePath);
        if (!read.value) {
            Note(read.outcome, pictureName);
            return summary_.AddUndone();
        }
        std::optional<std::vector<std::uint8_t>>& bytes = read.value;
        PictureFile picture;
        if (LooksLikePng(bytes->data(), bytes->size())) {
            PngReadOutcome read = ReadPng(bytes->data(), bytes->size(), kMaxEncodedPictureBytes);
            if (!read.Succeeded()) return fail(read.failure + ": " + pictureName);
            picture.kind = PictureFile::Kind::Png;
            picture.picture = std::move(read.picture);
        } else if (LooksLikeDds(bytes->data(), bytes->size())) {
            DdsReadOutcome read = ReadDds(bytes->data(), bytes->size());
            if (!read.Succeeded()) return fail(read.failure + ": " + pictureName);
            picture.kind = PictureFile::Kind::Dds;
            picture.blocks = std::move(read.picture);
        } else {
            return fail("not a PNG or DDS picture: " + pictureName);
        }
        picture.bytes = std::move(*bytes);

        ThreadPool pool(static_cast<int>(options_.jobs));
        settings.pool = &pool;
        EncodeOutcome encoded = EncodeTexture(std::move(picture), settings);
        if (!encoded.Succeeded()) return fail(encoded.failure + ": " + (encoded.likeIsSubject ? likeName : pictureName));
        const std::vector<std::uint8_t> file = SerializeTexture(encoded.texture);
        encoded = {};

        // OUTPUT's directory may be the start of a new tree (the modder's
        // copy of a package's); it is the user's choice, so it is made.
        if (output.has_parent_path()) {
            std::error_code cannot;
            std::filesystem::create_directories(output.parent_path(), cannot);
            if (cannot) return fail("could not create directory: " + ToDisplay(output.parent_path()));
        }
        StagedFile::Created created = StagedFile::Create(output);
        if (!created.file) {
            Note(created.outcome, outputName);
            return;
        }
        if (!created.file->Write(reinterpret_cast<const char*>(file.data()), file.size())) {
            created.file->Remove();
            return fail("could not write file: " + outputName);
        }
        const Outcome committed = created.file->Commit();
        Note(committed, outputName);
        if (committed.Ok() && !options_.quiet) console_.Out("encoded file: " + QuotedPath(output));
    } catch (const std::bad_alloc&) {
        fail("not enough memory to encode: " + pictureName);
    }
}

}  // namespace PKG
