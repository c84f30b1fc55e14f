#include <windows.h>

#include "app/main_dialog_win.h"

// Command-line arguments are ignored, and the exit code is 0 however the
// program ends.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    RunTavrix(instance);
    ExitProcess(0);
}
