// A DLL of the system's, loaded when first needed rather than imported:
// from the system folder by its full path, never one that happens to lie in
// the current or the program's folder. It stays loaded for the rest of the
// process, as an import would.
#pragma once

#include <windows.h>

#include <string>

inline HMODULE LoadSystemLibrary(const wchar_t* name) {
    wchar_t folder[MAX_PATH];
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return nullptr;
    return LoadLibraryW((std::wstring(folder, length) + L"\\" + name).c_str());
}
