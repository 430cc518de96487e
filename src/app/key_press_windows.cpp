#include "app/key_press.h"

#include <windows.h>

#include <cstdlib>

namespace PKG {

void WaitForKeyPress()
{
    // Only a console has a user to wait for: with input or output redirected
    // (a script, a pipe, a test) the command processor's pause would only
    // print its prompt, or wait on a pipe that never brings a key.
    DWORD mode = 0;
    if (!GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) ||
        !GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode))
        return;
    std::system("pause");
}

}  // namespace PKG
