// A stand-in for the outside programs the tests watch Tavrix start (the
// delivery tool, the text editor). It appends its whole command line to
// launches.log in its current directory, which it inherits from Tavrix, and
// ends. Each record: the process's creation time (8 bytes, so the tests can
// put concurrent launches back in the order they were started), the number
// of UTF-16 units (4 bytes), then the units as GetCommandLineW gave them.
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "win/owners_win.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    const wchar_t* commandLine = GetCommandLineW();
    const auto units = static_cast<std::uint32_t>(lstrlenW(commandLine));

    FILETIME created{}, exited{}, kernel{}, user{};
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    const std::uint64_t createdAt = (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;

    std::vector<char> record(sizeof createdAt + sizeof units + units * sizeof(wchar_t));
    std::memcpy(record.data(), &createdAt, sizeof createdAt);
    std::memcpy(record.data() + sizeof createdAt, &units, sizeof units);
    std::memcpy(record.data() + sizeof createdAt + sizeof units, commandLine, units * sizeof(wchar_t));

    // Several copies may run at once: the log is opened unshared, and a copy
    // that finds it busy tries again for a bounded time.
    for (int attempt = 0; attempt < 20000; ++attempt) {
        const UniqueHandle log(CreateFileW(L"launches.log", FILE_APPEND_DATA, 0, nullptr, OPEN_ALWAYS,
                                           FILE_ATTRIBUTE_NORMAL, nullptr));
        if (log) {
            DWORD written = 0;
            WriteFile(log.get(), record.data(), static_cast<DWORD>(record.size()), &written, nullptr);
            break;
        }
        if (GetLastError() != ERROR_SHARING_VIOLATION) return 1;
        Sleep(1);
    }
    // A tool told to hang shows that Tavrix never waits for it.
    if (GetFileAttributesW(L"hang-recorder") != INVALID_FILE_ATTRIBUTES) {
        for (;;) Sleep(1000);
    }
    return 0;
}
