// Fuzz target: the input bytes are a package. It is listed as a table, as
// JSON with and without --decode, and as JSON within a directory whose
// package name is not UTF-8. Every JSON line must parse with nlohmann-json,
// hold no byte a terminal would act on, and give back the exact bytes of the
// entry's name (path or pathHex) and of the package's (package or
// packageHex). Each texture's listing must agree with its conversion: a
// texture listed with an error does not convert, and one listed with an
// output converts to that extension, unless its LZ4 data is damaged or
// memory runs out, which only decompressing can tell. Nothing may be written.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "io/binary_reader.h"
#include "console/terminal_text.h"
#include "package/package_table.h"
#include "sandbox.h"
#include "texture/texture_conversion.h"

namespace {

using Json = nlohmann::json;

// The package's name in the directory run: bytes that are not UTF-8, and a
// C1 control, where names are bytes; where they are UTF-16 (Windows) a name
// that every code page holds.
const std::string kPackageName =
    std::filesystem::path::preferred_separator == '/' ? "p\xff\xc2\x9b.pkg" : "p.pkg";

[[noreturn]] void Fail(const std::string& what, const std::string& line)
{
    std::fprintf(stderr, "%s\n  %s\n", what.c_str(), line.c_str());
    std::abort();
}

std::string Unhex(const std::string& hex, const std::string& line)
{
    auto digit = [&](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        Fail("not a lower-case hex digit", line);
    };
    if (hex.size() % 2 != 0) Fail("odd hex", line);
    std::string bytes;
    for (std::size_t i = 0; i < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(digit(hex[i]) * 16 + digit(hex[i + 1])));
    return bytes;
}

// key (and key + "Hex") of object must give exactly bytes.
void CheckBytes(const Json& object, const std::string& key, const std::string& bytes, const std::string& line)
{
    if (!object.contains(key) || !object[key].is_string()) Fail("no " + key, line);
    const std::string hexKey = key + "Hex";
    if (object.contains(hexKey)) {
        if (Unhex(object[hexKey].get<std::string>(), line) != bytes) Fail(hexKey + " is not the name", line);
        if (object[key].get<std::string>() == bytes) Fail(hexKey + " beside a name that is UTF-8", line);
    } else if (object[key].get<std::string>() != bytes) {
        Fail(key + " is not the name", line);
    }
}

Json ParsedLine(const std::string& line)
{
    if (!line.starts_with("out: ")) Fail("a listing line on standard error", line);
    const std::string text = line.substr(5);
    if (PKG::EscapeForTerminal(text) != text) Fail("a terminal would change the line", line);
    try {
        return Json::parse(text);
    } catch (const Json::exception& error) {
        Fail(std::string("not JSON: ") + error.what(), line);
    }
}

// The listing's word on a texture against what converting it gives.
void CheckAgreement(const Json& texture, PKG::BinaryReader& bytes, bool decode, const std::string& line)
{
    PKG::ConversionSettings settings;
    settings.decode = decode;
    const PKG::TextureConversion conversion = PKG::ConvertTexture(bytes, settings);
    if (texture.contains("error")) {
        if (conversion.outcome.Ok()) Fail("listed with an error, but it converts", line);
        return;
    }
    if (!conversion.outcome.Ok()) {
        const std::string failure = conversion.outcome.lines.empty() ? "" : conversion.outcome.lines.back().text;
        const bool unforeseeable = failure == "LZ4 decompression failed" || failure == "not enough memory for texture";
        if (!unforeseeable) Fail("listed as fine, but its conversion fails: " + failure, line);
        return;
    }
    const std::string listed = texture.value("output", std::string());
    std::string converted = conversion.extension;
    if (!converted.empty() && converted.front() != '.') converted.insert(converted.begin(), '.');
    if (listed != converted) Fail("listed as '" + listed + "' but converts to '" + converted + "'", line);
}

void CheckJsonListing(const std::vector<std::string>& lines, const PKG::PackageTableRead& read,
                      PKG::BinaryReader& package, bool decode, bool inDirectory)
{
    if (lines.size() != read.table.entries.size()) Fail("not one line per entry", std::to_string(lines.size()));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Json object = ParsedLine(lines[i]);
        const PKG::PackageEntry& entry = read.table.entries[i];
        CheckBytes(object, "path", entry.name, lines[i]);
        if (inDirectory) CheckBytes(object, "package", kPackageName, lines[i]);
        else if (object.contains("package")) Fail("a package key for a single package", lines[i]);
        if (object.value("offset", 0LL) != entry.offset) Fail("offset", lines[i]);
        if (!object.contains("texture") || object["status"] != "ok") continue;
        const std::uint32_t position =
            static_cast<std::uint32_t>(read.table.dataStart) + static_cast<std::uint32_t>(entry.offset);
        const std::shared_ptr<PKG::BinaryReader> bytes =
            package.Section(position, static_cast<std::uint32_t>(entry.size));
        CheckAgreement(object["texture"], *bytes, decode, lines[i]);
    }
}

bool NothingWritten(const std::string& path)
{
    // The walk names the package as the path library spells it.
    static const std::string package = "up2/up1/" + (std::filesystem::path("in") / kPackageName).generic_string();
    return path == "up2" || path == "up2/up1" || path == "up2/up1/input.pkg" || path == "up2/up1/in" ||
           path == package;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const kravel::fuzz::Sandbox sandbox("listing");
    sandbox.Clear();
    const std::filesystem::path input = sandbox.WriteInput("input.pkg", data, size);
    const std::filesystem::path directory = sandbox.Work() / "in";
    std::filesystem::create_directory(directory);
    // Written, not copied: libFuzzer's timer interrupts copy_file's system
    // calls, which it does not retry.
    sandbox.WriteInput("in/" + kPackageName, data, size);
    const std::string inputText = input.string();
    const std::string directoryText = directory.string();
    const std::string outText = (sandbox.Work() / "out").string();

    const std::shared_ptr<PKG::BinaryReader> package = PKG::BinaryReader::OverMemory(inputText, data, size);
    const PKG::PackageTableRead read = PKG::ReadPackageTable(*package);
    const int expectedStatus = read.outcome.Ok() ? 0 : 1;

    struct Run {
        std::vector<const char*> argv;
        bool json;
        bool decode;
        bool inDirectory;
    };
    const Run runs[] = {
        {{"kravel", "--list", inputText.c_str(), outText.c_str()}, false, false, false},
        {{"kravel", "--list", "--json", inputText.c_str(), outText.c_str()}, true, false, false},
        {{"kravel", "--list", "--json", "--decode", inputText.c_str(), outText.c_str()}, true, true, false},
        {{"kravel", "--list", "--json", directoryText.c_str(), outText.c_str()}, true, false, true},
    };
    for (const Run& run : runs) {
        kravel::fuzz::KeepingConsole console;
        const int status = kravel::fuzz::RunKravel(run.argv, console);
        kravel::fuzz::AbortOnStrays(sandbox.Strays(NothingWritten), "written by a listing");
        if (status != expectedStatus) Fail("exit status " + std::to_string(status), run.argv[1]);
        if (!read.outcome.Ok()) {
            for (const std::string& line : console.lines)
                if (!line.starts_with("err: ")) Fail("a rejected package is listed", line);
            continue;
        }
        if (run.json) {
            CheckJsonListing(console.lines, read, *package, run.decode, run.inDirectory);
        } else if (console.lines.size() != read.table.entries.size()) {
            Fail("not one table line per entry", std::to_string(console.lines.size()));
        }
    }
    return 0;
}
