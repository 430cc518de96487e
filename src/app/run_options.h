#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "texture/block_encoder.h"
#include "texture/texture_encoder.h"

namespace PKG {

// Whether a run keeps a progress line on the terminal.
enum class ProgressMode {
    Automatic,  // for a directory input, when standard error is a terminal
    Shown,      // --progress: for a single input too (still only on a terminal)
    Hidden,     // --no-progress
};

// What the command line asks of a run. Arguments are kept as the bytes they
// were given in; turning them into paths is the run's business.
struct RunOptions {
    std::string input;
    std::optional<std::string> output;
    // The places in argv that INPUT and OUTPUT were taken from (0: none),
    // for the run to find their paths by.
    int inputIndex = 0;
    int outputIndex = 0;

    bool list = false;
    bool json = false;
    // Patterns in the order given (see EntrySelection).
    std::vector<std::string> includes;
    std::vector<std::string> excludes;
    bool noConvert = false;
    bool keepExisting = false;
    bool quiet = false;
    bool decode = false;
    // --dds: DXT1/DXT3/DXT5 textures become DDS files of their mipmap chain.
    bool dds = false;
    // --pack DIR: OUTPUT (in output) is a package made of the files below
    // DIR; packDirIndex is DIR's place in argv when it was a word of its own.
    std::optional<std::string> packDir;
    int packDirIndex = 0;
    // --header TEXT: the package header --pack writes instead of PKGV0001.
    std::optional<std::string> header;
    // Threads that convert textures, at least 1; "-j 0" has already become
    // the number of usable CPUs (at most kMaxJobs).
    unsigned jobs = 1;
    // With decode: the zlib level of the PNGs, 1 to 9; 0 for the writer's
    // own method.
    int pngLevel = 0;
    // --memory SIZE: the memory, in bytes, that the conversions of a run
    // may take at once; 0 when not given (DefaultMemoryBudget then).
    std::uint64_t memoryBudget = 0;
    ProgressMode progress = ProgressMode::Automatic;

    // --encode PICTURE: OUTPUT (then the one positional argument) is the
    // texture to write. The places in argv of PICTURE and of --like's
    // TEXTURE when each was a word of its own (0: part of a word).
    std::optional<std::string> encode;
    int encodeIndex = 0;
    std::optional<EncodeFormat> format;
    std::optional<std::int32_t> mipmaps;
    bool lz4 = false;
    std::optional<BlockQuality> quality;
    std::optional<std::string> like;
    int likeIndex = 0;
    bool pow2 = false;

    // Print the help text or the version and do nothing else.
    bool help = false;
    bool version = false;
    // No argument at all after the program name: the usage text alone.
    bool noArguments = false;
};

}  // namespace PKG
