/*
 * Shows what a package or texture holds and what converting it would yield, without writing an
 * output file. ListInput() serves a single file and ListDirectory() a collection; both make a
 * Listing from the run's options, which prints a text line or a JSON object for each selected
 * entry or texture. A package table that cannot be read comes back as an Outcome for the caller to
 * note, while a texture's own problem appears inside its line.
 */
#include "app/listing.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "app/input_kind.h"
#include "io/path_text.h"
#include "package/entry_name_check.h"
#include "package/package_table.h"
#include "texture/texture_description.h"

namespace PKG {
namespace {

using Json = nlohmann::ordered_json;

enum class EntryStatus { Ok, Refused, Truncated };

// Gives the "status" values of the JSON form. Text lines leave an ok entry unmarked.
const char* StatusKey(EntryStatus status)
{
    switch (status) {
    case EntryStatus::Refused: return "refused";
    case EntryStatus::Truncated: return "truncated";
    default: return "ok";
    }
}

std::string SizeColumn(std::uint64_t size)
{
    // Room for the 20 digits of the largest 64-bit value and the terminator. Ten is a minimum
    // width: 1234 gets six spaces in front, and a longer number widens the column instead of being
    // cut.
    char text[24];
    std::snprintf(text, sizeof text, "%10llu", static_cast<unsigned long long>(size));
    return text;
}

// The line a texture's conversion would print, naming the file it reads.
std::string ProblemLine(const TextureDescription& description, const std::string& file)
{
    // The last line of the outcome is the one shown; an outcome without lines gives an empty text,
    // as back() needs at least one.
    return description.outcome.lines.empty() ? std::string() : description.outcome.lines.back().About(file);
}

std::string Dimensions(std::int32_t width, std::int32_t height)
{
    return std::to_string(width) + "x" + std::to_string(height);
}

// After the name of the kind, a full summary may read "512x256, picture 500x200, 3 mipmaps, LZ4",
// followed by the arrow and the output extension. A texture that could not be described yields its
// problem line alone.
std::string TextureSummary(const TextureDescription& d, const std::string& file, const ListingSettings& settings)
{
    if (!d.outcome.Ok()) return ProblemLine(d, file);
    std::string text;
    if (d.images == 0) text = "no images";
    else if (d.mipmaps == 0) text = KindName(d) + ", no mipmaps";
    else {
        text = KindName(d) + " " + Dimensions(d.width, d.height);
        if (d.PictureFits())
            text += ", picture " + Dimensions(d.PictureWidth(), d.PictureHeight());
        text += ", " + std::to_string(d.mipmaps) + (d.mipmaps == 1 ? " mipmap" : " mipmaps");
        if (d.lz4) text += ", LZ4";
    }
    // Without conversion there is no output to announce, so the arrow is left out, as "output" is
    // in the JSON form.
    if (settings.noConvert) return text;
    const std::string extension = OutputExtension(d, settings.decode, settings.dds);
    return text + " -> " + (extension.empty() ? "nothing" : extension);
}

// The JSON type keeps insertion order, so the order of these assignments is the order of the keys
// in the output. A failed description has "error" as its only key. An empty output extension stays
// an empty string here, where the text form says "nothing".
Json TextureObject(const TextureDescription& d, const std::string& file, const ListingSettings& settings)
{
    Json texture;
    if (!d.outcome.Ok()) {
        texture["error"] = ProblemLine(d, file);
        return texture;
    }
    texture["container"] = d.container;
    texture["textureFormat"] = d.header.textureFormat;
    texture["imageFormat"] = d.imageFormat;
    texture["flags"] = d.header.flags;
    texture["kind"] = KindKey(d);
    texture["width"] = d.width;
    texture["height"] = d.height;
    texture["imageWidth"] = d.PictureWidth();
    texture["imageHeight"] = d.PictureHeight();
    texture["images"] = d.images;
    texture["mipmaps"] = d.mipmaps;
    texture["lz4"] = d.lz4;
    if (!settings.noConvert) texture["output"] = OutputExtension(d, settings.decode, settings.dds);
    return texture;
}

bool IsUtf8(const std::string& bytes)
{
    // A default dump() is strict and throws type_error on a string that is not UTF-8, so the
    // library that writes the line also judges the bytes.
    try {
        (void)Json(bytes).dump();
        return true;
    } catch (const Json::type_error&) {
        return false;
    }
}

std::string Hex(const std::string& bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        // char may be signed; without the cast a byte such as 0xE9 would be negative and index
        // outside kDigits. Here it gives "e9".
        const auto byte = static_cast<unsigned char>(c);
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 15];
    }
    return hex;
}

