/*
 * Turns argv into a RunOptions or into the first problem found. A scanner goes through the words
 * once, looks each option up in the option table and hands it with its value to one function that
 * checks and stores it; the other words are gathered with their places in argv. Combinations are
 * judged only after the whole scan, because an option may stand after the one it conflicts with.
 * Help and version are settled first, then encoding, packing and plain unpacking, and each of
 * these modes gives the positional words its own meaning.
 */
#include "app/command_line.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "app/cpu_count.h"
#include "app/option_table.h"
#include "package/glob_pattern.h"

namespace PKG {
namespace {

constexpr std::string_view kHelpHint = " (see kravel --help)";

// Joins the parts as they are, so what must bring its own separator: "unknown option: " and
// "--foo" give "unknown option: --foo (see kravel --help)". The usage text is not asked for.
CommandLineError Problem(std::string_view what, std::string_view subject)
{
    std::string message(what);
    message += subject;
    message += kHelpHint;
    return {message, false};
}

// An entry whose shortName is '\0' has no short form and can never match.
const OptionSpec* FindShort(char name)
{
    for (const OptionSpec& spec : OptionTable())
        if (spec.shortName != '\0' && spec.shortName == name) return &spec;
    return nullptr;
}

const OptionSpec* FindLong(std::string_view name)
{
    for (const OptionSpec& spec : OptionTable())
        if (spec.longName == name) return &spec;
    return nullptr;
}

// Decimal digits only: no sign, no blanks, no other base.
std::optional<unsigned> JobCount(std::string_view text)
{
    if (text.empty()) return std::nullopt;
    unsigned value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
        // Tested after every digit, so value is at most 1024 before the next multiplication and
        // 10249 after it, far from overflow however long the text is.
        if (value > kMaxJobs) return std::nullopt;
    }
    return value;
}

// One decimal digit from 1 to 9.
std::optional<int> PngLevel(std::string_view text)
{
    if (text.size() != 1 || text[0] < '1' || text[0] > '9') return std::nullopt;
    return text[0] - '0';
}

// Decimal digits and at most one suffix, K, M, G or T (either case) for
// 2^10, 2^20, 2^30 or 2^40 bytes; more than 0 bytes, and no more than 64 bits
// hold.
std::optional<std::uint64_t> MemorySize(std::string_view text)
{
    constexpr std::string_view kSuffixes = "KMGT";
    unsigned shift = 0;
    if (!text.empty()) {
        const char last = text.back();
        const std::size_t suffix = kSuffixes.find(last >= 'a' && last <= 'z' ? static_cast<char>(last - 'a' + 'A') : last);
        if (suffix != std::string_view::npos) {
            // The place in kSuffixes gives the power: for "2m" the suffix is found at 1, the shift
            // is 20, and the result is 2 << 20 = 2097152.
            shift = 10 * static_cast<unsigned>(suffix + 1);
            text.remove_suffix(1);
        }
    }
    // Tested once the suffix is gone, so a lone "K" is refused just like an empty value.
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        // Asks before multiplying whether value * 10 + digit still fits. At 1844674407370955161 a
        // further 5 gives exactly UINT64_MAX and passes, while a 6 is refused.
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    // Bits shifted out at the top would be lost silently, so the limit is shifted down instead:
    // with T it is 2^24 - 1, which takes 16777215T and refuses 16777216T.
    if (value == 0 || value > (UINT64_MAX >> shift)) return std::nullopt;
    return value << shift;
}

// Decimal digits only, from 1 to the levels of the largest chain a texture
// can hold (2^31 - 1 pixels a side).
std::optional<std::int32_t> MipmapCount(std::string_view text)
{
    constexpr std::int32_t kMost = 32;
    // Two characters keep value at 99 or less, so the loop needs no overflow test. A leading zero
    // counts as a character: 08 is 8, but 008 is refused.
    if (text.empty() || text.size() > 2) return std::nullopt;
    std::int32_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value < 1 || value > kMost) return std::nullopt;
    return value;
}

std::optional<BlockQuality> QualityNamed(std::string_view text)
{
    if (text == "fast") return BlockQuality::Fast;
    if (text == "normal") return BlockQuality::Normal;
    if (text == "best") return BlockQuality::Best;
    return std::nullopt;
}

