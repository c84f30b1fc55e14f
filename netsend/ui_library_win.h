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

// Every call of user32 and gdi32 Netsend makes, bound together the first
// time one is wanted. Complete() is false if any of them is missing: what
// needs them then shows nothing and says so its own way.
class UiCalls {
    struct Binder {
        bool complete = true;
        template <typename Proc>
        Proc Take(HMODULE module, const char* name) {
            const Proc proc = Bind<Proc>(module, name);
            if (proc == nullptr) complete = false;
            return proc;
        }
    };
    Binder binder_;  // first, so that it is there for every row below

public:
    decltype(&CreateDialogIndirectParamW) createDialog = binder_.Take<decltype(&CreateDialogIndirectParamW)>(User32(), "CreateDialogIndirectParamW");
    decltype(&CreateWindowExW) createWindow = binder_.Take<decltype(&CreateWindowExW)>(User32(), "CreateWindowExW");
    decltype(&DestroyWindow) destroyWindow = binder_.Take<decltype(&DestroyWindow)>(User32(), "DestroyWindow");
    decltype(&GetMessageW) getMessage = binder_.Take<decltype(&GetMessageW)>(User32(), "GetMessageW");
    decltype(&IsDialogMessageW) isDialogMessage = binder_.Take<decltype(&IsDialogMessageW)>(User32(), "IsDialogMessageW");
    decltype(&TranslateMessage) translate = binder_.Take<decltype(&TranslateMessage)>(User32(), "TranslateMessage");
    decltype(&DispatchMessageW) dispatch = binder_.Take<decltype(&DispatchMessageW)>(User32(), "DispatchMessageW");
    decltype(&PostMessageW) post = binder_.Take<decltype(&PostMessageW)>(User32(), "PostMessageW");
    decltype(&PostQuitMessage) postQuit = binder_.Take<decltype(&PostQuitMessage)>(User32(), "PostQuitMessage");
    decltype(&SendMessageW) send = binder_.Take<decltype(&SendMessageW)>(User32(), "SendMessageW");
    decltype(&SetWindowTextW) setText = binder_.Take<decltype(&SetWindowTextW)>(User32(), "SetWindowTextW");
    decltype(&SetTimer) setTimer = binder_.Take<decltype(&SetTimer)>(User32(), "SetTimer");
    decltype(&KillTimer) killTimer = binder_.Take<decltype(&KillTimer)>(User32(), "KillTimer");
    decltype(&GetDlgItem) item = binder_.Take<decltype(&GetDlgItem)>(User32(), "GetDlgItem");
    decltype(&EnableWindow) enable = binder_.Take<decltype(&EnableWindow)>(User32(), "EnableWindow");
    decltype(&ShowWindow) show = binder_.Take<decltype(&ShowWindow)>(User32(), "ShowWindow");
    decltype(&SetWindowPos) place = binder_.Take<decltype(&SetWindowPos)>(User32(), "SetWindowPos");
    decltype(&MoveWindow) move = binder_.Take<decltype(&MoveWindow)>(User32(), "MoveWindow");
    decltype(&SetForegroundWindow) foreground = binder_.Take<decltype(&SetForegroundWindow)>(User32(), "SetForegroundWindow");
    decltype(&SystemParametersInfoW) parameters = binder_.Take<decltype(&SystemParametersInfoW)>(User32(), "SystemParametersInfoW");
    decltype(&GetDC) getDc = binder_.Take<decltype(&GetDC)>(User32(), "GetDC");
    decltype(&ReleaseDC) releaseDc = binder_.Take<decltype(&ReleaseDC)>(User32(), "ReleaseDC");
    decltype(&DrawTextW) drawText = binder_.Take<decltype(&DrawTextW)>(User32(), "DrawTextW");
    decltype(&AdjustWindowRectEx) adjust = binder_.Take<decltype(&AdjustWindowRectEx)>(User32(), "AdjustWindowRectEx");
    decltype(&GetSysColor) sysColor = binder_.Take<decltype(&GetSysColor)>(User32(), "GetSysColor");
    decltype(&GetSysColorBrush) sysBrush = binder_.Take<decltype(&GetSysColorBrush)>(User32(), "GetSysColorBrush");
    decltype(&LoadIconW) loadIcon = binder_.Take<decltype(&LoadIconW)>(User32(), "LoadIconW");
    decltype(&GetSystemMetrics) metrics = binder_.Take<decltype(&GetSystemMetrics)>(User32(), "GetSystemMetrics");
    decltype(&CreateFontIndirectW) createFont = binder_.Take<decltype(&CreateFontIndirectW)>(Gdi32(), "CreateFontIndirectW");
    decltype(&DeleteObject) deleteObject = binder_.Take<decltype(&DeleteObject)>(Gdi32(), "DeleteObject");
    decltype(&SelectObject) select = binder_.Take<decltype(&SelectObject)>(Gdi32(), "SelectObject");
    decltype(&SetTextColor) textColor = binder_.Take<decltype(&SetTextColor)>(Gdi32(), "SetTextColor");
    decltype(&SetBkMode) backgroundMode = binder_.Take<decltype(&SetBkMode)>(Gdi32(), "SetBkMode");
    decltype(&InvalidateRect) invalidate = binder_.Take<decltype(&InvalidateRect)>(User32(), "InvalidateRect");
    decltype(&EnumWindows) enumWindows = binder_.Take<decltype(&EnumWindows)>(User32(), "EnumWindows");
    decltype(&GetWindowThreadProcessId) windowProcess = binder_.Take<decltype(&GetWindowThreadProcessId)>(User32(), "GetWindowThreadProcessId");
    decltype(&GetWindowLongW) windowLong = binder_.Take<decltype(&GetWindowLongW)>(User32(), "GetWindowLongW");
    decltype(&IsWindowVisible) visible = binder_.Take<decltype(&IsWindowVisible)>(User32(), "IsWindowVisible");
    decltype(&GetTextExtentPoint32W) extent = binder_.Take<decltype(&GetTextExtentPoint32W)>(Gdi32(), "GetTextExtentPoint32W");
    decltype(&GetTextMetricsW) textMetrics = binder_.Take<decltype(&GetTextMetricsW)>(Gdi32(), "GetTextMetricsW");
    decltype(&MessageBoxW) messageBox = binder_.Take<decltype(&MessageBoxW)>(User32(), "MessageBoxW");
    decltype(&SetWindowsHookExW) setHook = binder_.Take<decltype(&SetWindowsHookExW)>(User32(), "SetWindowsHookExW");
    decltype(&UnhookWindowsHookEx) unhook = binder_.Take<decltype(&UnhookWindowsHookEx)>(User32(), "UnhookWindowsHookEx");
    decltype(&CallNextHookEx) nextHook = binder_.Take<decltype(&CallNextHookEx)>(User32(), "CallNextHookEx");

    bool Complete() const { return binder_.complete; }
};

inline const UiCalls& Ui() {
    static const UiCalls calls;
    return calls;
}

}  // namespace netsend
