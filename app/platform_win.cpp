#include "app/platform_win.h"

#include <array>

namespace {

constexpr UINT WindowsCyrillic = 1251;

struct Cp1251Table {
    std::array<wchar_t, 256> toWide{};
    // Most of the 1251 range maps into U+0000..U+045F; the few other
    // characters (dashes, quotes, the euro and numero signs) are searched.
    std::array<unsigned char, 0x460> fromWide{};
    std::array<std::pair<wchar_t, unsigned char>, 256> others{};
    std::size_t otherCount = 0;

    Cp1251Table() {
        for (int byte = 0; byte < 256; ++byte) {
            const char narrow = static_cast<char>(byte);
            wchar_t wide = 0;
            if (MultiByteToWideChar(WindowsCyrillic, 0, &narrow, 1, &wide, 1) != 1) wide = L'?';
            toWide[byte] = wide;
        }
        fromWide.fill('?');
        // Later bytes first, so that where two bytes read as one character
        // the lower byte is the one written back.
        for (int byte = 255; byte >= 0; --byte) {
            const wchar_t wide = toWide[byte];
            if (wide < fromWide.size()) {
                fromWide[wide] = static_cast<unsigned char>(byte);
            } else {
                others[otherCount++] = {wide, static_cast<unsigned char>(byte)};
            }
        }
        fromWide[L'?'] = '?';
    }

    char Narrow(wchar_t wide) const {
        if (wide < fromWide.size()) return static_cast<char>(fromWide[wide]);
        for (std::size_t i = 0; i < otherCount; ++i) {
            if (others[i].first == wide) return static_cast<char>(others[i].second);
        }
        return '?';
    }
};

const Cp1251Table& Table() {
    static const Cp1251Table table;
    return table;
}

}  // namespace

std::wstring WideFrom1251(std::string_view text) {
    const auto& table = Table();
    std::wstring wide(text.size(), L'\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        wide[i] = table.toWide[static_cast<unsigned char>(text[i])];
    }
    return wide;
}

std::string Cp1251FromWide(std::wstring_view text) {
    const auto& table = Table();
    std::string narrow(text.size(), '\0');
    for (std::size_t i = 0; i < text.size(); ++i) narrow[i] = table.Narrow(text[i]);
    return narrow;
}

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

void ShowStopBox(std::string_view text, std::string_view title) { ShowStopBox(WideFrom1251(text), title); }

void ShowStopBox(std::wstring_view text, std::string_view title) {
    MessageBoxW(nullptr, std::wstring(text).c_str(), WideFrom1251(title).c_str(), MB_OK | MB_ICONHAND);
}

std::wstring SystemErrorText(DWORD error) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring words;
    if (length > 0 && buffer) words.assign(buffer, length);
    if (buffer) LocalFree(buffer);
    while (!words.empty() && (words.back() == L'\r' || words.back() == L'\n' || words.back() == L' ')) {
        words.pop_back();
    }
    if (!words.empty()) words += L' ';
    words += WideFrom1251("(код ошибки " + std::to_string(error) + ")");
    return words;
}
