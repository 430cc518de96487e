#include <exception>
#include <iostream>

#include "app/extractor.h"

int main(int argc, char** argv)
{
    try {
        const PKG::Extractor run(argc, argv);
        return run.ExitStatus();
    } catch (const std::exception& error) {
        std::cerr << "kravel: " << error.what() << std::endl;
    } catch (...) {
        std::cerr << "kravel: unexpected error" << std::endl;
    }
    return 1;
}
