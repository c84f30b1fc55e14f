/*
 * Turns the start of this program at logon on and off through one value under the current user's
 * Run key, and reports whether it is on. The setter writes and the query compares the same string
 * from Command(), so the state lives in the registry alone and reads as on only while the stored
 * path is still that of the running executable.
 */
#include "netrecv/autostart_win.h"

#include <string>

#include "win/owners_win.h"

namespace netrecv {

namespace {

constexpr wchar_t RunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t ValueName[] = L"Netrecv";

std::wstring Command() {
    std::wstring path(32768, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    // The quotes keep a path with spaces in one piece when Windows splits the command line.
    return L"\"" + path + L"\"";
}

}  // namespace

bool AutostartIsOn() {
    HKEY raw = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, RunKey, 0, KEY_QUERY_VALUE, &raw) != ERROR_SUCCESS) return false;
    UniqueRegistryKey key(raw);
    wchar_t value[MaxAutostartCommand + 2] = {};
    // The last element is kept out of the size offered, so a value stored without its NUL still
    // ends in the zero set above.
    DWORD size = sizeof value - sizeof(wchar_t);
    DWORD type = 0;
    if (RegQueryValueExW(key.get(), ValueName, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) != ERROR_SUCCESS) {
        return false;
    }
    // Only our own command counts as on: a value left by a copy elsewhere
    // starts that copy, not this one.
    return (type == REG_SZ || type == REG_EXPAND_SZ) && lstrcmpiW(value, Command().c_str()) == 0;
}

DWORD SetAutostart(bool on) {
    HKEY raw = nullptr;
    LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, RunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &raw, nullptr);
    if (status != ERROR_SUCCESS) return static_cast<DWORD>(status);
    UniqueRegistryKey key(raw);
    if (!on) {
        status = RegDeleteValueW(key.get(), ValueName);
        // A value that is already absent is the state asked for, so it counts as success.
        return status == ERROR_FILE_NOT_FOUND ? 0 : static_cast<DWORD>(status);
    }
    const std::wstring command = Command();
    if (command.size() > MaxAutostartCommand) return ERROR_FILENAME_EXCED_RANGE;
    status = RegSetValueExW(key.get(), ValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                            static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
    return static_cast<DWORD>(status);
}

}  // namespace netrecv
