#include <exception>
#include <iostream>

#include "app/extractor.h"

int main(int argc, char** argv)
{
    try {
        PKG::Extractor run(argc, argv);
        return run.Execute();
    } catch (const std::exception& error) {
        std::cerr << "kravel: " << error.what() << std::endl;
    } catch (...) {
        std::cerr << "kravel: unexpected error" << std::endl;
    }
    return 1;
}
