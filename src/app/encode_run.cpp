/*
 * Makes one .tex file from one PNG or DDS picture, stopping at the first problem after saying a
 * line for it. The paths are checked first, then the settings are gathered, with a template from
 * an existing texture where one is named. The picture is read whole, encoded on a thread pool and
 * serialized in memory. Only then are the output's directory and a staged file made, so a failure
 * before that point writes nothing.
 */
#include "app/encode_run.h"

#include <new>
#include <system_error>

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

// An output that does not exist yet counts as a different file: with an identity missing,
// equivalent() decides, and this overload returns false on an error instead of throwing.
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
    // Cut to the count ReadInto returns, so a short read leaves no zero tail in the vector.
    bytes.resize(reader.ReadInto(reinterpret_cast<char*>(bytes.data()), bytes.size()));
    return {std::move(bytes), {}};
}

TextureTemplate TemplateOf(const TextureDescription& description)
{
    TextureTemplate like;
    like.container = description.container;
    like.textureFormat = description.header.textureFormat;
    like.flags = description.header.flags;
    like.extra1 = description.header.extra1;
    like.extra2 = description.header.extra2;
    like.extra3 = description.header.extra3;
    like.extra4 = description.header.extra4;
    like.extra5 = description.header.extra5;
    like.imageFormat = description.imageFormat;
    // Either sign is enough: the description's own flag or an MP4 payload.
    like.isVideo = description.isVideo || description.format == MipmapFormat::VideoMp4;
    like.lz4 = description.lz4;
    like.mipmaps = description.mipmaps;
    like.width = description.width;
    like.height = description.height;
    return like;
}

}  // namespace

void EncodeRun::Refuse(const std::string& line) const
{
    // The file name is left empty because each caller's line already names the file.
    run_.Note({Outcome::Status::Rejected, {{Line::Stream::Err, Line::Naming::Whole, line}}}, {});
}

void EncodeRun::Run(const std::filesystem::path& picturePath, const std::filesystem::path& output,
                    const std::optional<std::filesystem::path>& likePath)
{
    const RunOptions& options = run_.options;
    const std::string outputName = ToDisplay(output);
    const std::string pictureName = ToDisplay(picturePath);
    auto fail = [this](const std::string& line) { Refuse(line); };

    // The comparison is exact: "a.TEX" is refused, and so is a file named just ".tex", whose
    // extension is empty.
    if (output.extension() != ".tex") return fail("--encode writes a .tex file: " + outputName);
    if (SameFile(output, picturePath)) return fail("refused, OUTPUT is the picture itself: " + outputName);
    if (likePath && SameFile(output, *likePath))
        return fail("refused, OUTPUT is the texture of --like: " + outputName);
    std::error_code absent;
    // symlink_status does not follow a link, so a dangling link at OUTPUT also counts as an
    // existing file.
    if (options.keepExisting && std::filesystem::exists(std::filesystem::symlink_status(output, absent)))
        return fail("not replacing an existing file (--keep-existing): " + outputName);

    // The display names are made before this block because the handler at its end needs
    // pictureName.
    try {
        EncodeSettings settings;
        settings.format = options.format;
        settings.mipmaps = options.mipmaps;
        settings.lz4 = options.lz4;
        settings.quality = options.quality.value_or(BlockQuality::Normal);
        settings.pow2 = options.pow2;
        std::string likeName;
        if (likePath) {
            likeName = ToDisplay(*likePath);
            const Said<std::shared_ptr<BinaryReader>> likeReader = BinaryReader::Open(*likePath);
            if (!likeReader.value) return run_.Note(likeReader.outcome, likeName);
            const TextureDescription description = DescribeTexture(*likeReader.value);
            if (!description.outcome.Ok()) {
                run_.Note(description.outcome, likeName);
                return;
            }
            // A template needs at least one mipmap level, so this comes before TemplateOf.
            if (description.mipmaps == 0) return fail("the texture to take after holds no picture: " + likeName);
            settings.like = TemplateOf(description);
        }

        Said<std::optional<std::vector<std::uint8_t>>> whole = ReadWhole(picturePath);
        if (!whole.value) return run_.Note(whole.outcome, pictureName);
        std::optional<std::vector<std::uint8_t>>& bytes = whole.value;
        PictureFile picture;
        // The bytes decide the kind, not the extension: a DDS file named x.png is read as DDS.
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
        // Moved only after the readers above are done with the bytes; the move spares a second
        // copy of the file.
        picture.bytes = std::move(*bytes);

        ThreadPool pool(static_cast<int>(options.jobs));
        // Only borrowed: the pool must outlive every use of settings.
        settings.pool = &pool;
        EncodeOutcome encoded = EncodeTexture(std::move(picture), settings);
        // likeIsSubject picks the file to blame, the template or the picture.
        if (!encoded.Succeeded()) return fail(encoded.failure + ": " + (encoded.likeIsSubject ? likeName : pictureName));
        const std::vector<std::uint8_t> file = SerializeTexture(encoded.texture);
        // Frees the encoded texture, since file now holds all that is to be written.
        encoded = {};

        // OUTPUT's directory may be the start of a new tree (the modder's
        // copy of a package's); it is the user's choice, so it is made.
        if (output.has_parent_path()) {
            // A bare "out.tex" has no parent and skips this; a directory already there is no
            // error.
            std::error_code cannot;
            std::filesystem::create_directories(output.parent_path(), cannot);
            if (cannot) return fail("could not create directory: " + ToDisplay(output.parent_path()));
        }
        StagedFile::Created created = StagedFile::Create(output);
        if (!created.file) {
            run_.Note(created.outcome, outputName);
            return;
        }
        if (!created.file->Write(reinterpret_cast<const char*>(file.data()), file.size())) {
            // Drops the staged file, so a partial write leaves nothing behind.
            created.file->Remove();
            return fail("could not write file: " + outputName);
        }
        const Outcome committed = created.file->Commit();
        run_.Note(committed, outputName);
        // The commit's outcome is noted either way; this line needs success and no quiet option.
        if (committed.Ok() && !options.quiet) run_.console.Out("encoded file: " + QuotedPath(output));
    } catch (const std::bad_alloc&) {
        // Unwinding has already freed the block's buffers, which leaves memory for this line.
        fail("not enough memory to encode: " + pictureName);
    }
}

}  // namespace PKG
