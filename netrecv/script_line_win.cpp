/*
 * Writes one line to standard output when that is usable, and otherwise to the parent's console if
 * there is one. Text goes to a console as UTF-16 and to a file or pipe in the OEM code page; a
 * failure is not reported to the caller.
 */
#include "netrecv/script_line_win.h"

#include <windows.h>

#include <string>

#include "win/owners_win.h"

namespace netrecv {

namespace {

bool WriteToConsole(HANDLE console, std::wstring_view text) {
    DWORD written = 0;
    return WriteConsoleW(console, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) != 0;
}

// The first conversion only measures, since the number of bytes can differ from the number of
// characters; the second fills a buffer of that size.
bool WriteOem(HANDLE file, std::wstring_view text) {
    const int size = WideCharToMultiByte(CP_OEMCP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_OEMCP, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size, nullptr,
                        nullptr);
    DWORD written = 0;
    return WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) != 0;
}

}  // namespace

void TellScript(std::wstring_view line) {
    const std::wstring text = std::wstring(line) + L"\r\n";
    const HANDLE given = GetStdHandle(STD_OUTPUT_HANDLE);
    if (given != nullptr && given != INVALID_HANDLE_VALUE && GetFileType(given) != FILE_TYPE_UNKNOWN) {
        DWORD mode = 0;
        // GetConsoleMode succeeds only on a console handle, which tells a console from a file or
        // pipe. A failed write falls through to the parent's console.
        if (GetConsoleMode(given, &mode) ? WriteToConsole(given, text) : WriteOem(given, text)) return;
    }
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
    const UniqueHandle console(CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                           nullptr, OPEN_EXISTING, 0, nullptr));
    // The prompt came back as this program started: the line begins on a line of its own.
    if (console) WriteToConsole(console.get(), L"\r\n" + text);
    FreeConsole();
}

}  // namespace netrecv
