// Windows and message boxes of other processes, found and read through the
// Win32 API, and a click that goes through the button itself.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "win/owners_win.h"

namespace toolkit {

// The text a window holds. A thread that was busy for a while (a long group
// send) counts as hung until it next takes a message, so this waits up to
// ten seconds for the answer rather than giving up at once.
std::wstring WindowText(HWND window);
// Puts the text into the window, waiting up to five seconds for its thread;
// false if it did not take it.
bool SetWindowTextBounded(HWND window, std::wstring_view text);

// The visible dialogs (class #32770) of a process, but `exclude`; with a
// caption given, only those bearing it.
std::vector<HWND> VisibleDialogs(DWORD processId, HWND exclude = nullptr, std::wstring_view caption = L"");
// The same for every process that `ofProcess` accepts.
std::vector<HWND> VisibleDialogs(const std::function<bool(DWORD processId)>& ofProcess, HWND exclude = nullptr);
// Those dialogs with the ones still at work: a group's window while it
// counts, which VisibleDialogs leaves out until its OK button is enabled.
std::vector<HWND> VisibleWindows(const std::function<bool(DWORD processId)>& ofProcess);

struct MessageBoxContent {
    std::wstring title;
    std::wstring text;
};

MessageBoxContent ReadMessageBox(HWND box);
// Presses OK and goes on.
void AnswerMessageBox(HWND box);
// Presses OK and waits for the box to go.
bool CloseMessageBox(HWND box);

// Clicks through the button itself (BM_CLICK), the way the mouse does: it
// presses and releases itself, then tells its dialog. The message is sent
// from a thread of its own, which waits until the program has handled it,
// box and all; the caller gets the thread.
UniqueHandle SendClickFromThread(HWND button);

}  // namespace toolkit
