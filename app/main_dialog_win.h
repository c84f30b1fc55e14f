// The program's one window and the rules the button handlers plug into.
#pragma once

#include <windows.h>

#include <string_view>

#include "app/main_dialog_state_win.h"

// Set once, right after MainDialog is created.
extern HWND MainDialog;

// Ends the modal run by destroying MainDialog. The result is kept nowhere:
// the program's exit code is 0 however the window ended.
void EndMainDialog(HWND dialog, int result);

// True when a file-system object of that name exists, relative to the
// current directory; a directory counts, and a wildcard name never exists.
bool FileExists(std::string_view name);

// The dialog-level handler: initialisation, background erase and destroy.
INT_PTR MainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// The whole program, from the start-up check to the end of the modal run.
int RunTavrix(HINSTANCE instance);
