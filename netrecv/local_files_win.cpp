/*
 * Finds the receiver's data folder and reads, appends to, replaces and measures files given by
 * full path. The functions keep no state between calls, and each opens what it needs afresh.
 * Failures come back as Windows error codes, as the return value or through the error reference,
 * except in FileSize, which answers 0. Both readers open through OpenToRead, which leaves the
 * error at 0 for an absent file, so an empty result with no error can mean that there is nothing
 * yet.
 */
#include "netrecv/local_files_win.h"

#include <shlobj.h>

#include "win/error_mode_win.h"
#include "win/owners_win.h"

namespace netrecv {

std::wstring LocalDataFolder(DWORD& error) {
    error = 0;
    wchar_t base[MAX_PATH] = {};
    // CSIDL_FLAG_CREATE has the shell make the base folder when it is missing; CreateDirectoryW
    // below makes just the last level of a path. The environment variable is the second choice,
    // when the shell gives no answer.
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, base))) {
        const DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", base, MAX_PATH);
        // A buffer too small makes the call return the size it needs instead of the length copied,
        // so a result of MAX_PATH or more means that base does not hold the value.
        if (length == 0 || length >= MAX_PATH) {
            error = ERROR_PATH_NOT_FOUND;
            return {};
        }
    }
    std::wstring folder = std::wstring(base) + L"\\Netrecv";
    const BOOL made = CallWithoutErrorBoxes([&] { return CreateDirectoryW(folder.c_str(), nullptr); });
    // A folder left by an earlier run is the usual case and counts as success.
    if (!made && GetLastError() != ERROR_ALREADY_EXISTS) {
        error = GetLastError();
        return {};
    }
    return folder;
}

DWORD AppendToFile(const std::wstring& path, std::string_view bytes, std::string_view header) {
    // GENERIC_WRITE and a move to the end, not FILE_APPEND_DATA alone: under
    // Wine 8 a write through an append-only handle reports success and
    // writes nothing. One instance per session writes these files, so the
    // move and the write cannot be split by another writer of ours.
    UniqueHandle file(CallWithoutErrorBoxes([&] {
        // Read access is needed as well, for the look at the file's last byte below.
        return CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    }));
    if (!file) return GetLastError();
    LARGE_INTEGER size{};
    LARGE_INTEGER offset{};
    std::string all;
    if (!SetFilePointerEx(file.get(), offset, &size, FILE_END)) return GetLastError();
    if (size.QuadPart == 0) {
        all = header;
    } else {
        // Appended onto a torn line, the new one would be torn too.
        offset.QuadPart = -1;
        char last = '\n';
        DWORD got = 0;
        // Reading that one byte moves the position back to the end of the file, so the write below
        // needs no further move. A file ending in "abc" gets "\r\ndef" when "def" is appended; one
        // ending in '\n' gets just "def".
        if (!SetFilePointerEx(file.get(), offset, nullptr, FILE_END) || !ReadFile(file.get(), &last, 1, &got, nullptr)) {
            return GetLastError();
        }
        if (got == 1 && last != '\n') all = "\r\n";
    }
    all += bytes;
    DWORD written = 0;
    // The header or line break goes out in the same write as the bytes, not in one of its own.
    if (!WriteFile(file.get(), all.data(), static_cast<DWORD>(all.size()), &written, nullptr)) return GetLastError();
    return written == all.size() ? 0 : ERROR_WRITE_FAULT;
}

DWORD RewriteFile(const std::wstring& path, std::string_view bytes) {
    // The old contents stay under the real name until the new ones are written in full. A
    // temporary file left by a failed attempt is emptied by CREATE_ALWAYS the next time.
    const std::wstring temporary = path + L".new";
    {
        // Opened with no sharing, so the handle has to be closed before the rename; the inner
        // block ends its life there.
        UniqueHandle file(CallWithoutErrorBoxes([&] {
            return CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                               nullptr);
        }));
        if (!file) return GetLastError();
        DWORD written = 0;
        if (!WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
            return GetLastError();
        }
        if (written != bytes.size()) return ERROR_WRITE_FAULT;
    }
    if (!MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return GetLastError();
    }
    return 0;
}

namespace {

// Open for reading whatever else holds it; a file that is not there is no error.
UniqueHandle OpenToRead(const std::wstring& path, DWORD& error) {
    error = 0;
    UniqueHandle file(CallWithoutErrorBoxes([&] {
        return CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    }));
    if (!file) {
        // A missing file gives an empty handle with error 0, so callers test the handle and not
        // the error.
        const DWORD why = GetLastError();
        if (why != ERROR_FILE_NOT_FOUND && why != ERROR_PATH_NOT_FOUND) error = why;
    }
    return file;
}

}  // namespace

std::string ReadWholeFile(const std::wstring& path, DWORD& error) {
    const UniqueHandle file = OpenToRead(path, error);
    if (!file) return {};
    std::string bytes;
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
    return bytes;
}

// Starts `bytes` before the end and drops everything up to the first line break, since the start
// may fall inside a line. With a limit of 65536, a file of 100000 bytes is read from 34464; a file
// within the limit is read from 0 and loses nothing. A tail with no line break in it comes back
// empty.
std::string ReadFileTail(const std::wstring& path, ULONGLONG bytes, DWORD& error) {
    const UniqueHandle file = OpenToRead(path, error);
    if (!file) return {};
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.get(), &size)) {
        error = GetLastError();
        return {};
    }
    const ULONGLONG total = static_cast<ULONGLONG>(size.QuadPart);
    LARGE_INTEGER start{};
    start.QuadPart = static_cast<LONGLONG>(total > bytes ? total - bytes : 0);
    if (!SetFilePointerEx(file.get(), start, nullptr, FILE_BEGIN)) {
        error = GetLastError();
        return {};
    }
    std::string tail(static_cast<std::size_t>(total - static_cast<ULONGLONG>(start.QuadPart)), '\0');
    DWORD got = 0;
    std::size_t at = 0;
    while (at < tail.size() && ReadFile(file.get(), tail.data() + at, static_cast<DWORD>(tail.size() - at), &got, nullptr) &&
           got > 0) {
        at += got;
    }
    // The file may have shrunk since its size was taken; the zero bytes not filled are cut off.
    tail.resize(at);
    // Begun inside a line: that line is not whole.
    if (start.QuadPart > 0) tail.erase(0, tail.find('\n') == std::string::npos ? tail.size() : tail.find('\n') + 1);
    return tail;
}

ULONGLONG FileSize(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
    // Widened before the shift, because a 32-bit value cannot be shifted by 32. A high part of 1
    // and a low part of 5 make 4294967301.
    return (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

}  // namespace netrecv
