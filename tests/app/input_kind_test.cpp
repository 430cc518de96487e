// Inputs are told apart by the last extension of their file name alone,
// compared exactly.

#include <gtest/gtest.h>

#include "app/input_kind.h"

namespace {

using PKG::InputKind;

// Holds DetectInputKind to a table of paths. Something must stand before the last dot of the final
// component, so ".pkg" is Other, and so is "demo.pkg/", whose final component is empty.
TEST(DetectInputKind, LooksAtTheLastExtensionExactly)
{
    const struct {
        const char* path;
        InputKind kind;
    } cases[] = {
        {"demo.pkg", InputKind::Package},
        {"x.mpkg", InputKind::Package},
        {"archive.tar.pkg", InputKind::Package},
        {"dir.tex/demo.pkg", InputKind::Package},
        {"a.tex", InputKind::Texture},
        {"demo.PKG", InputKind::Other},
        {"a.Tex", InputKind::Other},
        {".pkg", InputKind::Other},
        {"dir/.tex", InputKind::Other},
        {"demo.pkg.bak", InputKind::Other},
        {"demo.pkg/", InputKind::Other},
        {"demo", InputKind::Other},
        {"..", InputKind::Other},
        {"", InputKind::Other},
    };
    for (const auto& c : cases) EXPECT_EQ(PKG::DetectInputKind(c.path), c.kind) << '"' << c.path << '"';
}

TEST(DetectInputKind, OpensNothing)
{
    // Nothing is expected to exist at this path, so the answer can come only from its text.
    EXPECT_EQ(PKG::DetectInputKind("/no/such/directory/demo.pkg"), InputKind::Package);
}

}  // namespace
