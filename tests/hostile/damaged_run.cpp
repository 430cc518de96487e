#include "damaged_run.h"

#include <algorithm>
#include <iomanip>
#include <sstream>

#include "child_process.h"
#include "temp_dir.h"

namespace kravel::hostile {
namespace {

using testing::ChildLimits;
using testing::ChildResult;

constexpr const char* kSentinelName = "sentinel.txt";
constexpr const char* kSentinelText = "planted beside the input; no run may touch it\n";

// kravel itself needs a few MiB; every sample is a few hundred bytes, so
// nothing a damaged sample says can justify more than this.
constexpr std::uint64_t kAddressSpaceCeiling = 256ull << 20;
constexpr long kRssCeilingKiB = 64l << 10;
// Sanitizer builds have no address-space ceiling (their shadow memory needs
// terabytes of it), and the peak a child reports there includes the pages it
// shared with this test process between fork and exec, which the sanitizer's
// quarantine grows to a few hundred MiB. The ceiling there only catches a
// child that really sets gigabytes aside.
constexpr long kSanitizedRssCeilingKiB = 1l << 20;

std::string Hex(unsigned value)
{
    std::ostringstream text;
    text << "0x" << std::hex << std::setw(2) << std::setfill('0') << value;
    return text.str();
}

// Paths below the run's directory that no run may leave there.
std::vector<std::string> Strays(const std::filesystem::path& directory, const std::string& inputName)
{
    const bool isPackage = inputName.ends_with(".pkg");
    const std::string stem = std::filesystem::path(inputName).stem().string() + ".";
    std::vector<std::string> strays;
    for (const auto& item : std::filesystem::directory_iterator(directory)) {
        const std::string name = item.path().filename().string();
        if (name == inputName || name == kSentinelName) continue;
        if (isPackage && name == "out" && item.is_directory()) continue;
        if (!isPackage && name.starts_with(stem) && name.find('.', stem.size()) == std::string::npos &&
            item.is_regular_file())
            continue;
        strays.push_back(name);
    }
    return strays;
}

}  // namespace

std::vector<Damage> EveryPrefix(const std::string& whole)
{
    std::vector<Damage> damaged;
    for (std::size_t length = 0; length < whole.size(); ++length)
        damaged.push_back({"cut at " + std::to_string(length) + " of " + std::to_string(whole.size()),
                           whole.substr(0, length)});
    return damaged;
}

std::vector<Damage> EveryFlippedByte(const std::string& whole)
{
    std::vector<Damage> damaged;
    for (std::size_t position = 0; position < whole.size(); ++position) {
        for (const unsigned mask : {0xffu, 0x80u, 0x01u}) {
            std::string bytes = whole;
            bytes[position] = static_cast<char>(static_cast<unsigned char>(bytes[position]) ^ mask);
            damaged.push_back({"byte " + std::to_string(position) + " xor " + Hex(mask), std::move(bytes)});
        }
    }
    return damaged;
}

SweepResult Sweep(const std::vector<Damage>& damaged, const std::string& inputName)
{
    const long rssCeiling = testing::IsSanitizerBuild() ? kSanitizedRssCeilingKiB : kRssCeilingKiB;
    ChildLimits limits;
    limits.addressSpace = kAddressSpaceCeiling;
    limits.timeoutSeconds = 30;

    SweepResult result;
    const testing::TempDir temp;
    for (const Damage& damage : damaged) {
        const std::filesystem::path directory = temp / ("run" + std::to_string(result.runs));
        testing::WriteFile(directory / inputName, damage.bytes);
        testing::WriteFile(directory / kSentinelName, kSentinelText);

        const ChildResult run = testing::RunKravel({inputName}, directory, limits);
        ++result.runs;
        result.peakRssKiB = std::max(result.peakRssKiB, run.maxRssKiB);

        std::vector<std::string> broken;
        if (run.timedOut) broken.push_back("did not end in time");
        if (run.signal != 0) broken.push_back("killed by signal " + std::to_string(run.signal));
        if (run.exitCode != 0 && run.exitCode != 1) broken.push_back("exit status " + std::to_string(run.exitCode));
        if (run.err.find("kravel: ") != std::string::npos)
            broken.push_back("an error reached the last-resort handler");
        if (run.maxRssKiB > rssCeiling) broken.push_back("peak memory " + std::to_string(run.maxRssKiB) + " KiB");
        if (testing::ReadFile(directory / kSentinelName) != kSentinelText) broken.push_back("the sentinel changed");
        for (const std::string& stray : Strays(directory, inputName)) broken.push_back("left " + stray + " beside the input");
        for (const std::string& what : broken)
            result.faults.push_back(damage.what + ": " + what + "\n  stderr: " + run.err.substr(0, 400));

        std::filesystem::remove_all(directory);
    }
    return result;
}

}  // namespace kravel::hostile
