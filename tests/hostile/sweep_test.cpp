// Every sample cut short at every byte and with every byte flipped, run
// through the kravel executable under a memory ceiling (damaged_run.h has the
// rules each run must keep).

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <ostream>
#include <string>

#include "damaged_run.h"
#include "support/format_numbers.h"
#include "support/fake_mp4.h"
#include "support/package_builder.h"
#include "support/pixel_patterns.h"
#include "support/png_codec.h"
#include "support/texture_builder.h"

namespace kravel::hostile {
namespace {

using kravel::fixtures::kRgba8888;
using kravel::fixtures::kRg88;
using kravel::fixtures::kR8;
using kravel::fixtures::kVideoFlag;

using fixtures::GradientPixels;
using fixtures::MixedPixels;
using fixtures::PackageBuilder;
using fixtures::TextureBuilder;


// The plainest layout in the sweep: nothing here asks for LZ4. The first mipmap holds 9 bytes, 3 x
// 3 pixels of one byte, and the second is the single byte "z", so a cut can also fall between two
// mipmaps.
std::string TextureV1()
{
    TextureBuilder texture;
    texture.TextureFormat(kR8);
    texture.Container("TEXB0001");
    texture.Mipmap(3, 3, GradientPixels(3, 3, 1));
    texture.Mipmap(1, 1, "z");
    return texture.Build();
}

// One LZ4 mipmap of 4 x 4 two-byte pixels, 32 bytes once decompressed, so damage can land in the
// compressed block as well as in the fields around it.
std::string TextureV2()
{
    TextureBuilder texture;
    texture.TextureFormat(kRg88);
    texture.Container("TEXB0002");
    texture.Lz4Mipmap(4, 4, GradientPixels(4, 4, 2));
    return texture.Build();
}

std::string TextureV3()
{
    // Image() comes between the two mipmaps so that the second one belongs to a second image; its
    // four characters are one RGBA pixel.
    TextureBuilder texture;
    texture.TextureFormat(kRgba8888);
    texture.Container("TEXB0003");
    texture.ImageFormat(-1);
    texture.Lz4Mipmap(4, 4, MixedPixels(4, 4, 4, 7));
    texture.Image();
    texture.Mipmap(1, 1, "rgba");
    return texture.Build();
}

std::string TextureV4Raw()
{
    TextureBuilder texture;
    texture.TextureFormat(kR8);
    texture.Container("TEXB0004");
    texture.ImageFormat(-1);
    texture.VideoFlag(0);
    texture.Lz4Mipmap(4, 4, GradientPixels(4, 4, 1));
    return texture.Build();
}

// The counterpart of TextureV4Raw: the flag is set both in the texture's flags and in the
// container's own field, and the mipmap carries an MP4 payload instead of pixels.
std::string TextureV4Video()
{
    TextureBuilder texture;
    texture.Flags(kVideoFlag);
    texture.Container("TEXB0004");
    texture.ImageFormat(-1);
    texture.VideoFlag(1);
    texture.Mipmap(2, 2, fixtures::FakeMp4("mp42", "av"));
    texture.V4Text("v");
    return texture.Build();
}

// Several entries and one texture. ".//sentinel.txt" is a harmless name one
// flipped bit away from "../sentinel.txt", which would reach the sentinel.
std::string SamplePackage()
{
    // '/' is 0x2F and '.' is 0x2E, so flipping the lowest bit of the second character turns one
    // name into the other.
    PackageBuilder package;
    package.Header("PKG");
    package.Entry("a.txt", "text\n");
    package.Entry(".//sentinel.txt", "inside");
    package.Entry("d/e.png", fixtures::EncodePngWithLibpng(1, 1, 1, "g"));
    package.Entry("t.tex", TextureV3());
    return package.Build();
}

struct Sample {
    const char* name;
    const char* inputName;
    // A function rather than the bytes, so a sample is built only when its test runs.
    std::function<std::string()> build;
};

const Sample kSamples[] = {
    {"Package", "in.pkg", SamplePackage},
    {"TextureV1", "in.tex", TextureV1},
    {"TextureV2", "in.tex", TextureV2},
    {"TextureV3", "in.tex", TextureV3},
    {"TextureV4Raw", "in.tex", TextureV4Raw},
    {"TextureV4Video", "in.tex", TextureV4Video},
};

void PrintTo(const Sample& sample, std::ostream* os)
{
    *os << sample.name;
}

enum class Kind { Prefixes, FlippedBytes };

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Kind.
void PrintTo(Kind kind, std::ostream* os)
{
    *os << (kind == Kind::Prefixes ? "cut short" : "flipped byte");
}

// The tuple's order is shared with Combine and with the std::get indices in the name generator;
// change them together.
class DamagedSample : public ::testing::TestWithParam<std::tuple<Sample, Kind>> {};

TEST_P(DamagedSample, EveryRunEndsInOrderWithinItsMemoryAndItsDirectory)
{
    const auto& [sample, kind] = GetParam();
    const std::string whole = sample.build();
    const SweepResult result =
        Sweep(kind == Kind::Prefixes ? EveryPrefix(whole) : EveryFlippedByte(whole), sample.inputName);

    // Read by whoever reports the sweep's figures.
    std::cout << "swept " << result.runs << " damaged inputs of " << sample.name << " (" << whole.size()
              << " bytes); peak RSS " << result.peakRssKiB << " KiB\n";
    RecordProperty("damaged_inputs", result.runs);
    RecordProperty("peak_rss_kib", static_cast<int>(result.peakRssKiB));
    // Guards against a sweep that passes because it ran too little: a 100-byte sample must give
    // 100 runs cut short, or 300 with flipped bytes, three for each byte.
    EXPECT_EQ(result.runs, static_cast<int>(kind == Kind::Prefixes ? whole.size() : 3 * whole.size()));
    std::string faults;
    // Lists at most 20 faults to keep the log readable; the message still gives the full count.
    for (std::size_t i = 0; i < result.faults.size() && i < 20; ++i) faults += result.faults[i] + "\n";
    EXPECT_TRUE(result.faults.empty()) << result.faults.size() << " broken rules, the first:\n" << faults;
}

INSTANTIATE_TEST_SUITE_P(Sweeps, DamagedSample,
                         ::testing::Combine(::testing::ValuesIn(kSamples),
                                            ::testing::Values(Kind::Prefixes, Kind::FlippedBytes)),
                         [](const auto& info) {
                             // GoogleTest wants unique names without spaces, as in
                             // "TextureV1CutShort", so the wording of PrintTo would not do here.
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == Kind::Prefixes ? "CutShort" : "FlippedByte");
                         });

}  // namespace
}  // namespace kravel::hostile