// Shows the value in quotes after the option, so that an empty or blank one can still be seen:
// --mipmaps=40 and --mipmaps 40 both end in "--mipmaps '40'" before the hint.
CommandLineError BadValue(std::string_view what, std::string_view writtenAs, std::string_view value)
{
    std::string subject(writtenAs);
    subject += " '";
    subject += value;
    subject += '\'';
    return Problem(what, subject);
}

// Records one option in options. writtenAs is the option as the user wrote
// it ("-j" or "--jobs"), for the message; value is empty for an option that
// takes none. valueIndex is the place in argv of a value that was a word of
// its own, else 0.
std::optional<CommandLineError> Apply(const OptionSpec& spec, std::string_view writtenAs, std::string_view value,
                                      int valueIndex, RunOptions& options)
{
    // Plain assignment makes the last of a repeated option count, while --include and --exclude
    // patterns add up. Only the value itself is checked here; whether options go together is left
    // until all words are read.
    switch (spec.id) {
    case OptionId::Help: options.help = true; break;
    case OptionId::Version: options.version = true; break;
    case OptionId::List: options.list = true; break;
    case OptionId::Json: options.json = true; break;
    case OptionId::Include:
    case OptionId::Exclude:
        // Matching time grows with the pattern's length.
        if (value.size() > GlobPattern::kMaxLength)
            return Problem("pattern longer than " + std::to_string(GlobPattern::kMaxLength) + " bytes: ", writtenAs);
        (spec.id == OptionId::Include ? options.includes : options.excludes).emplace_back(value);
        break;
    case OptionId::NoConvert: options.noConvert = true; break;
    case OptionId::KeepExisting: options.keepExisting = true; break;
    case OptionId::Quiet: options.quiet = true; break;
    case OptionId::Decode: options.decode = true; break;
    case OptionId::Dds: options.dds = true; break;
    case OptionId::Pack:
        // DIR is opened by its path, found by its place in argv.
        options.packDir = std::string(value);
        // Set along with the path even when it is 0, so that a later --pack=DIR does not keep the
        // place of an earlier --pack DIR.
        options.packDirIndex = valueIndex;
        break;
    case OptionId::Header: options.header = std::string(value); break;
    case OptionId::Progress: options.progress = ProgressMode::Shown; break;
    case OptionId::NoProgress: options.progress = ProgressMode::Hidden; break;
    case OptionId::Encode:
        options.encode = std::string(value);
        options.encodeIndex = valueIndex;
        break;
    case OptionId::Like:
        options.like = std::string(value);
        options.likeIndex = valueIndex;
        break;
    case OptionId::Lz4: options.lz4 = true; break;
    case OptionId::Pow2: options.pow2 = true; break;
    case OptionId::Format:
        options.format = EncodeFormatNamed(value);
        if (!options.format)
            return BadValue("not a texture format (rgba8888, r8, rg88, dxt1, dxt3, dxt5): ", writtenAs, value);
        break;
    case OptionId::Mipmaps:
        options.mipmaps = MipmapCount(value);
        if (!options.mipmaps) return BadValue("not a number of mipmaps from 1 to 32: ", writtenAs, value);
        break;
    case OptionId::Quality:
        options.quality = QualityNamed(value);
        if (!options.quality) return BadValue("not a quality (fast, normal, best): ", writtenAs, value);
        break;
    case OptionId::Jobs: {
        const std::optional<unsigned> jobs = JobCount(value);
        if (!jobs) {
            std::string subject(writtenAs);
            subject += " '";
            subject += value;
            subject += '\'';
            return Problem("not a number of jobs from 0 to " + std::to_string(kMaxJobs) + ": ", subject);
        }
        // 0 asks for as many jobs as there are usable CPUs. The cap is needed here because that
        // count has not passed through JobCount's own limit.
        options.jobs = *jobs != 0 ? *jobs : std::min(UsableCpuCount(), kMaxJobs);
        break;
    }
    case OptionId::PngLevel: {
        const std::optional<int> level = PngLevel(value);
        if (!level) return BadValue("not a PNG compression level from 1 to 9: ", writtenAs, value);
        options.pngLevel = *level;
        break;
    }
    case OptionId::Memory: {
        const std::optional<std::uint64_t> bytes = MemorySize(value);
        if (!bytes) return BadValue("not a memory size above 0 (bytes, or with K, M, G or T): ", writtenAs, value);
        options.memoryBudget = *bytes;
        break;
    }
    }
    return std::nullopt;
}

