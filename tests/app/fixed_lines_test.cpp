// Every fixed line of the console, byte for byte, on its stream and in its
// place among the others: both streams go into one pipe, as with 2>&1, and
// each case runs with one thread and with eight. With -q the fixed lines of
// the texture code, which name no file, name it in front.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "child_process.h"
#include "platform_text.h"
#include "support/fake_mp4.h"
#include "support/package_builder.h"
#include "support/texture_builder.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using kravel::fixtures::FakeMp4;
using kravel::fixtures::PackageBuilder;
using kravel::fixtures::TextureBuilder;
using kravel::testing::ChildLimits;
using kravel::testing::ChildResult;
using kravel::testing::ConvertFileLine;
using kravel::testing::NativePath;
using kravel::testing::RunKravel;
using kravel::testing::TempDir;
using kravel::testing::WithLineEnds;
using kravel::testing::WriteFile;

// Builds textures and packages in memory, each meant to draw certain lines, runs the program on
// them as a child process and compares its whole output and exit code with text put together by
// hand. The builder functions return file bytes, and table rows pair those files with arguments
// and the expected result. Each row gets a fresh directory and runs once per thread count against
// the same expectation, so lines that moved with thread timing would fail. Expected text uses
// "\n", which WithLineEnds converts only at the comparison.
constexpr int kVideoFlag = 0x20;

// The texture that goes right: 2 x 2 pixels at four bytes each are the 16 bytes stored. The rows
// expect a PNG from it and no line of its own, which shows that the texture before it leaves
// nothing behind.
std::string Rgba2x2()
{
    TextureBuilder texture;
    texture.Mipmap(2, 2, std::string(16, '\x7F'));
    return texture.Build();
}

// The mipmap is well formed, so the magic alone draws the line. No second "convert file: " line is
// expected after it, because nothing is converted.
std::string BadMagic()
{
    TextureBuilder texture;
    texture.TexvMagic("TEXV0004").Mipmap(2, 2, std::string(16, 'a'));
    return texture.Build();
}

// The same 16 bytes serve both numbers the rows use. Format 4, which they name dxt5, stores a 4 x
// 4 block in exactly 16 bytes; format 5 is expected to be reported as unknown.
std::string TextureFormat(int textureFormat)
{
    TextureBuilder texture;
    texture.TextureFormat(textureFormat).Mipmap(4, 4, std::string(16, 'b'));
    return texture.Build();
}

std::string ImageFormat(int imageFormat)
{
    TextureBuilder texture;
    texture.ImageFormat(imageFormat).Mipmap(1, 1, "stored");
    return texture.Build();
}

// The default parameters are the values that draw no line: the "short" and "brand" textures use
// them and expect only a line about the mp4 header, while 7, 9 and 0 draw one line each.
std::string Video(std::string data, int param1 = 1, int param2 = 2, int param3 = 1)
{
    TextureBuilder texture;
    texture.Flags(kVideoFlag).Container("TEXB0004").VideoFlag(1).Mipmap(0, 0, std::move(data));
    texture.V4Params(param1, param2, param3);
    return texture.Build();
}

// The mipmap given here is 2 x 2 with 16 bytes, yet the expected message says 0x0 and 0 bytes:
// with this container name the mipmap is never taken in.
std::string UnknownContainer()
{
    TextureBuilder texture;
    texture.Container("TEXB0009").Mipmap(2, 2, std::string(16, 'c'));
    return texture.Build();
}

// One string is enough because the streams are merged before they are read, which is what lets a
// row check the order of lines across both.
struct Joined {
    std::string output;
    int exitCode = -1;
};

// The thread count goes in front of the row's own arguments, so rows never mention it. The child
// runs in dir, which is why rows can use relative names and expect paths such as "out/bad.tex".
Joined RunAt(const TempDir& dir, std::vector<std::string> args, const char* jobs)
{
    args.insert(args.begin(), {"-j", jobs});
    ChildLimits limits;
    // Without this the output would lack the error lines, and their place among the others could
    // not be checked.
    limits.errorsToOutput = true;
    const ChildResult result = RunKravel(args, dir.path(), limits);
    // A child killed by a signal has no exit code of its own, so a crash is reported here as what
    // it is.
    EXPECT_EQ(result.signal, 0);
    return {result.out, result.exitCode};
}

