// Netsend's boxes, with user32 bound on the first one (see ui_library_win.h).
#pragma once

#include <windows.h>

#include <string_view>

namespace netsend {

// MessageBoxW with no owner window; 0 when no box could be shown.
int ShowMessageBox(std::u16string_view text, std::u16string_view title, UINT style);

// The same, above every window that is not topmost for as long as it is up
// (the message shown on this PC), setting `created` (an event, if any) once
// the box's window is made, on the thread that shows it: the caller learns
// that the box is up while the person has yet to answer it. One such box a
// thread at a time.
int ShowMessageBoxOnTop(std::u16string_view text, std::u16string_view title, UINT style, HANDLE created = nullptr);

}  // namespace netsend
