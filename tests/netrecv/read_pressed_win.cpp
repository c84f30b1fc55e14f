// Presses «Прочитано» in Netrecv's message window as the person does, on the
// PC (the Wine) it runs in, until nothing is left unread there: the office's
// end-to-end run starts it on a PC after a delay of its choosing, and the
// messages of its earlier cases may still be stacked before the newest.
// Exits 0 once the window has gone, 1 when it never came up or never went
// within a minute.
#include <windows.h>

#include "netrecv/message_window_win.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    const ULONGLONG start = GetTickCount64();
    bool pressed = false;
    while (GetTickCount64() - start < 60000) {
        const HWND window = FindWindowW(netrecv::MessageWindowClass, nullptr);
        const bool shown = window != nullptr && IsWindowVisible(window);
        if (!shown && pressed) return 0;
        const HWND read = shown ? GetDlgItem(window, netrecv::ReadButton) : nullptr;
        DWORD_PTR result = 0;
        if (read != nullptr && SendMessageTimeoutW(read, BM_CLICK, 0, 0, SMTO_NORMAL, 30000, &result)) pressed = true;
        Sleep(100);  // the pace of the look at the window, not a wait for anything
    }
    return 1;
}
