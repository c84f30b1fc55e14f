// Netsend's boxes, with user32 bound on the first one. Most copies of a
// group send only hand their job to the courier and wait: they never show a
// box, and under Wine a process that has user32 loaded holds about a
// megabyte more (a waiting copy: some 2.7 MB instead of 1.7 MB), hundreds of
// copies at once.
#pragma once

#include <windows.h>

#include <string_view>

namespace netsend {

// MessageBoxW with no owner window; 0 when no box could be shown.
int ShowMessageBox(std::u16string_view text, std::u16string_view title, UINT style);

// The same, setting `created` (an event) once the box's window is made, on
// the thread that shows it: the caller learns that the box is up while the
// person has yet to answer it. One such box at a time.
int ShowMessageBoxSignalling(std::u16string_view text, std::u16string_view title, UINT style, HANDLE created);

}  // namespace netsend
