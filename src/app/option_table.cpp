/*
 * Holds the command line's options as one constant table and hands it out as a read-only view.
 * Parser and help text both work from these rows, so a changed row alters what is accepted and
 * what is printed together. Nothing is built or changed at run time, and no call has to come
 * first.
 */
#include "app/option_table.h"

#include <array>

namespace PKG {
namespace {

// The element type and the length are deduced from the rows, so a new option needs no count
// adjusted. The fields are positional: id, letter, long name, value name, description. The value
// name is more than help text, since TakesValue() tests it: "include" with "GLOB" takes a value,
// "json" with "" takes none, so emptying or filling that field changes how the option is parsed.
constexpr std::array kOptions{
    OptionSpec{OptionId::Help, 'h', "help", "", "print this help and end"},
    OptionSpec{OptionId::Version, '\0', "version", "", "print the version and end"},
    OptionSpec{OptionId::List, 'l', "list", "", "list what INPUT holds and write nothing"},
    OptionSpec{OptionId::Json, '\0', "json", "", "with --list: one JSON object per line"},
    OptionSpec{OptionId::Include, 'i', "include", "GLOB", "take only entries that match GLOB (repeatable)"},
    OptionSpec{OptionId::Exclude, 'x', "exclude", "GLOB", "leave out entries that match GLOB (repeatable)"},
    OptionSpec{OptionId::NoConvert, 'n', "no-convert", "", "write the entries and convert no texture"},
    OptionSpec{OptionId::KeepExisting, 'k', "keep-existing", "", "never replace what existed before the run"},
    OptionSpec{OptionId::Quiet, 'q', "quiet", "", "no \"convert file: \" lines; texture lines as PATH: LINE"},
    OptionSpec{OptionId::Decode, 'd', "decode", "", "decode DXT textures to PNG; crop pictures to their size"},
    OptionSpec{OptionId::Dds, '\0', "dds", "", "write DXT textures as DDS files of their mipmaps"},
    OptionSpec{OptionId::Pack, '\0', "pack", "DIR", "write the files below DIR as the package OUTPUT"},
    OptionSpec{OptionId::Header, '\0', "header", "TEXT", "with --pack: the package header (default PKGV0001)"},
    OptionSpec{OptionId::Jobs, 'j', "jobs", "N", "convert on N threads (0: one per CPU; default 1)"},
    OptionSpec{OptionId::PngLevel, '\0', "png-level", "N", "with -d: zlib level of PNGs, 1 fastest to 9 smallest"},
    OptionSpec{OptionId::Memory, '\0', "memory", "SIZE", "memory the conversions may take at once (K, M, G, T)"},
    OptionSpec{OptionId::Progress, '\0', "progress", "", "show the progress line for a single input too"},
    OptionSpec{OptionId::NoProgress, '\0', "no-progress", "", "never show the progress line"},
    OptionSpec{OptionId::Encode, '\0', "encode", "PICTURE", "write OUTPUT, a .tex, from a PNG or DDS picture"},
    OptionSpec{OptionId::Format, '\0', "format", "F", "with --encode: rgba8888, r8, rg88, dxt1, dxt3 or dxt5"},
    OptionSpec{OptionId::Mipmaps, '\0', "mipmaps", "N", "with --encode: N mipmaps (default: down to 1x1)"},
    OptionSpec{OptionId::Lz4, '\0', "lz4", "", "with --encode: store mipmaps as LZ4 blocks"},
    OptionSpec{OptionId::Quality, '\0', "quality", "Q", "with --encode: DXT search, fast, normal or best"},
    OptionSpec{OptionId::Like, '\0', "like", "TEXTURE", "with --encode: take all but the pixels from TEXTURE"},
    OptionSpec{OptionId::Pow2, '\0', "pow2", "", "with --encode: pad DXT pictures to powers of two"},
};

}  // namespace

// The span refers to kOptions itself, which has static storage, and the names in it view string
// literals, so callers may keep both for the whole run.
std::span<const OptionSpec> OptionTable()
{
    return kOptions;
}

}  // namespace PKG
