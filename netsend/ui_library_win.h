// user32 and gdi32 for Netsend's windows and boxes, bound on first use
// rather than imported. Most copies of a group send only hand their job to
// the courier and wait: they never show anything, and under Wine a process
// that has user32 loaded holds about a megabyte more (a waiting copy: some
// 2.7 MB instead of 1.7 MB), hundreds of copies at once.
#pragma once

#include <windows.h>

#include "win/system_library_win.h"

namespace netsend {

inline HMODULE User32() {
    static const HMODULE user32 = LoadSystemLibrary(L"user32.dll");
    return user32;
}

inline HMODULE Gdi32() {
    static const HMODULE gdi32 = LoadSystemLibrary(L"gdi32.dll");
    return gdi32;
}

// The function `name` of `module` as the type `Proc` (a decltype of the
// import it stands for); null when the DLL or the function is missing.
template <typename Proc>
Proc Bind(HMODULE module, const char* name) {
    return module == nullptr ? nullptr : reinterpret_cast<Proc>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace netsend
