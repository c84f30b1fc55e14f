#include "netsend/report_file_win.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdio>

#include "netsend/late_bound_win.h"
#include "unicode/utf8.h"
#include "win/owners_win.h"
#include "win/system_library_win.h"
#include "win/text_codec_win.h"

using unicode::Utf8FromUtf16;

namespace netsend {

namespace {

// The Documents folder, wherever the user (or a policy) has put it. Bound at
// run time: only a group's courier ever needs the shell.
std::wstring DocumentsFolder() {
    const HMODULE shell = LoadSystemLibrary(L"shell32.dll");
    const HMODULE ole = LoadSystemLibrary(L"ole32.dll");
    const auto knownFolder = NETSEND_BIND(shell, SHGetKnownFolderPath);
    const auto taskMemFree = NETSEND_BIND(ole, CoTaskMemFree);
    if (knownFolder == nullptr || taskMemFree == nullptr) return {};
    PWSTR path = nullptr;
    std::wstring folder;
    if (SUCCEEDED(knownFolder(FOLDERID_Documents, 0, nullptr, &path)) && path != nullptr) folder = path;
    if (path != nullptr) taskMemFree(path);
    return folder;
}

std::wstring TemporaryFolder() {
    wchar_t folder[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    if (length == 0 || length > MAX_PATH) return {};
    std::wstring path(folder, length);
    while (!path.empty() && path.back() == L'\\') path.pop_back();
    return path;
}

bool WriteNew(const std::wstring& path, const std::string& bytes) {
    UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    DWORD written = 0;
    const bool whole = WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                       written == bytes.size();
    file.reset();
    if (!whole) DeleteFileW(path.c_str());
    return whole;
}

}  // namespace

std::u16string RecordTime() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    wchar_t stamp[32];
    std::swprintf(stamp, 32, L"%04u-%02u-%02u %02u:%02u:%02u", now.wYear, now.wMonth, now.wDay, now.wHour,
                  now.wMinute, now.wSecond);
    return Utf16FromWide(stamp);
}

std::optional<std::u16string> SaveGroupRecord(std::u16string_view text) {
    // The time as a file name may hold it, with no space: a box that breaks
    // the path to fit its screen then breaks it only where it must.
    std::wstring stamp = WideFromUtf16(RecordTime());
    std::replace(stamp.begin(), stamp.end(), L':', L'-');
    std::replace(stamp.begin(), stamp.end(), L' ', L'-');
    const std::string bytes = "\xEF\xBB\xBF" + Utf8FromUtf16(text);
    for (const std::wstring& folder : {DocumentsFolder(), TemporaryFolder()}) {
        if (folder.empty()) continue;
        // A second send within the same second gets a number of its own.
        for (int copy = 1; copy <= 20; ++copy) {
            std::wstring path = folder + L"\\Netsend-группа-" + stamp;
            if (copy > 1) path += L"-" + std::to_wstring(copy);
            path += L".txt";
            if (WriteNew(path, bytes)) return Utf16FromWide(path);
            if (GetLastError() != ERROR_FILE_EXISTS) break;
        }
    }
    return std::nullopt;
}

bool RewriteGroupRecord(std::u16string_view path, std::u16string_view text) {
    const std::wstring target = WideFromUtf16(path);
    const std::wstring fresh = target + L".new";
    DeleteFileW(fresh.c_str());
    if (!WriteNew(fresh, "\xEF\xBB\xBF" + Utf8FromUtf16(text))) return false;
    if (MoveFileExW(fresh.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
    DeleteFileW(fresh.c_str());
    return false;
}

}  // namespace netsend
