/*
 * Answers the questions an installation asks of Windows before it changes anything: where this
 * program runs from, where the installed copy belongs, what rights and session the process has,
 * and whether two files are the same. The functions keep no state, and report a failure as an
 * empty path or false.
 */
#include "netrecv/install_place_win.h"

#include <knownfolders.h>
#include <shlobj.h>

#include <string>

#include "win/owners_win.h"

namespace netrecv {

namespace {

struct CoTaskMemRelease {
    void operator()(wchar_t* memory) const { CoTaskMemFree(memory); }
};
using UniqueTaskText = UniqueOwner<wchar_t*, CoTaskMemRelease>;

std::wstring KnownFolder(REFKNOWNFOLDERID id) {
    wchar_t* raw = nullptr;
    const HRESULT result = SHGetKnownFolderPath(id, 0, nullptr, &raw);
    // Owned before the result is looked at: the shell's buffer has to be freed whether the call
    // succeeded or not.
    const UniqueTaskText path(raw);
    return SUCCEEDED(result) && path ? std::wstring(path.get()) : std::wstring();
}

// Bounded: a program and its ini are small.
constexpr DWORD MaxComparedBytes = 64 * 1024 * 1024;

bool ReadWhole(const std::wstring& path, std::string& bytes) {
    const UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER size{};
    // The limit is checked before the buffer is sized, and also keeps the size within the DWORD
    // that ReadFile takes.
    if (!file || !GetFileSizeEx(file.get(), &size) || size.QuadPart > MaxComparedBytes) return false;
    bytes.resize(static_cast<std::size_t>(size.QuadPart));
    DWORD got = 0;
    // An empty file counts as read without a ReadFile call; a short read counts as a failure.
    return bytes.empty() || (ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr) &&
                             got == bytes.size());
}

}  // namespace

InstallPlace FindInstallPlace() {
    InstallPlace place;
    place.ownProgram.resize(32768);
    // The buffer starts at the longest path Windows allows and is then cut to the length the call
    // returned.
    place.ownProgram.resize(
        GetModuleFileNameW(nullptr, place.ownProgram.data(), static_cast<DWORD>(place.ownProgram.size())));
    place.ownFolder = place.ownProgram.substr(0, place.ownProgram.find_last_of(L"\\/"));
    // On 32-bit Windows the x86 folder is Program Files itself; asked for the
    // plain one too in case a system does not know the x86 one.
    std::wstring programFiles = KnownFolder(FOLDERID_ProgramFilesX86);
    if (programFiles.empty()) programFiles = KnownFolder(FOLDERID_ProgramFiles);
    // `folder` and `program` stay empty here, and the caller must check `folder` before using
    // In().
    if (programFiles.empty()) return place;
    place.folder = programFiles + L"\\Netrecv";
    place.program = place.In(L"Netrecv.exe");
    return place;
}

bool IsElevated() {
    HANDLE raw = nullptr;
    // A token that cannot be opened or queried counts as not elevated, so Install refuses.
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return false;
    const UniqueHandle token(raw);
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    return GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof elevation, &size) &&
           elevation.TokenIsElevated != 0;
}

bool IsSessionZero() {
    DWORD session = 0;
    return ProcessIdToSessionId(GetCurrentProcessId(), &session) && session == 0;
}

bool FileExists(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// A file that is missing, unreadable or too large makes this false, so the installation places the
// program anew.
bool SameContents(const std::wstring& a, const std::wstring& b) {
    std::string first, second;
    return ReadWhole(a, first) && ReadWhole(b, second) && first == second;
}

}  // namespace netrecv
