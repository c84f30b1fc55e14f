// The platform's own words for an error code. Apart from the stop box: a
// program that quotes them need not load the window system for it.
#pragma once

#include <windows.h>

#include <string>

// The platform's words for an error code, without the line break the system
// ends them with. Kept in UTF-16: the system's language need not be one
// Windows-1251 can write.
std::wstring SystemErrorWords(DWORD error);

// Those words followed by the code, as Tavrix's boxes give a reason.
std::wstring SystemErrorText(DWORD error);

// The words as Netsend's reasons quote them inside a sentence of their own:
// without the closing full stop (empty if the platform has none).
std::u16string SystemErrorReason(DWORD error);

// The code and those words as the tail both programs put after a reason:
// " (код 5 — Отказано в доступе)" (unicode/error_code.h).
std::u16string SystemErrorTail(DWORD error);
