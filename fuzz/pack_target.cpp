// Fuzz target: the input bytes describe a small tree of files, with names
// from a small alphabet that holds ".", "..", device names, ':' and names
// ending in a dot or a blank. --pack of the tree must either refuse (and
// write nothing) or give a package that kravel unpacks into exactly the
// files whose names a package can hold, with their bytes, and that packs
// again into the same bytes.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "package/pack_collection.h"
#include "sandbox.h"

namespace {

namespace fs = std::filesystem;

const char* const kElements[] = {"a", "B", ".", "..", "CON", "nul.txt", "x ", "y.", "a:b", ".tex", "c.pkg", "\xC3\xA9"};
constexpr std::size_t kElementCount = sizeof kElements / sizeof kElements[0];

std::string ReadAll(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Each file: a byte for the number of elements (1 to 3) and one per
// element, a byte for the size, then that many bytes of content.
std::map<std::string, std::string> MakeTree(const fs::path& root, const std::uint8_t* data, std::size_t size)
{
    std::map<std::string, std::string> made;
    std::size_t files = 0;
    std::size_t at = 0;
    while (at + 2 <= size && files++ < 16) {
        const std::size_t depth = data[at++] % 3 + 1;
        std::string name;
        for (std::size_t i = 0; i < depth && at < size; ++i) {
            if (!name.empty()) name += '/';
            name += kElements[data[at++] % kElementCount];
        }
        const std::size_t length = at < size ? data[at++] % 64 : 0;
        const std::size_t take = std::min(length, size - at);
        const std::string content(reinterpret_cast<const char*>(data) + at, take);
        at += take;
        const fs::path path = root / name;
        std::error_code error;
        fs::create_directories(path.parent_path(), error);
        if (error || fs::exists(fs::symlink_status(path, error)) || error) continue;
        std::ofstream file(path, std::ios::binary);
        if (!file) continue;
        file << content;
    }
    // What the names became is what stands in the tree: "." and ".."
    // elements lead elsewhere, and Windows drops trailing dots and blanks.
    std::error_code error;
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error))
        if (it->is_regular_file()) made[fs::relative(it->path(), root).generic_string()] = ReadAll(it->path());
    return made;
}

void Fail(const char* what, const std::string& name)
{
    std::fprintf(stderr, "%s: %s\n", what, name.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const kravel::fuzz::Sandbox sandbox("pack");
    sandbox.Clear();
    const fs::path tree = sandbox.Work() / "tree";
    fs::create_directories(tree);
    const std::map<std::string, std::string> made = MakeTree(tree, data, size);
    const std::string treeText = tree.string();
    const std::string packageText = (sandbox.Work() / "p.pkg").string();
    const std::string outText = (sandbox.Work() / "out").string();
    kravel::fuzz::RunKravel({"kravel", "--pack", treeText.c_str(), packageText.c_str()});

    std::map<std::string, std::string> storable;
    for (const auto& [name, content] : made)
        if (PKG::IsStorableEntryName(name)) storable[name] = content;
    if (!fs::exists(packageText)) {
        if (!storable.empty()) Fail("nothing packed, though this can be", storable.begin()->first);
        return 0;
    }
    if (storable.empty()) Fail("a package written of nothing", packageText);

    kravel::fuzz::RunKravel({"kravel", "-n", "-q", packageText.c_str(), outText.c_str()});
    std::size_t found = 0;
    for (const auto& item : fs::recursive_directory_iterator(outText)) {
        if (!item.is_regular_file()) continue;
        const std::string name = fs::relative(item.path(), outText).generic_string();
        const auto it = storable.find(name);
        if (it == storable.end()) Fail("unpacked a file that was not packed", name);
        if (ReadAll(item.path()) != it->second) Fail("unpacked other bytes", name);
        ++found;
    }
    if (found != storable.size()) Fail("not every file came back", packageText);

    const std::string againText = (sandbox.Work() / "again.pkg").string();
    kravel::fuzz::RunKravel({"kravel", "--pack", outText.c_str(), againText.c_str()});
    if (ReadAll(againText) != ReadAll(packageText)) Fail("packed again into other bytes", againText);
    return 0;
}
