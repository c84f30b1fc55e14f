// The send to one PC: SendOneButton's handler and the send itself.
#pragma once

#include <windows.h>

#include <cstddef>

INT_PTR SendOneButtonHandler(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
void SendToOne(HWND dialog);

// The refusal box for a message of that length.
void ShowOverlongMessage(std::size_t length);
