#include "app/key_press.h"

#include <cstdlib>

namespace PKG {

void WaitForKeyPress()
{
    std::system("pause");
}

}  // namespace PKG
