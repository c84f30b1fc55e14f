#include "win/system_error_words_win.h"

#include "unicode/error_code.h"
#include "win/owners_win.h"
#include "win/text_codec_win.h"

std::wstring SystemErrorWords(DWORD error) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    const UniqueLocalMemory owned(buffer);
    std::wstring words;
    if (length > 0 && buffer) words.assign(buffer, length);
    while (!words.empty() && (words.back() == L'\r' || words.back() == L'\n' || words.back() == L' ')) {
        words.pop_back();
    }
    return words;
}

std::wstring SystemErrorText(DWORD error) {
    std::wstring words = SystemErrorWords(error);
    if (!words.empty()) words += L' ';
    words += L"(код ошибки " + std::to_wstring(error) + L")";
    return words;
}

std::u16string SystemErrorReason(DWORD error) {
    std::wstring words = SystemErrorWords(error);
    while (!words.empty() && (words.back() == L'.' || words.back() == L' ')) words.pop_back();
    return Utf16FromWide(words);
}

std::u16string SystemErrorTail(DWORD error) { return unicode::ErrorCodeTail(error, SystemErrorReason(error)); }
