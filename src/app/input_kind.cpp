#include "app/input_kind.h"

namespace PKG {

InputKind DetectInputKind(const std::filesystem::path& path)
{
    const std::filesystem::path extension = path.extension();
    if (extension == ".pkg" || extension == ".mpkg") return InputKind::Package;
    if (extension == ".tex") return InputKind::Texture;
    return InputKind::Other;
}

}  // namespace PKG
