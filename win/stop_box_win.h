// The stop box. The platform's own words for an error code, which its
// texts quote, are in system_error_words_win.h.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "win/system_error_words_win.h"

// A modal box with no owner window and the stop icon; returns once closed.
void ShowStopBox(std::string_view text, std::string_view title);
// The same for a text that carries the platform's own words (UTF-16).
void ShowStopBox(std::wstring_view text, std::string_view title);
