// The stop box, and the platform's own words for an error code.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

// A modal box with no owner window and the stop icon; returns once closed.
void ShowStopBox(std::string_view text, std::string_view title);
// The same for a text that carries the platform's own words (UTF-16).
void ShowStopBox(std::wstring_view text, std::string_view title);

// The platform's words for an error code, without the line break the system
// ends them with. Kept in UTF-16: the system's language need not be one
// Windows-1251 can write.
std::wstring SystemErrorWords(DWORD error);

// Those words followed by the code, as Tavrix's boxes give a reason.
std::wstring SystemErrorText(DWORD error);
