// user32 and gdi32 for Netsend's windows and boxes, bound on first use
// rather than imported. Most copies of a group send only hand their job to
// the courier and wait: they never show anything, and under Wine a process
// that has user32 loaded holds about a megabyte more (a waiting copy: some
// 2.7 MB instead of 1.7 MB), hundreds of copies at once.
#pragma once

#include <windows.h>

#include "netsend/late_bound_win.h"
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

// Every call of user32 and gdi32 Netsend makes, bound together the first
// time one is wanted. Complete() is false if any of them is missing: what
// needs them then shows nothing and says so its own way.
class UiCalls {
    struct Binder {
        bool complete = true;
        template <typename Proc>
        Proc Take(Proc proc) {
            if (proc == nullptr) complete = false;
            return proc;
        }
    };
    Binder binder_;  // first, so that it is there for every row below

// One row: the member `member`, bound to `Name` of `module`.
#define NETSEND_UI_CALL(member, module, Name) decltype(&Name) member = binder_.Take(NETSEND_BIND(module(), Name))

public:
    NETSEND_UI_CALL(createDialog, User32, CreateDialogIndirectParamW);
    NETSEND_UI_CALL(createWindow, User32, CreateWindowExW);
    NETSEND_UI_CALL(destroyWindow, User32, DestroyWindow);
    NETSEND_UI_CALL(getMessage, User32, GetMessageW);
    NETSEND_UI_CALL(isDialogMessage, User32, IsDialogMessageW);
    NETSEND_UI_CALL(translate, User32, TranslateMessage);
    NETSEND_UI_CALL(dispatch, User32, DispatchMessageW);
    NETSEND_UI_CALL(post, User32, PostMessageW);
    NETSEND_UI_CALL(postQuit, User32, PostQuitMessage);
    NETSEND_UI_CALL(send, User32, SendMessageW);
    NETSEND_UI_CALL(setText, User32, SetWindowTextW);
    NETSEND_UI_CALL(setTimer, User32, SetTimer);
    NETSEND_UI_CALL(killTimer, User32, KillTimer);
    NETSEND_UI_CALL(item, User32, GetDlgItem);
    NETSEND_UI_CALL(enable, User32, EnableWindow);
    NETSEND_UI_CALL(show, User32, ShowWindow);
    NETSEND_UI_CALL(place, User32, SetWindowPos);
    NETSEND_UI_CALL(move, User32, MoveWindow);
    NETSEND_UI_CALL(foreground, User32, SetForegroundWindow);
    NETSEND_UI_CALL(parameters, User32, SystemParametersInfoW);
    NETSEND_UI_CALL(getDc, User32, GetDC);
    NETSEND_UI_CALL(releaseDc, User32, ReleaseDC);
    NETSEND_UI_CALL(drawText, User32, DrawTextW);
    NETSEND_UI_CALL(adjust, User32, AdjustWindowRectEx);
    NETSEND_UI_CALL(sysColor, User32, GetSysColor);
    NETSEND_UI_CALL(sysBrush, User32, GetSysColorBrush);
    NETSEND_UI_CALL(loadIcon, User32, LoadIconW);
    NETSEND_UI_CALL(metrics, User32, GetSystemMetrics);
    NETSEND_UI_CALL(createFont, Gdi32, CreateFontIndirectW);
    NETSEND_UI_CALL(deleteObject, Gdi32, DeleteObject);
    NETSEND_UI_CALL(select, Gdi32, SelectObject);
    NETSEND_UI_CALL(textColor, Gdi32, SetTextColor);
    NETSEND_UI_CALL(backgroundMode, Gdi32, SetBkMode);
    NETSEND_UI_CALL(invalidate, User32, InvalidateRect);
    NETSEND_UI_CALL(enumWindows, User32, EnumWindows);
    NETSEND_UI_CALL(windowProcess, User32, GetWindowThreadProcessId);
    NETSEND_UI_CALL(windowLong, User32, GetWindowLongW);
    NETSEND_UI_CALL(windowLongPtr, User32, GetWindowLongPtrW);
    NETSEND_UI_CALL(setWindowLongPtr, User32, SetWindowLongPtrW);
    NETSEND_UI_CALL(visible, User32, IsWindowVisible);
    NETSEND_UI_CALL(extent, Gdi32, GetTextExtentPoint32W);
    NETSEND_UI_CALL(textMetrics, Gdi32, GetTextMetricsW);
    NETSEND_UI_CALL(messageBox, User32, MessageBoxW);
    NETSEND_UI_CALL(dialogBox, User32, DialogBoxIndirectParamW);
    NETSEND_UI_CALL(endDialog, User32, EndDialog);
    NETSEND_UI_CALL(itemText, User32, GetDlgItemTextW);
    NETSEND_UI_CALL(setItemText, User32, SetDlgItemTextW);
    NETSEND_UI_CALL(focus, User32, SetFocus);
    NETSEND_UI_CALL(deviceCaps, Gdi32, GetDeviceCaps);
    NETSEND_UI_CALL(setHook, User32, SetWindowsHookExW);
    NETSEND_UI_CALL(unhook, User32, UnhookWindowsHookEx);
    NETSEND_UI_CALL(nextHook, User32, CallNextHookEx);

#undef NETSEND_UI_CALL

    bool Complete() const { return binder_.complete; }
};

inline const UiCalls& Ui() {
    static const UiCalls calls;
    return calls;
}

}  // namespace netsend
