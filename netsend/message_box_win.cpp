#include "netsend/message_box_win.h"

#include "netsend/ui_library_win.h"
#include "win/text_codec_win.h"

namespace netsend {

namespace {

HANDLE boxCreated = nullptr;

LRESULT CALLBACK OnBoxWindow(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_CREATEWND && boxCreated != nullptr) SetEvent(boxCreated);
    // MB_TOPMOST alone does not keep the box there under Wine: a window
    // that comes forward later (Tavrix's, a group's window) covers it.
    // Made topmost once it is activated, it stays above every window that
    // is not.
    if (code == HCBT_ACTIVATE) {
        Ui().place(reinterpret_cast<HWND>(wParam), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
    return Ui().nextHook(nullptr, code, wParam, lParam);
}

}  // namespace

int ShowMessageBox(std::u16string_view text, std::u16string_view title, UINT style) {
    const UiCalls& ui = Ui();
    if (!ui.Complete()) return 0;
    return ui.messageBox(nullptr, WideFromUtf16(text).c_str(), WideFromUtf16(title).c_str(), style);
}

int ShowMessageBoxOnTop(std::u16string_view text, std::u16string_view title, UINT style, HANDLE created) {
    const UiCalls& ui = Ui();
    if (!ui.Complete()) return 0;
    boxCreated = created;
    const HHOOK hook = ui.setHook(WH_CBT, &OnBoxWindow, nullptr, GetCurrentThreadId());
    const int answer = ShowMessageBox(text, title, style);
    // Without the hook the box's end is the only sign that it was up.
    if (hook == nullptr && answer != 0 && created != nullptr) SetEvent(created);
    if (hook != nullptr) ui.unhook(hook);
    return answer;
}

}  // namespace netsend
