#include "netsend/message_box_win.h"

#include <string>

#include "win/text_codec_win.h"

namespace netsend {

namespace {

using MessageBoxProc = int(WINAPI*)(HWND, LPCWSTR, LPCWSTR, UINT);

// From the system folder by its full path: never a user32.dll that happens
// to lie in the current or the program's folder.
MessageBoxProc BindMessageBox() {
    wchar_t folder[MAX_PATH];
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return nullptr;
    const std::wstring path = std::wstring(folder, length) + L"\\user32.dll";
    // Loaded for the rest of the process, as an import would be.
    const HMODULE user32 = LoadLibraryW(path.c_str());
    if (user32 == nullptr) return nullptr;
    return reinterpret_cast<MessageBoxProc>(reinterpret_cast<void*>(GetProcAddress(user32, "MessageBoxW")));
}

}  // namespace

int ShowMessageBox(std::u16string_view text, std::u16string_view title, UINT style) {
    static const MessageBoxProc messageBox = BindMessageBox();
    if (messageBox == nullptr) return 0;
    return messageBox(nullptr, WideFromUtf16(text).c_str(), WideFromUtf16(title).c_str(), style);
}

}  // namespace netsend
