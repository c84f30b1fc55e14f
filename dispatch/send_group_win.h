// The send to every PC of the group list.
#pragma once

#include <windows.h>

// Made for every command of SendGroupButton before its notification code is
// looked at: with MessageField empty, a box asks for the text and the focus
// goes there (true); otherwise nothing happens (false).
bool AskedForGroupText(HWND dialog);
void SendToGroup(HWND dialog);
