#include "io/interruption.h"

#include <atomic>
#include <windows.h>

namespace PKG {
namespace {

// The console runs its control handler on a thread of its own; the file
// being written is handed over through this.
std::atomic<OutputFile*> writing{nullptr};

BOOL WINAPI OnControlEvent(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
        if (OutputFile* file = writing.load()) file->Remove();
        ExitProcess(130);
    default:
        return FALSE;
    }
}

}  // namespace

void Interruption::Install()
{
    SetConsoleCtrlHandler(OnControlEvent, TRUE);
}

void Interruption::KeepAwayFromThisThread() {}

Interruption::Writing::Writing(OutputFile* file)
{
    writing.store(file);
}

Interruption::Writing::~Writing()
{
    writing.store(nullptr);
}

}  // namespace PKG
