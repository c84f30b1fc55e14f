// The send to every PC of the group list.
#pragma once

#include <windows.h>

INT_PTR SendGroupButtonHandler(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
void SendToGroup(HWND dialog);
