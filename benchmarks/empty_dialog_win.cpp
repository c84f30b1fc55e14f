// The floor for the start-up benchmark: the smallest program that shows a
// dialog from an in-memory template, built the same way as Tavrix.exe.
#include <windows.h>

#include <cstring>

namespace {
INT_PTR CALLBACK EmptyDialogProc(HWND dialog, UINT message, WPARAM, LPARAM) {
    if (message == WM_CLOSE) {
        DestroyWindow(dialog);
        return TRUE;
    }
    return FALSE;
}
}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    alignas(4) WORD words[64] = {};
    DLGTEMPLATE header{};
    header.style = WS_SYSMENU | DS_CENTER | DS_SETFONT;
    header.cx = 300;
    header.cy = 160;
    std::memcpy(words, &header, sizeof header);
    WORD* at = words + sizeof header / sizeof(WORD);
    *at++ = 0;  // menu
    *at++ = 0;  // class
    for (const wchar_t* c = L"Empty dialog"; *c; ++c) *at++ = *c;
    *at++ = 0;
    *at++ = 10;
    for (const wchar_t* c = L"Arial"; *c; ++c) *at++ = *c;
    *at++ = 0;
    HWND dialog = CreateDialogIndirectParamW(instance, reinterpret_cast<DLGTEMPLATE*>(words), nullptr,
                                             EmptyDialogProc, 0);
    if (!dialog) return 0;
    ShowWindow(dialog, SW_SHOW);
    MSG message;
    while (IsWindow(dialog) && GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (!IsDialogMessageW(dialog, &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    return 0;
}
