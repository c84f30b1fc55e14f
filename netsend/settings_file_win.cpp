#include "netsend/settings_file_win.h"

#include <windows.h>

#include "netsend/core/text.h"
#include "win/owners_win.h"
#include "win/system_error_words_win.h"
#include "win/text_codec_win.h"

namespace netsend {

namespace {

std::wstring ProgramFolder() {
    std::wstring path(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    path.resize(length);
    const auto slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring(L".") : path.substr(0, slash);
}

// Notepad writes UTF-16 or UTF-8 with a byte-order mark, or the ANSI code
// page; plain UTF-8 is taken when the bytes are valid UTF-8.
std::u16string DecodeSettingsFile(const std::string& bytes) {
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        std::u16string text;
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
            text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                          (static_cast<unsigned char>(bytes[i + 1]) << 8));
        }
        return text;
    }
    std::string_view utf8 = bytes;
    if (utf8.substr(0, 3) == "\xEF\xBB\xBF") utf8.remove_prefix(3);
    std::u16string text;
    if (Utf16FromUtf8(utf8, text)) return text;
    const int units = MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(), units);
    return Utf16FromWide(wide);
}

}  // namespace

LoadedSettings LoadSettings() {
    LoadedSettings loaded;
    loaded.path = ProgramFolder() + L"\\Netsend.ini";
    UniqueHandle file(CreateFileW(loaded.path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        const DWORD error = GetLastError();
        // No file: the defaults.
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) loaded.readError = error;
        return loaded;
    }
    std::string bytes(MaxSettingsFileBytes + 1, '\0');
    DWORD total = 0;
    while (total < bytes.size()) {
        DWORD got = 0;
        if (!ReadFile(file.get(), bytes.data() + total, static_cast<DWORD>(bytes.size() - total), &got, nullptr)) {
            loaded.readError = GetLastError();
            break;
        }
        if (got == 0) break;
        total += got;
    }
    file.reset();
    if (loaded.readError != 0) return loaded;
    if (total > MaxSettingsFileBytes) {
        loaded.tooBig = true;
        return loaded;
    }
    bytes.resize(total);
    loaded.result = ParseSettings(DecodeSettingsFile(bytes));
    return loaded;
}

std::u16string SettingsProblem(const LoadedSettings& loaded) {
    std::u16string where = u"Файл " + Utf16FromWide(loaded.path);
    if (loaded.readError != 0) {
        return where + u" не удалось прочитать (код " + DecimalText(loaded.readError) + u": " +
               SystemErrorReason(loaded.readError) + u").";
    }
    if (loaded.tooBig) return where + u" больше " + DecimalText(MaxSettingsFileBytes) + u" байт.";
    return where + u", строка " + DecimalText(loaded.result.line) + u": " + loaded.result.problem;
}

}  // namespace netsend
