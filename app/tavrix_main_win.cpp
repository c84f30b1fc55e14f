#include <windows.h>

#include "app/interrupted_action_win.h"
#include "app/main_dialog_win.h"

// Command-line arguments are ignored, and the exit code is 0 however the
// program ends, a start-up cut short by a failure too.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    CatchAtBarrier(0, [&] { return RunTavrix(instance); });
    ExitProcess(0);
}