struct Case {
    const char* what;
    // Written into the test's directory before the run.
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> args;
    // Both streams as one, with '/' and "\n".
    std::string output;
    int exitCode;
};

std::string Convert(const std::string& path)
{
    return ConvertFileLine(path) + "\n";
}

std::vector<Case> Cases()
{
    std::vector<Case> cases;

    PackageBuilder textures;
    // The entries stand in the order in which their lines are expected, also with eight threads.
    // The good texture comes last, to show that the run goes on after all the others.
    textures.Entry("bad.tex", BadMagic())
        .Entry("fmt5.tex", TextureFormat(5))
        .Entry("img36.tex", ImageFormat(36))
        .Entry("dxt5.tex", TextureFormat(4))
        .Entry("params.tex", Video(FakeMp4("isom", "frames"), 7, 9, 0))
        .Entry("short.tex", Video("abc"))
        .Entry("brand.tex", Video(FakeMp4("qt  ", "frames")))
        .Entry("odd.tex", UnknownContainer())
        .Entry("fine.tex", Rgba2x2());
    // A texture with a complaint may still be converted: "params.tex" draws three lines and then
    // announces its mp4, and an unknown type is written as ".unknown". Only "bad.tex" and
    // "odd.tex" have no converted file announced.
    cases.push_back({"the texture lines in a package", {{"lines.pkg", textures.Build()}}, {"lines.pkg"},
                     Convert("out/bad.tex") + "bad magic\n" +
                         Convert("out/fmt5.tex") + "unknow format\nunknown file type\n" + Convert("out/fmt5.unknown") +
                         Convert("out/img36.tex") + "unknown format\nunknown file type\n" +
                         Convert("out/img36.unknown") +
                         Convert("out/dxt5.tex") +
                         "raw mipmap meybe compressed\nraw mipmap meybe compressed\nunknown file type\n" +
                         Convert("out/dxt5.unknown") +
                         Convert("out/params.tex") +
                         "ReadMipmapV4 unknow param1: 7\nReadMipmapV4 unknow param2: 9\n"
                         "ReadMipmapV4 unknow param3: 0\n" +
                         Convert("out/params.mp4") +
                         Convert("out/short.tex") + "expect mp4 magic header\n" + Convert("out/short.mp4") +
                         Convert("out/brand.tex") + "bad mp4 magic header\n" + Convert("out/brand.mp4") +
                         Convert("out/odd.tex") + "bad image format\n" +
                         "could not encode mipmap as png (0x0, 0 bytes): " + NativePath("out/odd.tex") + "\n" +
                         Convert("out/fine.tex") + Convert("out/fine.png"),
                     1});

    // The first entry makes x.png a plain file, so the second, which needs a directory of that
    // name, cannot be created. The third shows that the run continues, though it ends with 1.
    PackageBuilder blocked;
    blocked.Entry("x.png", "p").Entry("x.png/y.png", "q").Entry("z.png", "r");
    cases.push_back({"a file that cannot be created", {{"blocked.pkg", blocked.Build()}}, {"blocked.pkg"},
                     Convert("out/x.png") + Convert("out/x.png/y.png") + "cound not create file: " +
                         NativePath("out/x.png/y.png") + "\n" + Convert("out/z.png"),
                     1});

    // The package has a valid entry, so the header alone stops the run, and no "convert file: "
    // line may appear.
    PackageBuilder notPkg;
    notPkg.Header("ZIP").Entry("a.png", "p");
    cases.push_back({"a header that is not a package's", {{"zip.pkg", notPkg.Build()}}, {"zip.pkg"},
                     "unknown header: zip.pkg\nnot a pkg file \n", 1});

    cases.push_back({"an input that is not there", {}, {"missing.pkg"}, "Failed to open file missing.pkg\n", 1});

    // A texture given directly is converted beside itself, not below "out", and only the converted
    // file is announced. An unknown type does not count as a failure here: the exit code is 0.
    cases.push_back({"a texture on its own", {{"alone.tex", TextureFormat(4)}}, {"alone.tex"},
                     "raw mipmap meybe compressed\nraw mipmap meybe compressed\nunknown file type\n" +
                         Convert("alone.unknown"),
                     0});
    return cases;
}

