/*
 * Sorts inputs by file name extension and words the refusal for those that fit no kind.
 */
#include "app/input_kind.h"

namespace PKG {

InputKind DetectInputKind(const std::filesystem::path& path)
{
    // Only the last extension counts, and a file named just ".pkg" has none.
    const std::filesystem::path extension = path.extension();
    if (extension == ".pkg" || extension == ".mpkg") return InputKind::Package;
    if (extension == ".tex") return InputKind::Texture;
    return InputKind::Other;
}

Outcome NotAnInput(const std::string& file)
{
    return {Outcome::Status::Rejected,
            {{Line::Stream::Err, Line::Naming::Whole,
              "not a package or texture file (expected .pkg, .mpkg or .tex): " + file}}};
}

}  // namespace PKG
