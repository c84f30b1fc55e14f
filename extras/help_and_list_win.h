// Opening the help text and the group list in the platform's text editor.
#pragma once

#include <windows.h>

INT_PTR EditListButtonHandler(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR HelpButtonHandler(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
void EditList();
void ShowHelp();
