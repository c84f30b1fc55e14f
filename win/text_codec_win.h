// Text between the platform's UTF-16 and the two programs' own forms:
// Tavrix's Windows-1251 bytes and Netsend's char16_t.
#pragma once

#include <string>
#include <string_view>

// Every Windows-1251 byte becomes one UTF-16 unit and back, so lengths in
// bytes equal lengths in units; a unit with no Windows-1251 form becomes '?'.
std::wstring WideFrom1251(std::string_view text);
std::string Cp1251FromWide(std::wstring_view text);

// wchar_t is UTF-16 on the platform, so these only change the type.
inline std::wstring WideFromUtf16(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }
inline std::u16string Utf16FromWide(std::wstring_view text) { return std::u16string(text.begin(), text.end()); }
