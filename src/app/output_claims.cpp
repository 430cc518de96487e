#include "app/output_claims.h"

#include <optional>
#include <string>

#include "io/output_tree.h"
#include "io/path_text.h"

namespace PKG {
namespace {

constexpr std::uint64_t kFnvOffset = 14695981039346656037ull;
constexpr std::uint64_t kFnvPrime = 1099511628211ull;

std::uint64_t Hashed(std::uint64_t hash, const std::string& bytes)
{
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= kFnvPrime;
    }
    // A separator that no key of an element holds at its end, so that "ab"
    // then "c" and "a" then "bc" differ.
    hash ^= 0x100;
    return hash * kFnvPrime;
}

std::string Stem(std::string name)
{
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name;
}

// The output tree writes a converted file under ".<name>.kravel[-n].tmp"
// first: such a name, in any letter case, belongs to every step.
bool MayBeATemporaryName(const std::string& name)
{
    if (name.size() < 5 || name.front() != '.') return false;
    std::string end = name.substr(name.size() - 4);
    for (char& c : end) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return end == ".tmp";
}

}  // namespace

OutputClaims ClaimsOf(const std::filesystem::path& path)
{
    OutputClaims claims;
    std::uint64_t hash = kFnvOffset;
    std::optional<std::string> last;
    for (const std::filesystem::path& element : path) {
        const std::optional<std::string> narrow = TryToNarrow(element);
        if (!narrow) {
            claims.everything = true;
            return claims;
        }
        // As the output tree places a path: empty and "." elements name no
        // directory.
        if (narrow->empty() || *narrow == ".") continue;
        if (last) claims.directories.push_back(hash = Hashed(hash, OutputTree::NameKey(Stem(*last))));
        last = *narrow;
    }
    if (!last) {
        claims.everything = true;
        return claims;
    }
    claims.everything = MayBeATemporaryName(*last);
    claims.file = Hashed(hash, OutputTree::NameKey(Stem(*last)));
    return claims;
}

}  // namespace PKG
