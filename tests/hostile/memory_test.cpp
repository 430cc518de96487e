// A texture whose data, once decompressed, needs more memory than the
// process may have costs that texture alone.

#include <gtest/gtest.h>

#include <string>

#include "child_process.h"
#include "platform_text.h"
#include "support/format_numbers.h"
#include "support/package_builder.h"
#include "support/pixel_patterns.h"
#include "support/texture_builder.h"
#include "temp_dir.h"

namespace kravel::hostile {
namespace {

using kravel::fixtures::kOpaque4;

using testing::ChildLimits;
using testing::ChildResult;
using testing::ReadFile;
using testing::RunKravel;
using testing::TempDir;
using testing::WriteFile;


TEST(Memory, ATextureThatDecompressesBeyondTheMemoryLimitCostsThatTextureAlone)
{
    if (testing::IsSanitizerBuild()) GTEST_SKIP() << "the address-space limit is not applied under sanitizers";
    // 160 MiB of one byte value fits in an LZ4 block of about 640 KiB.
    constexpr int kWidth = 8192;
    constexpr int kHeight = 5120;
    fixtures::TextureBuilder texture;
    texture.TextureFormat(kOpaque4);
    texture.Container("TEXB0003");
    texture.ImageFormat(-1);
    texture.Lz4Mipmap(kWidth, kHeight, fixtures::FlatPixels(kWidth, kHeight, 4, 0x5a));
    fixtures::PackageBuilder package;
    package.Entry("big.tex", texture.Build());
    package.Entry("after.txt", "after");
    const TempDir dir;
    WriteFile(dir / "in.pkg", package.Build());

    ChildLimits limits;
    limits.addressSpace = 128ull << 20;
    if (const std::string why = testing::UnenforcedLimits(limits); !why.empty()) GTEST_SKIP() << why;
    const ChildResult run = RunKravel({"in.pkg"}, dir.path(), limits);
    EXPECT_EQ(run.err, testing::WithLineEnds("not enough memory for texture: " + testing::NativePath("out/big.tex") + "\n"));
    EXPECT_EQ(ReadFile(dir / "out/after.txt"), "after");
    EXPECT_EQ(run.exitCode, 1);
}

}  // namespace
}  // namespace kravel::hostile
