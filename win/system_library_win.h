// A DLL of the system's, loaded when first needed rather than imported:
// from the system folder by its full path, never one that happens to lie in
// the current or the program's folder. It stays loaded for the rest of the
// process, as an import would.
#pragma once

#include <windows.h>

#include <string>

// The full path of the system's file `name` (empty when the system folder
// cannot be told): the same rule holds for a program of the system's that
// we start.
inline std::wstring SystemFilePath(const wchar_t* name) {
    wchar_t folder[MAX_PATH];
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return {};
    return std::wstring(folder, length) + L"\\" + name;
}

inline HMODULE LoadSystemLibrary(const wchar_t* name) {
    const std::wstring path = SystemFilePath(name);
    return path.empty() ? nullptr : LoadLibraryW(path.c_str());
}