TEST(FixedLines, EveryLineComesByteForByteInItsPlaceWithOneThreadAndWithEight)
{
    for (const Case& c : Cases()) {
        for (const char* jobs : {"1", "8"}) {
            SCOPED_TRACE(std::string(c.what) + ", -j " + jobs);
            const TempDir dir;
            for (const auto& [name, bytes] : c.files) WriteFile(dir / name, bytes);
            const Joined run = RunAt(dir, c.args, jobs);
            EXPECT_EQ(run.output, WithLineEnds(c.output));
            EXPECT_EQ(run.exitCode, c.exitCode);
        }
    }
}

// A fixed line of the texture code as -q shows it, naming the texture's file
// (written with '/').
std::string About(const std::string& file, const std::string& line)
{
    return NativePath(file) + ": " + line + "\n";
}

// With -q no "convert file: " line says which texture the lines that follow
// are about, so each fixed line of the texture code names the texture's file,
// in the form the "convert file: " lines show paths; lines that name their
// file already stay as they are.
TEST(FixedLines, WithQuietTheTextureLinesNameTheirFile)
{
    // The nested "a/dxt5.tex" shows that the whole path is printed and not just the file name.
    // "fine.tex" must add nothing at all under -q.
    PackageBuilder package;
    package.Entry("a/dxt5.tex", TextureFormat(4))
        .Entry("bad.tex", BadMagic())
        .Entry("short.tex", Video("abc"))
        .Entry("odd.tex", UnknownContainer())
        .Entry("fine.tex", Rgba2x2());
    // The output directory is a parameter because the same package is unpacked to "out" when given
    // by itself and to "o/p" in a directory run.
    const auto packageLines = [](const std::string& out) {
        return About(out + "/a/dxt5.tex", "raw mipmap meybe compressed") +
               About(out + "/a/dxt5.tex", "raw mipmap meybe compressed") +
               About(out + "/a/dxt5.tex", "unknown file type") + About(out + "/bad.tex", "bad magic") +
               About(out + "/short.tex", "expect mp4 magic header") + About(out + "/odd.tex", "bad image format") +
               "could not encode mipmap as png (0x0, 0 bytes): " + NativePath(out + "/odd.tex") + "\n";
    };
    // In the directory run, textures from the package are named by their place in the output,
    // "o/p/bad.tex", but a texture lying in the input by its own path, "in/sub/alone.tex". The
    // package's lines come first, as "p.pkg" sorts before "sub". Only the rows with the package
    // end with 1.
    const struct {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;
        std::vector<std::string> args;
        std::string output;
        int exitCode;
    } cases[] = {
        {"a package run", {{"p.pkg", package.Build()}}, {"-q", "p.pkg"}, packageLines("out"), 1},
        {"a texture run", {{"t/alone.tex", TextureFormat(4)}}, {"-q", NativePath("t/alone.tex")},
         About("t/alone.tex", "raw mipmap meybe compressed") + About("t/alone.tex", "raw mipmap meybe compressed") +
             About("t/alone.tex", "unknown file type"),
         0},
        {"a directory run",
         {{"in/p.pkg", package.Build()}, {"in/sub/alone.tex", TextureFormat(5)}},
         {"-q", "--no-progress", "in", "o"},
         packageLines("o/p") + About("in/sub/alone.tex", "unknow format") +
             About("in/sub/alone.tex", "unknown file type"),
         1},
    };
    for (const auto& c : cases) {
        for (const char* jobs : {"1", "8"}) {
            SCOPED_TRACE(std::string(c.what) + ", -j " + jobs);
            const TempDir dir;
            for (const auto& [name, bytes] : c.files) WriteFile(dir / name, bytes);
            const Joined run = RunAt(dir, c.args, jobs);
            EXPECT_EQ(run.output, WithLineEnds(c.output));
            EXPECT_EQ(run.exitCode, c.exitCode);
        }
    }
}

}  // namespace
