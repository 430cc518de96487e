// Prints one line, as kravel does for a package of one entry: the start-up
// cost of a C++ program and nothing else.
#include <iostream>

int main()
{
    std::cout << "convert file: \"out/readme.txt\"" << std::endl;
    return 0;
}
