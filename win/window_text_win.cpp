#include "win/window_text_win.h"

#include "win/text_codec_win.h"

std::string ReadWindowText(HWND window) {
    const int length = GetWindowTextLengthW(window);
    if (length <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(length) + 1, L'\0');
    const int copied = GetWindowTextW(window, wide.data(), length + 1);
    wide.resize(copied > 0 ? static_cast<std::size_t>(copied) : 0);
    return Cp1251FromWide(wide);
}

void WriteWindowText(HWND window, std::string_view text) {
    SetWindowTextW(window, WideFrom1251(text).c_str());
}
