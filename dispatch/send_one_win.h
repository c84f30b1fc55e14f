// The send to one PC: SendOneButton's handler and the send itself.
#pragma once

#include <windows.h>

#include <cstddef>

// SendOneButton clicked: the send, or a box asking for what is missing.
void SendOneButtonClicked(HWND dialog);
void SendToOne(HWND dialog);

// The refusal box for a message of that length.
void ShowOverlongMessage(std::size_t length);
