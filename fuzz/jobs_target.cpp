// Fuzz target: the input bytes are a package. It is extracted on one thread
// and then again, into a fresh output directory of the same name, on four;
// both runs must leave the same files with the same bytes, say the same
// lines in the same order on the same streams, and end with the same status.
// The last byte's lowest bit adds --decode, whose PNGs are compressed in bands
// on the threads.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "sandbox.h"

namespace {

namespace fs = std::filesystem;

struct RunResult {
    int status = 0;
    std::vector<std::string> lines;
    // Every path below the sandbox with the bytes of a regular file, or a
    // mark for anything else.
    std::map<std::string, std::string> tree;
};

std::string Contents(const fs::path& path)
{
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    if (fs::is_directory(status)) return "<directory>";
    if (!fs::is_regular_file(status)) return "<other>";
    std::ifstream stream(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

RunResult Extract(const kravel::fuzz::Sandbox& sandbox, const std::vector<const char*>& argv)
{
    std::error_code error;
    fs::remove_all(sandbox.Work() / "out", error);
    RunResult result;
    kravel::fuzz::KeepingConsole console;
    result.status = kravel::fuzz::RunKravel(argv, console);
    result.lines = std::move(console.lines);
    for (const std::string& path : sandbox.Strays([](const std::string&) { return false; }))
        result.tree[path] = Contents(sandbox.Root() / path);
    return result;
}

void Report(const char* what, const std::vector<std::string>& one, const std::vector<std::string>& four)
{
    std::fprintf(stderr, "-j 4 differs from -j 1: %s\n", what);
    for (std::size_t i = 0; i < one.size() || i < four.size(); ++i) {
        std::fprintf(stderr, "  -j 1: %s\n", i < one.size() ? one[i].c_str() : "(none)");
        std::fprintf(stderr, "  -j 4: %s\n", i < four.size() ? four[i].c_str() : "(none)");
    }
    std::abort();
}

std::vector<std::string> Paths(const std::map<std::string, std::string>& tree)
{
    std::vector<std::string> paths;
    for (const auto& [path, bytes] : tree) paths.push_back(path + " (" + std::to_string(bytes.size()) + " bytes)");
    return paths;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const kravel::fuzz::Sandbox sandbox("jobs");
    sandbox.Clear();
    const fs::path input = sandbox.WriteInput("input.pkg", data, size);
    const std::string inputText = input.string();
    const std::string outText = (sandbox.Work() / "out").string();
    const bool decode = size > 0 && (data[size - 1] & 1) != 0;

    std::vector<const char*> argv = {"kravel", "-j", "1", inputText.c_str(), outText.c_str()};
    if (decode) argv.insert(argv.begin() + 1, "--decode");
    const RunResult one = Extract(sandbox, argv);
    argv[decode ? 3 : 2] = "4";
    const RunResult four = Extract(sandbox, argv);

    if (one.lines != four.lines) Report("lines", one.lines, four.lines);
    if (one.tree != four.tree) Report("files", Paths(one.tree), Paths(four.tree));
    if (one.status != four.status)
        Report("exit status", {std::to_string(one.status)}, {std::to_string(four.status)});
    return 0;
}