// Reads the options and positional arguments of argv[1..argc).
class Scanner {
public:
    Scanner(int argc, const char* const* argv) : argc_(argc), argv_(argv) {}

    // positionals: each word with its place in argv.
    std::optional<CommandLineError> Scan(RunOptions& options, std::vector<std::pair<std::string_view, int>>& positionals)
    {
        bool optionsEnded = false;
        // The loop has no step of its own: Take moves next_, once for the word and once more when
        // an option takes the next word as its value.
        for (next_ = 1; next_ < argc_;) {
            const int index = next_;
            const std::string_view word = Take();
            // The length test makes "-" and the empty word positional, and it also guarantees that
            // word[1] exists in the branches below.
            if (optionsEnded || word.size() < 2 || word[0] != '-') {
                positionals.emplace_back(word, index);
            } else if (word == "--") {
                // Reached only while options are still being read, so a second "--" becomes a
                // positional argument.
                optionsEnded = true;
            } else if (word[1] == '-') {
                if (auto error = LongOption(word.substr(2), options)) return error;
            } else {
                if (auto error = ShortOptions(word.substr(1), options)) return error;
            }
        }
        return std::nullopt;
    }

private:
    // Callers make sure that next_ is below argc_. A null pointer in argv reads as an empty word.
    std::string_view Take()
    {
        const char* word = argv_[next_++];
        return word != nullptr ? std::string_view(word) : std::string_view();
    }

    std::optional<CommandLineError> LongOption(std::string_view text, RunOptions& options)
    {
        const std::size_t equals = text.find('=');
        // The first equals sign splits the word, so --include=a=b has the value a=b. Without one,
        // equals is npos and substr takes the whole text.
        const std::string_view name = text.substr(0, equals);
        const std::string writtenAs = "--" + std::string(name);
        const OptionSpec* spec = FindLong(name);
        if (spec == nullptr) return Problem("unknown option: ", writtenAs);
        if (!spec->TakesValue()) {
            if (equals != std::string_view::npos) return Problem("option takes no value: ", writtenAs);
            return Apply(*spec, writtenAs, {}, 0, options);
        }
        // An equals sign with nothing after it still gives a value, the empty one, and the next
        // word is left alone.
        if (equals != std::string_view::npos) return Apply(*spec, writtenAs, text.substr(equals + 1), 0, options);
        if (next_ >= argc_) return Problem("option needs a value: ", writtenAs);
        // Read before Take moves next_, so that it is the place of the value and not of the word
        // after it.
        const int valueIndex = next_;
        return Apply(*spec, writtenAs, Take(), valueIndex, options);
    }

    // Flags take effect one by one, and the first letter that takes a value ends the group, since
    // whatever follows it belongs to that value.
    std::optional<CommandLineError> ShortOptions(std::string_view group, RunOptions& options)
    {
        for (std::size_t i = 0; i < group.size(); ++i) {
            const std::string writtenAs = {'-', group[i]};
            const OptionSpec* spec = FindShort(group[i]);
            if (spec == nullptr) return Problem("unknown option: ", writtenAs);
            if (!spec->TakesValue()) {
                if (auto error = Apply(*spec, writtenAs, {}, 0, options)) return error;
                continue;
            }
            // The rest is taken unchanged, an equals sign included: -i=a has the value "=a". The
            // index is 0 because the value is not a word of its own.
            if (i + 1 < group.size()) return Apply(*spec, writtenAs, group.substr(i + 1), 0, options);
            if (next_ >= argc_) return Problem("option needs a value: ", writtenAs);
            const int valueIndex = next_;
            return Apply(*spec, writtenAs, Take(), valueIndex, options);
        }
        return std::nullopt;
    }

    int argc_;
    // The words are not copied: the views that Scan puts in positionals point into them, so argv
    // must outlive those.
    const char* const* argv_;
    int next_ = 1;
};

