/*
 * Checks the two magics one after the other, reads the header in file order and hands the same
 * reader on to ReadImageContainer, so each step starts where the one before left the position.
 */
#include "texture/tex_reader.h"

#include "texture/image_container_reader.h"

namespace PKG {
namespace {

constexpr std::int32_t kMagicLimit = 16;
constexpr std::int32_t kVideoFlag = 0x20;

}  // namespace

Tex ReadTex(BinaryReader& reader, Outcome& outcome, MipmapBytes bytes, Lz4Checks checks, InPlaceBytes inPlace,
            ThreadPool* pool, Lz4Streaming streaming)
{
    Tex tex;
    tex.texvMagic = reader.ReadNString(kMagicLimit);
    if (tex.texvMagic != "TEXV0005") {
        outcome.Fail("bad magic", Line::Naming::Fixed);
        return tex;
    }
    tex.texiMagic = reader.ReadNString(kMagicLimit);
    if (tex.texiMagic != "TEXI0001") {
        outcome.Fail("bad magic", Line::Naming::Fixed);
        return tex;
    }
    TexHeader& header = tex.header;
    header.textureFormat = reader.ReadInt32();
    header.flags = reader.ReadInt32();
    header.extra1 = reader.ReadInt32();
    header.extra2 = reader.ReadInt32();
    header.extra3 = reader.ReadInt32();
    header.extra4 = reader.ReadInt32();
    header.extra5 = reader.ReadInt32();
    // One check serves all seven reads; it comes before any value is used, so a header cut short
    // never reaches the container reader.
    if (reader.Failed()) {
        outcome.Fail("truncated texture");
        return tex;
    }
    // Other bits do not matter: flags 0x23 leave 0x20, a video, and 0x03 leaves 0.
    tex.isVideo = (header.flags & kVideoFlag) != 0;
    tex.container = ReadImageContainer(reader, header.textureFormat, outcome, bytes, checks, inPlace, pool, streaming);
    if (outcome.Ok() && reader.Failed()) {
        // A bad block left for later comes first, as it would have when read.
        std::vector<LaterLz4Check>& later = tex.container.laterChecks;
        if (const std::optional<Lz4CheckFailure> failure = RunLz4Checks(later))
            FailAtLz4Check(later[failure->index], *failure, outcome);
        else
            outcome.Fail("truncated texture");
        // The outcome has failed by now on either path, so no check is left for the caller to run.
        later.clear();
    }
    return tex;
}

}  // namespace PKG
