#include "win/process_image_win.h"

#include <tlhelp32.h>

#include "win/owners_win.h"

std::wstring ProcessImagePath(DWORD processId) {
    UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
    wchar_t path[MAX_PATH];
    DWORD length = MAX_PATH;
    if (!process || !QueryFullProcessImageNameW(process.get(), 0, path, &length)) return {};
    return std::wstring(path, length);
}

std::wstring ProcessProgramName(DWORD processId) {
    const std::wstring image = ProcessImagePath(processId);
    if (!image.empty()) {
        const std::size_t slash = image.find_last_of(L"\\/");
        return slash == std::wstring::npos ? image : image.substr(slash + 1);
    }
    const UniqueHandle list(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!list) return {};
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(list.get(), &entry); more; more = Process32NextW(list.get(), &entry)) {
        if (entry.th32ProcessID == processId) return entry.szExeFile;
    }
    return {};
}