// key, and key + "Hex" with the exact bytes where they are not UTF-8.
void PutBytes(Json& object, const std::string& key, const std::string& bytes)
{
    // Stored unchanged even when invalid, since JsonLine() does the replacing. The bytes 0x61 0xFF
    // under "path" also give "pathHex" with "61ff", from which the exact name can be recovered.
    object[key] = bytes;
    if (!IsUtf8(bytes)) object[key + "Hex"] = Hex(bytes);
}

// The object on one line, bytes that are not UTF-8 replaced by U+FFFD. JSON
// leaves DEL and the C1 controls (U+0080 to U+009F, 0xC2 0x80 to 0xC2 0x9F in
// UTF-8) unescaped, and a terminal would act on them, so they are written as
// \u escapes too: the line then holds no control character at all and goes
// to a terminal unchanged. Outside strings a dump has none of these bytes.
std::string JsonLine(const Json& object)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    // Indent -1 keeps the object on one line, and the replace handler keeps invalid UTF-8 from
    // throwing.
    const std::string dumped = object.dump(-1, ' ', false, Json::error_handler_t::replace);
    std::string line;
    line.reserve(dumped.size());
    for (std::size_t i = 0; i < dumped.size(); ++i) {
        const auto byte = static_cast<unsigned char>(dumped[i]);
        // 0x100 is beyond any byte and means that no control character was found at this place.
        unsigned control = 0x100;
        if (byte == 0x7F) control = byte;
        else if (byte == 0xC2 && i + 1 < dumped.size() && (static_cast<unsigned char>(dumped[i + 1]) & 0xE0) == 0x80)
            control = static_cast<unsigned char>(dumped[++i]);
        if (control == 0x100) {
            line += dumped[i];
            continue;
        }
        line += "\\u00";
        line += kDigits[control >> 4];
        line += kDigits[control & 15];
    }
    return line;
}

}  // namespace

Listing::Listing(Console& console, const EntrySelection& selection, ListingSettings settings)
    : console_(console), selection_(selection), settings_(settings)
{
}

// outDir serves only to name the file in a texture's problem line; package, when given, adds the
// key that tells which package a JSON line belongs to. Refused and truncated entries are marked in
// their own lines and still leave the outcome Done; only an unreadable table changes it.
Outcome Listing::ListPackage(BinaryReader& reader, const std::filesystem::path& outDir,
                             const std::optional<std::string>& package)
{
    const PackageTableRead read = ReadPackageTable(reader);
    if (!read.outcome.Ok()) return read.outcome;
    for (const PackageEntry& entry : read.table.entries) {
        if (!selection_.Selects(entry.name)) continue;
        const std::uint32_t size = static_cast<std::uint32_t>(entry.size);
        // Where extraction reads it: positions wrap at 4 GiB.
        const std::uint32_t position =
            static_cast<std::uint32_t>(read.table.dataStart) + static_cast<std::uint32_t>(entry.offset);
        // The test keeps the subtraction from wrapping when an entry starts at or past the end. In
        // a file of 1000 bytes, an entry of 300 at position 900 has 100 there and is truncated; an
        // entry of size 0 is never truncated.
        const std::uint64_t there = position < reader.Size() ? reader.Size() - position : 0;
        const std::uint64_t got = size < there ? size : there;
        // Refusal is tested first, so an entry that is both refused and cut short is shown as
        // refused.
        const EntryStatus status = IsRefusedEntryName(entry) ? EntryStatus::Refused
                                   : got < size              ? EntryStatus::Truncated
                                                             : EntryStatus::Ok;
        std::optional<TextureDescription> texture;
        // Only an entry with status Ok is described, so a texture whose data is cut short is never
        // parsed.
        if (status == EntryStatus::Ok && entry.extension == ".tex")
            texture = DescribeTexture(*reader.Section(position, size), settings_.decode);
        const std::string file = ToDisplay(outDir / entry.path);

        if (settings_.json) {
            Json object;
            if (package) PutBytes(object, "package", *package);
            PutBytes(object, "path", entry.name);
            // The offset as the table gives it, counted from the start of the data, not the
            // position in the file computed above.
            object["offset"] = entry.offset;
            object["size"] = size;
            object["status"] = StatusKey(status);
            if (texture) object["texture"] = TextureObject(*texture, file, settings_);
            console_.Out(JsonLine(object));
            continue;
        }
        std::string line = SizeColumn(size) + "  " + PrintableEntryName(entry);
        if (status == EntryStatus::Refused) line += "  (refused)";
        if (status == EntryStatus::Truncated)
            line += "  (truncated, " + std::to_string(got) + " of " + std::to_string(size) + " bytes)";
        if (texture) line += "  " + TextureSummary(*texture, file, settings_);
        console_.Out(line);
    }
    return Outcome::Done();
}

