#include "netsend/message_box_win.h"

#include "netsend/ui_library_win.h"
#include "win/text_codec_win.h"

namespace netsend {

namespace {

using MessageBoxProc = int(WINAPI*)(HWND, LPCWSTR, LPCWSTR, UINT);
using SetHookProc = HHOOK(WINAPI*)(int, HOOKPROC, HINSTANCE, DWORD);
using NextHookProc = LRESULT(WINAPI*)(HHOOK, int, WPARAM, LPARAM);
using UnhookProc = BOOL(WINAPI*)(HHOOK);

template <typename Proc>
Proc Bind(const char* name) {
    return netsend::Bind<Proc>(User32(), name);
}

HANDLE boxCreated = nullptr;

LRESULT CALLBACK OnBoxWindow(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_CREATEWND && boxCreated != nullptr) SetEvent(boxCreated);
    // MB_TOPMOST alone does not keep the box there under Wine: a window
    // that comes forward later (Tavrix's, a group's window) covers it.
    // Made topmost once it is activated, it stays above every window that
    // is not.
    if (code == HCBT_ACTIVATE) {
        static const auto place = Bind<decltype(&SetWindowPos)>("SetWindowPos");
        if (place != nullptr) {
            place(reinterpret_cast<HWND>(wParam), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        }
    }
    static const NextHookProc next = Bind<NextHookProc>("CallNextHookEx");
    return next == nullptr ? 0 : next(nullptr, code, wParam, lParam);
}

}  // namespace

int ShowMessageBox(std::u16string_view text, std::u16string_view title, UINT style) {
    static const MessageBoxProc messageBox = Bind<MessageBoxProc>("MessageBoxW");
    if (messageBox == nullptr) return 0;
    return messageBox(nullptr, WideFromUtf16(text).c_str(), WideFromUtf16(title).c_str(), style);
}

int ShowMessageBoxOnTop(std::u16string_view text, std::u16string_view title, UINT style, HANDLE created) {
    static const SetHookProc setHook = Bind<SetHookProc>("SetWindowsHookExW");
    static const UnhookProc unhook = Bind<UnhookProc>("UnhookWindowsHookEx");
    boxCreated = created;
    const HHOOK hook = setHook != nullptr && unhook != nullptr
                           ? setHook(WH_CBT, &OnBoxWindow, nullptr, GetCurrentThreadId())
                           : nullptr;
    const int answer = ShowMessageBox(text, title, style);
    // Without the hook the box's end is the only sign that it was up.
    if (hook == nullptr && answer != 0 && created != nullptr) SetEvent(created);
    if (hook != nullptr) unhook(hook);
    return answer;
}

}  // namespace netsend
