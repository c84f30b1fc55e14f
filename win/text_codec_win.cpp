#include "win/text_codec_win.h"

#include <windows.h>

#include <array>
#include <utility>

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
