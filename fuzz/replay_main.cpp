// Replays files through a fuzz target without libFuzzer, so that an ordinary
// build runs the seeds and any saved crash input:
//   kravel_<target>_replay FILE_OR_DIRECTORY...
// A directory stands for every regular file in it, in name order.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv)
{
    std::vector<std::filesystem::path> files;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path argument = argv[i];
        if (std::filesystem::is_directory(argument)) {
            std::vector<std::filesystem::path> inDirectory;
            for (const auto& item : std::filesystem::directory_iterator(argument))
                if (item.is_regular_file()) inDirectory.push_back(item.path());
            std::sort(inDirectory.begin(), inDirectory.end());
            files.insert(files.end(), inDirectory.begin(), inDirectory.end());
        } else {
            files.push_back(argument);
        }
    }
    if (files.empty()) {
        std::cerr << "no input files\n";
        return 2;
    }
    for (const std::filesystem::path& file : files) {
        std::ifstream stream(file, std::ios::binary);
        if (!stream) {
            std::cerr << "cannot read " << file.string() << '\n';
            return 2;
        }
        const std::string bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
    std::cout << "replayed " << files.size() << " inputs\n";
    return 0;
}
