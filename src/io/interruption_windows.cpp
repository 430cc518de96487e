#include "io/interruption.h"

#include <windows.h>

#include "io/interruption_registry.h"

namespace PKG {
namespace {

// The console runs its control handler on a thread of its own, which ends
// the run under the registry's lock.
BOOL WINAPI OnControlEvent(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT: {
        const std::unique_lock<std::mutex> lock = InterruptionRegistry::Get().EndRun();
        ExitProcess(130);
    }
    default:
        return FALSE;
    }
}

}  // namespace

void Interruption::Install()
{
    SetConsoleCtrlHandler(OnControlEvent, TRUE);
}

void Interruption::BrokenPipe() {}

}  // namespace PKG