// shownPath is the name in the listing, while a problem line names the reader's own path. Nothing
// is returned, so a texture that cannot be described is reported in its line only.
void Listing::ListTexture(BinaryReader& reader, const std::string& shownPath)
{
    const TextureDescription texture = DescribeTexture(reader, settings_.decode);
    if (settings_.json) {
        Json object;
        PutBytes(object, "path", shownPath);
        object["size"] = reader.Size();
        object["texture"] = TextureObject(texture, reader.GetPath(), settings_);
        console_.Out(JsonLine(object));
        return;
    }
    console_.Out(SizeColumn(reader.Size()) + "  " + shownPath + "  " +
                 TextureSummary(texture, reader.GetPath(), settings_));
}

namespace {

// The values are matched by position, so their order has to follow ListingSettings.
ListingSettings SettingsOf(const RunOptions& options)
{
    return {options.json, options.decode, options.noConvert, options.dds};
}

}  // namespace

// The selection applies to the entries of a package; a texture given as the input is listed
// whatever the patterns say.
void ListInput(const RunContext& run, BinaryReader& input, const std::filesystem::path& outDir)
{
    Listing listing(run.console, run.selection, SettingsOf(run.options));
    switch (DetectInputKind(input.File())) {
    case InputKind::Texture:
        listing.ListTexture(input, input.GetPath());
        break;
    case InputKind::Package:
        run.Note(listing.ListPackage(input, outDir), input.GetPath());
        break;
    case InputKind::Other:
        run.Note(NotAnInput(input.GetPath()), input.GetPath());
        break;
    }
}

void ListDirectory(const RunContext& run, const InputCollection& collection)
{
    Listing listing(run.console, run.selection, SettingsOf(run.options));
    bool listedAny = false;
    bool lastWasPackage = false;
    for (const CollectedInput& input : collection.inputs) {
        const bool package = input.kind == InputKind::Package;
        // Patterns are matched against a loose texture's relative path. A package is always
        // opened, as they apply to its entries.
        if (!package && !run.selection.Selects(input.relativePath)) continue;
        // Blank lines set each package apart and leave textures in a row together: a.tex, b.tex,
        // c.pkg, d.tex gets one before "c.pkg:" and one before d.tex. JSON output has neither
        // blank lines nor headings, so each line is an object.
        if (!run.options.json && listedAny && (package || lastWasPackage)) run.console.Out("");
        if (!run.options.json && package) run.console.Out(input.relativePath + ":");
        listedAny = true;
        lastWasPackage = package;

        // A file that cannot be opened is noted and the loop goes on with the next. A package's
        // heading has been printed by then, so it still counts for the blank lines.
        Said<std::shared_ptr<BinaryReader>> opened = BinaryReader::Open(input.path);
        if (!opened.value) {
            run.Note(opened.outcome, ToDisplay(input.path));
            continue;
        }
        BinaryReader& reader = *opened.value;
        if (package)
            run.Note(listing.ListPackage(reader, input.outputBase, input.relativePath), reader.GetPath());
        else
            listing.ListTexture(reader, input.relativePath);
    }
}

}  // namespace PKG