// --pack DIR OUTPUT: OUTPUT is the one operand, a package name; the options
// that only mean something for unpacking are refused.
std::variant<RunOptions, CommandLineError> PackOptions(RunOptions& options,
                                                       const std::vector<std::pair<std::string_view, int>>& positionals)
{
    // The first entry that was given is the one reported, in the order of this table and not in
    // that of the command line.
    const struct {
        bool given;
        const char* name;
    } refused[] = {{options.noConvert, "--no-convert"}, {options.decode, "--decode"}, {options.dds, "--dds"},
                   {options.json, "--json"}};
    for (const auto& option : refused)
        if (option.given) return Problem("--pack cannot be combined with ", option.name);
    if (positionals.size() > 1)
        return CommandLineError{"too many arguments: --pack DIR takes one package to write", true};
    if (positionals.empty()) return Problem("no package given for --pack: ", "name the .pkg or .mpkg to write");
    const std::string_view output = positionals[0].first;
    // The comparison is exact, so out.PKG is refused.
    if (!output.ends_with(".pkg") && !output.ends_with(".mpkg"))
        return Problem("the package --pack writes must end in .pkg or .mpkg: ", output);
    // An empty header does not begin with PKG either, so --header= is refused as well.
    if (options.header && !options.header->starts_with("PKG"))
        return Problem("a package header must begin with PKG: ", *options.header);
    options.output = std::string(output);
    options.outputIndex = positionals[0].second;
    // options is the caller's object and is emptied here, which is why ParseCommandLine returns
    // the result at once and does not read it again.
    return std::move(options);
}

// The options that only --encode takes, and those it cannot be used with,
// each as the line names it.
std::optional<CommandLineError> EncodeCombination(const RunOptions& options)
{
    // Without --encode the function still has work to do: it refuses the options that would have
    // no effect. With --lz4 --format dxt1 it names --format, which comes first in the table.
    if (!options.encode) {
        const std::pair<bool, const char*> encodeOnly[] = {
            {options.format.has_value(), "--format"}, {options.mipmaps.has_value(), "--mipmaps"},
            {options.lz4, "--lz4"},                  {options.quality.has_value(), "--quality"},
            {options.like.has_value(), "--like"},    {options.pow2, "--pow2"},
        };
        for (const auto& [given, name] : encodeOnly)
            if (given) return Problem(std::string(name) + " needs --encode", "");
        return std::nullopt;
    }
    const std::pair<bool, const char*> excluded[] = {
        {!options.includes.empty(), "--include"}, {!options.excludes.empty(), "--exclude"},
        {options.noConvert, "--no-convert"},     {options.decode, "--decode"},
        {options.list, "--list"},                {options.dds, "--dds"},
        {options.packDir.has_value(), "--pack"},  {options.header.has_value(), "--header"},
    };
    for (const auto& [given, name] : excluded)
        if (given) return Problem(std::string("--encode cannot be combined with ") + name, "");
    return std::nullopt;
}

}  // namespace

std::variant<RunOptions, CommandLineError> ParseCommandLine(int argc, const char* const* argv)
{
    RunOptions options;
    // Not an error here: noArguments lets the caller decide what a bare kravel does.
    if (argc < 2) {
        options.noArguments = true;
        return options;
    }
    std::vector<std::pair<std::string_view, int>> positionals;
    if (auto error = Scanner(argc, argv).Scan(options, positionals)) return *error;
    // Returning before the checks below means that --help needs no input and is not refused for a
    // combination such as --help --json.
    if (options.help || options.version) return options;

    // Called whether or not --encode was given, and before the other modes are looked at, so
    // --pack DIR --lz4 is refused here.
    if (auto error = EncodeCombination(options)) return *error;
    if (options.encode) {
        if (positionals.empty()) return Problem("--encode needs OUTPUT, the texture to write", "");
        if (positionals.size() > 1)
            return Problem("too many arguments: --encode writes one texture: ", positionals[1].first);
        options.output = std::string(positionals[0].first);
        options.outputIndex = positionals[0].second;
        return options;
    }
    if (options.packDir) return PackOptions(options, positionals);
    // Encoding and packing have returned by now, so a header that is left has no package to go
    // into.
    if (options.header) return Problem("--header needs --pack", "");
    if (positionals.size() > 2)
        return CommandLineError{"too many arguments: give an input file and at most one output directory", true};
    if (positionals.empty()) return Problem("no input given: ", "name a package, a texture or a directory");
    // Comes after the test for an input, so --json alone is told that no input was given.
    if (options.json && !options.list) return Problem("--json needs --list", "");
    // PngLevel accepts 1 to 9 only, which leaves 0 free to mean that no level was given.
    if (options.pngLevel != 0 && !options.decode) return Problem("--png-level needs --decode", "");

    options.input = positionals[0].first;
    options.inputIndex = positionals[0].second;
    if (positionals.size() == 2) {
        options.output = std::string(positionals[1].first);
        options.outputIndex = positionals[1].second;
    }
    return options;
}

}  // namespace PKG
