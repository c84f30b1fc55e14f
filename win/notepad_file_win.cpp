#include "win/notepad_file_win.h"

#include "unicode/byte_order.h"
#include "unicode/utf8.h"
#include "win/owners_win.h"
#include "win/text_codec_win.h"

std::wstring ProgramFolder() {
    std::wstring path(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    path.resize(length);
    const auto slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring(L".") : path.substr(0, slash);
}

std::u16string DecodeNotepadText(const std::string& bytes) {
    if (auto text = unicode::Utf16FromMarked(bytes)) return std::move(*text);
    std::string_view utf8 = bytes;
    if (utf8.substr(0, 3) == "\xEF\xBB\xBF") utf8.remove_prefix(3);
    std::u16string text;
    if (unicode::Utf16FromUtf8(utf8, text)) return text;
    const int units = MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(), units);
    return Utf16FromWide(wide);
}

NotepadFile ReadNotepadFile(const std::wstring& path, std::size_t maxBytes) {
    NotepadFile read;
    UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) read.readError = error;
        return read;
    }
    read.exists = true;
    std::string bytes(maxBytes + 1, '\0');
    DWORD total = 0;
    while (total < bytes.size()) {
        DWORD got = 0;
        if (!ReadFile(file.get(), bytes.data() + total, static_cast<DWORD>(bytes.size() - total), &got, nullptr)) {
            read.readError = GetLastError();
            return read;
        }
        if (got == 0) break;
        total += got;
    }
    if (total > maxBytes) {
        read.tooBig = true;
        return read;
    }
    bytes.resize(total);
    read.text = DecodeNotepadText(bytes);
    return read;
}
