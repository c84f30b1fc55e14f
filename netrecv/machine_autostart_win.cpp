/*
 * Reads, writes and deletes one machine-wide autostart value in the registry. Reading takes the
 * view to look in, writing goes to the native view alone, and removal goes through both. Nothing
 * is cached, so each call sees the registry as it is at that moment.
 */
#include "netrecv/machine_autostart_win.h"

#include "win/owners_win.h"

namespace netrecv {

namespace {

constexpr wchar_t RunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t ValueName[] = L"Netrecv";
constexpr DWORD MaxCommandUnits = 1024;

// The flag picks the view explicitly, so the result does not depend on whether this program is a
// 32-bit or a 64-bit one.
REGSAM ViewFlag(RegistryView view) {
    switch (view) {
        case RegistryView::Native: return KEY_WOW64_64KEY;
        case RegistryView::Wow32: return KEY_WOW64_32KEY;
    }
    return 0;
}

}  // namespace

std::optional<std::wstring> MachineAutostartCommand(RegistryView view) {
    HKEY raw = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, RunKey, 0, KEY_QUERY_VALUE | ViewFlag(view), &raw) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    const UniqueRegistryKey key(raw);
    // One unit more than the size offered to the query, which counts bytes and not characters. A
    // command over 1024 units fails the query and is reported as no value.
    std::wstring value(MaxCommandUnits + 1, L'\0');
    DWORD size = MaxCommandUnits * sizeof(wchar_t);
    DWORD type = 0;
    if (RegQueryValueExW(key.get(), ValueName, nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &size) !=
            ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ)) {
        return std::nullopt;
    }
    // The size now holds the bytes stored, usually with the terminator: 16 bytes make 8 units, and
    // 7 once the null is dropped. The registry does not promise a terminator, so it is stripped
    // only if present.
    value.resize(size / sizeof(wchar_t));
    while (!value.empty() && value.back() == L'\0') value.pop_back();
    return value;
}

DWORD SetMachineAutostart(const std::wstring& command) {
    HKEY raw = nullptr;
    LSTATUS status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, RunKey, 0, nullptr, 0,
                                     KEY_SET_VALUE | ViewFlag(RegistryView::Native), nullptr, &raw, nullptr);
    if (status != ERROR_SUCCESS) return static_cast<DWORD>(status);
    const UniqueRegistryKey key(raw);
    status = RegSetValueExW(key.get(), ValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                            static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
    return static_cast<DWORD>(status);
}

DWORD RemoveMachineAutostart() {
    for (const RegistryView view : {RegistryView::Native, RegistryView::Wow32}) {
        HKEY raw = nullptr;
        const LSTATUS opened = RegOpenKeyExW(HKEY_LOCAL_MACHINE, RunKey, 0, KEY_SET_VALUE | ViewFlag(view), &raw);
        // A missing key or value counts as removed, so a repeated call succeeds. Another error
        // ends the loop, and a failure in the native view leaves the 32-bit one untouched.
        if (opened == ERROR_FILE_NOT_FOUND) continue;
        if (opened != ERROR_SUCCESS) return static_cast<DWORD>(opened);
        const UniqueRegistryKey key(raw);
        const LSTATUS status = RegDeleteValueW(key.get(), ValueName);
        if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) return static_cast<DWORD>(status);
    }
    return 0;
}

}  // namespace netrecv
