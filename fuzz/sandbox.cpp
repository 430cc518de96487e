/*
 * Gives fuzz targets a private directory tree and runs the program in process against it. The
 * constructor fixes the root and the nested working directory, which the other methods share until
 * the destructor removes the whole tree. A target clears the working directory, puts its input
 * there, calls RunKravel, and can then pass the paths that Strays collects through Walk to
 * AbortOnStrays. Broken expectations end in abort.
 */
#include "sandbox.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "app/extractor.h"

namespace kravel::fuzz {

Sandbox::Sandbox(std::string_view tag)
{
    root_ = MakeUniqueDirectory("kravel-fuzz-" + std::string(tag) + "-");
    work_ = root_ / "up2" / "up1";
    std::filesystem::create_directories(work_);
}

Sandbox::~Sandbox()
{
    RemoveTree(root_);
}

std::filesystem::path Sandbox::WriteInput(std::string_view name, const std::uint8_t* data, std::size_t size) const
{
    const std::filesystem::path path = work_ / std::string(name);
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    stream.close();
    // Checked after close, since buffered bytes may reach the disk only then and a late write
    // error would otherwise go unseen.
    if (!stream) {
        std::fprintf(stderr, "cannot write the fuzz input %s\n", path.string().c_str());
        std::abort();
    }
    return path;
}

std::vector<std::string> Sandbox::Walk() const
{
    return WalkTree(root_);
}

void Sandbox::Clear() const
{
    std::error_code error;
    // If the directory cannot be opened, the error overload yields an end iterator and nothing is
    // removed.
    for (const auto& item : std::filesystem::directory_iterator(work_, error)) RemoveTree(item.path());
}

bool TextureInputOrConverted(const std::string& path)
{
    if (path == "up2" || path == "up2/up1" || path == "up2/up1/input.tex") return true;
    constexpr std::string_view stem = "up2/up1/input.";
    if (!path.starts_with(stem)) return false;
    const std::string_view extension = std::string_view(path).substr(stem.size());
    // With the stem cut off, "input.png" leaves "png" and passes, while "input.", "input.a.png"
    // and "input.d/x" are refused.
    return !extension.empty() && extension.find('/') == std::string_view::npos &&
           extension.find('.') == std::string_view::npos;
}

void AbortOnStrays(const std::vector<std::string>& strays, std::string_view what)
{
    if (strays.empty()) return;
    std::fprintf(stderr, "%.*s:\n", static_cast<int>(what.size()), what.data());
    for (const std::string& stray : strays) std::fprintf(stderr, "  %s\n", stray.c_str());
    std::abort();
}

int RunKravel(const std::vector<const char*>& argv)
{
    NullConsole console;
    return RunKravel(argv, console);
}

int RunKravel(const std::vector<const char*>& argv, PKG::Console& console)
{
    PKG::Extractor run(static_cast<int>(argv.size()), argv.data(), console, nullptr);
    const int status = run.Execute();
    // Status 1 is an ordinary outcome for arbitrary input, so it goes back to the caller.
    if (status == 0 || status == 1) return status;
    std::fprintf(stderr, "exit status %d\n", status);
    std::abort();
}

}  // namespace kravel::fuzz
