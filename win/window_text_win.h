// A window's text as Tavrix sees it: Windows-1251 bytes.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

// The whole text, read with the length the window gives.
std::string ReadWindowText(HWND window);
void WriteWindowText(HWND window, std::string_view text);
