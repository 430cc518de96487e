// The complete result of unpacking the sample package: every file of the
// output tree (path, size, FNV-1a 64 hash of its bytes), both console streams
// interleaved in the order they were written, and the exit status. The golden
// list below was recorded from the build before any change made for speed;
// any difference is a change of behaviour.
//
// To print the current list (after a deliberate change of the sample package
// or of behaviour): KRAVEL_PRINT_GOLDEN=1 ./kravel_stable_output_tests

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "platform_text.h"
#include "support/sample_package.h"
#include "temp_dir.h"

namespace {

using kravel::testing::TempDir;

// Each byte is first xored into the hash, then the hash is multiplied by the prime, wrapping
// modulo 2^64. The recorded hashes depend on both constants and on this order. Empty input gives
// the starting value, cbf29ce484222325.
std::uint64_t Fnv1a64(const std::string& bytes)
{
    std::uint64_t hash = 0xcbf29ce484222325ull;
    // Read as unsigned char so that a byte such as 0xFF changes the low eight bits only. A signed
    // char would be widened to all ones in the upper bits and give other hashes where char is
    // signed.
    for (unsigned char c : bytes) {
        hash ^= c;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// Pads to 16 digits, because the golden lists are compared as text: the hash of video.tex must
// come out as 07ade5ea28a3c960, with its leading zero.
std::string Hex(std::uint64_t value)
{
    // 16 digits and the terminating zero.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

// The input the golden list belongs to.
constexpr const char* kSamplePackage = "size 192689 hash cb5df0d04341af49";

// One line per file: "<hash> <size> <path>".
constexpr const char* kGoldenTree = R"(deed3aee747b4cb2 23 a/b/c/deep.txt
86ba4f7e27ee5a56 89 materials/rock.json
b1f6600d3b8da2ad 1659 materials/textures/dxt1_picture.tex
b74bca51805ebba5 2048 materials/textures/dxt1_picture.unknown
3332f153b0713c8e 1280 materials/textures/dxt5_picture.tex
8c6e099cde515b45 2048 materials/textures/dxt5_picture.unknown
51579a7990bba604 870 materials/textures/embedded_jpeg.jpg
2b0fc8abadf6b51d 957 materials/textures/embedded_jpeg.tex
7ab612a24bbfa8f6 1065 materials/textures/embedded_png.png
0a9636a1edc95a98 1152 materials/textures/embedded_png.tex
8d4e53c517fa6a1b 116 materials/textures/legacy_v1.png
97cc0672d52e02fc 1099 materials/textures/legacy_v1.tex
c1d3fe03aa364fd6 76 materials/textures/legacy_v2.png
463c17f3db4c1fcc 339 materials/textures/legacy_v2.tex
e330c63c3fcb3899 12002 materials/textures/mipmapped.png
e1589667aeb3c9a2 34609 materials/textures/mipmapped.tex
3436c1144332c034 1111 materials/textures/opaque_4.tex
d6fc9e777b973e2b 1024 materials/textures/opaque_4.unknown
f82ba5247920ae88 1111 materials/textures/opaque_7.tex
66c04772558277ee 1024 materials/textures/opaque_7.unknown
ba7a3760e8a3d953 12759 materials/textures/r8_lz4.png
a90de9d6b9dcb77d 13778 materials/textures/r8_lz4.tex
82f0bfa12d1d96f1 1137 materials/textures/r8_plain.png
34866b12949aa6ed 4183 materials/textures/r8_plain.tex
66a83bfb1ab48e0d 22650 materials/textures/rg88_lz4.png
43603e8ade2d88e3 25670 materials/textures/rg88_lz4.tex
e498d69ccbe5a36a 6016 materials/textures/rg88_plain.png
ffb31473c1a1063c 8279 materials/textures/rg88_plain.tex
8a5dd19b9fb9cf01 44213 materials/textures/rgba_lz4.png
f8b0bb718e5ff45d 50034 materials/textures/rgba_lz4.tex
b017f5087022a642 14392 materials/textures/rgba_plain.png
6553247601ef118a 16471 materials/textures/rgba_plain.tex
c8670ebba1599989 4128 materials/textures/video.mp4
07ade5ea28a3c960 4237 materials/textures/video.tex
d781f44e7ff4553a 90 materials/tree.json
f58510f08d5fe70d 99 meta/info.json
44f57a78b542388d 144 meta/layout.json
e42a10921801ade5 8229 models/rock.mdl
80d6b4aca796a8c2 16421 models/tree.mdl
891495684ebd4728 126 shaders/generic.frag
f3379ceca789b9c1 238 shaders/generic.vert
1eb8add7e498c8d8 255 ui/logo.png
)";

// Standard output and standard error through one pipe, so that the order of
// lines across the two streams is part of what is compared.
constexpr const char* kGoldenConsole = R"(convert file: "out/meta/info.json"
convert file: "out/meta/layout.json"
convert file: "out/materials/rock.json"
convert file: "out/materials/tree.json"
convert file: "out/models/rock.mdl"
convert file: "out/models/tree.mdl"
convert file: "out/shaders/generic.vert"
convert file: "out/shaders/generic.frag"
convert file: "out/ui/logo.png"
convert file: "out/a/b/c/deep.txt"
convert file: "out/materials/textures/rgba_plain.tex"
convert file: "out/materials/textures/rgba_plain.png"
convert file: "out/materials/textures/rgba_lz4.tex"
convert file: "out/materials/textures/rgba_lz4.png"
convert file: "out/materials/textures/r8_plain.tex"
convert file: "out/materials/textures/r8_plain.png"
convert file: "out/materials/textures/r8_lz4.tex"
convert file: "out/materials/textures/r8_lz4.png"
convert file: "out/materials/textures/rg88_plain.tex"
convert file: "out/materials/textures/rg88_plain.png"
convert file: "out/materials/textures/rg88_lz4.tex"
convert file: "out/materials/textures/rg88_lz4.png"
convert file: "out/materials/textures/opaque_4.tex"
raw mipmap meybe compressed
raw mipmap meybe compressed
unknown file type
convert file: "out/materials/textures/opaque_4.unknown"
convert file: "out/materials/textures/opaque_7.tex"
raw mipmap meybe compressed
raw mipmap meybe compressed
unknown file type
convert file: "out/materials/textures/opaque_7.unknown"
convert file: "out/materials/textures/dxt1_picture.tex"
raw mipmap meybe compressed
raw mipmap meybe compressed
unknown file type
convert file: "out/materials/textures/dxt1_picture.unknown"
convert file: "out/materials/textures/dxt5_picture.tex"
raw mipmap meybe compressed
raw mipmap meybe compressed
unknown file type
convert file: "out/materials/textures/dxt5_picture.unknown"
convert file: "out/materials/textures/embedded_png.tex"
convert file: "out/materials/textures/embedded_png.png"
convert file: "out/materials/textures/embedded_jpeg.tex"
convert file: "out/materials/textures/embedded_jpeg.jpg"
convert file: "out/materials/textures/video.tex"
convert file: "out/materials/textures/video.mp4"
convert file: "out/materials/textures/legacy_v1.tex"
convert file: "out/materials/textures/legacy_v1.png"
convert file: "out/materials/textures/legacy_v2.tex"
convert file: "out/materials/textures/legacy_v2.png"
convert file: "out/materials/textures/mipmapped.tex"
convert file: "out/materials/textures/mipmapped.png"
)";

// Stays zero although four textures in the golden console end in "unknown file type": those are
// reported and written as .unknown files, and do not fail the run.
constexpr int kGoldenExitStatus = 0;

// The golden console as this platform prints it: the paths of the
// "convert file: " lines with its separators, every line with its line end.
std::string OnThisPlatform(const std::string& console)
{
    const std::string prefix = "convert file: \"";
    std::string text;
    std::istringstream lines(console);
    // getline drops the newline of each line and the loop puts it back. The golden text ends with
    // a newline, so no extra line appears at the end.
    for (std::string line; std::getline(lines, line);) {
        // Cuts out the path between the quotes. For ui/logo.png the line has 31 characters and the
        // prefix 15, its opening quote included, so 31 - 15 - 1 = 15 characters remain:
        // out/ui/logo.png. Other lines pass unchanged.
        if (line.starts_with(prefix) && line.ends_with("\""))
            line = kravel::testing::ConvertFileLine(line.substr(prefix.size(), line.size() - prefix.size() - 1));
        text += line + "\n";
    }
    // Line ends are changed last, on the whole text, since the loop above splits at plain
    // newlines.
    return kravel::testing::WithLineEnds(text);
}

// Writes the sample package into a fresh directory, runs the program on it as a child process, and
// turns the output tree into text of the same form as the golden list, so that each comparison is
// one of strings.
TEST(SamplePackageOutput, TreeConsoleAndStatusAreUnchanged)
{
    TempDir dir;
    const std::string package = kravel::fixtures::BuildSamplePackage();
    kravel::testing::WriteFile(dir / "sample.pkg", package);
    // Must have exactly the form of kSamplePackage, with which it is compared below.
    const std::string input = "size " + std::to_string(package.size()) + " hash " + Hex(Fnv1a64(package));

    kravel::testing::ChildLimits oneStream;
    // Sends the child's error lines into run.out in the order they were written, which is why
    // run.err is expected to be empty further down.
    oneStream.errorsToOutput = true;
    // The child starts inside the temporary directory and gets relative names, so its lines say
    // "out/..." and not the directory's own path, which no recorded text could match.
    const kravel::testing::ChildResult run = kravel::testing::RunKravel({"sample.pkg", "out"}, dir.path(), oneStream);

    std::ostringstream tree;
    // The order of the files is compared too: the golden list is sorted by path, and ListFiles has
    // to deliver them the same way.
    for (const std::string& file : kravel::testing::ListFiles(dir / "out")) {
        const std::string bytes = kravel::testing::ReadFile(dir / "out" / file);
        tree << Hex(Fnv1a64(bytes)) << ' ' << bytes.size() << ' ' << file << '\n';
    }

    // Comes before the checks, so the current list is printed even if the fatal one below ends the
    // test. Any value of the variable turns printing on, "0" included, and the comparisons still
    // run afterwards. The console is printed as the child wrote it, without the changes
    // OnThisPlatform makes.
    if (std::getenv("KRAVEL_PRINT_GOLDEN")) {
        std::printf("input: %s\nexit: %d\n--- tree\n%s--- console\n%s---\n", input.c_str(), run.exitCode,
                    tree.str().c_str(), run.out.c_str());
    }
    // Fatal, since with another input every later difference would mean nothing. The checks after
    // it are not, so one run shows whether status, tree and console differ.
    ASSERT_EQ(input, kSamplePackage) << "the sample package itself changed; the golden list is for another input";
    EXPECT_EQ(run.exitCode, kGoldenExitStatus);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(tree.str(), kGoldenTree);
    EXPECT_EQ(run.out, OnThisPlatform(kGoldenConsole));
}

}  // namespace
