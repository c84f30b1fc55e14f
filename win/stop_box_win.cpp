#include "win/stop_box_win.h"

#include "win/text_codec_win.h"

void ShowStopBox(std::string_view text, std::string_view title) { ShowStopBox(WideFrom1251(text), title); }

void ShowStopBox(std::wstring_view text, std::string_view title) {
    MessageBoxW(nullptr, std::wstring(text).c_str(), WideFrom1251(title).c_str(), MB_OK | MB_ICONHAND);
}
