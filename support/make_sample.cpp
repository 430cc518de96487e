// kravel_make_sample OUTPUT.pkg [TEXTURE_DIR]
// Writes the sample package, and with a second argument also TEXTURE_DIR/demo.tex.

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "support/sample_package.h"

namespace {

// Creates missing parent folders, then replaces the file. On false the reason has already gone to
// stderr, so the caller only has to pick an exit status.
bool WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::error_code error;
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), error);
    if (error) {
        std::cerr << "cannot create " << path.parent_path().string() << ": " << error.message() << '\n';
        return false;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffered bytes before the state is tested, so a disk that fills up at
    // the last moment is reported too.
    out.close();
    if (!out) {
        std::cerr << "cannot write " << path.string() << '\n';
        return false;
    }
    std::cout << "wrote " << path.string() << " (" << bytes.size() << " bytes)\n";
    return true;
}

}  // namespace

// Returns 2 for wrong usage, 1 for a failed write and 0 otherwise. The package goes first and
// stays in place if the texture fails.
int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::cerr << "usage: kravel_make_sample OUTPUT.pkg [TEXTURE_DIR]\n";
        return 2;
    }
    if (!WriteFile(argv[1], kravel::fixtures::BuildSamplePackage())) return 1;
    if (argc == 3 &&
        !WriteFile(std::filesystem::path(argv[2]) / "demo.tex", kravel::fixtures::BuildSampleTexture())) {
        return 1;
    }
    return 0;
}
